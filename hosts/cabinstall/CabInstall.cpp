// The device's cabinet installer stand-in: unpacks a cabinet, does what its description asks, keeps a record of
// everything it did under the application's name, and runs the description's setup library through its four
// entry points. Removal undoes exactly what the record holds.
//
//     cabinstall CABINET               installs
//     cabinstall --uninstall NAME      removes the application installed under NAME
//
// The description is the cabinet's "_setup.ini": [Application] Name, InstallDir and Setup (a library among the
// files); [Files] name=folder; [SelfRegister] name=folder, placed libraries whose DllRegisterServer runs;
// [Registry] HKLM\key,value=data. Folders may use %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start
// menu's programs) and %InstallDir%. As on the device, the setup library is kept as "\Windows\NAME.dll" for the
// removal. Only the entries the description uses are unpacked, once the device has room for them; only the
// cabinet's own entries are ever copied, nothing that exists and is not the application's own is overwritten,
// nothing is written or removed through a link, and neither a root nor a system folder is taken as an install
// folder or removed.
#include "CabDescription.h"
#include "CabinetFile.h"
#include "Install.h"
#include "Removal.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace cabinstall;

constexpr char kDescription[] = "_setup.ini";
constexpr uint64_t kDescriptionLimit = 1 << 20;  // a description is a few lines; more is no description

// The entries the description uses: its files and its setup library.
std::set<std::string> UsedEntries(const Description& description) {
    std::set<std::string> used;
    for (const auto& [file, folder] : SectionOf(description, "Files")) used.insert(file);
    const Section app = SectionOf(description, "Application");
    if (const auto setup = app.find("Setup"); setup != app.end()) used.insert(setup->second);
    return used;
}

// Each used entry is unpacked once and placed once, so it needs twice its size; false, with a message, when the
// device has less room than that.
bool RoomFor(const std::set<std::string>& used, const std::map<std::string, uint64_t>& sizes) {
    uint64_t needed = 0;
    for (const auto& name : used)
        if (const auto entry = sizes.find(name); entry != sizes.end()) needed += 2 * entry->second;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(u"\\", &available, nullptr, nullptr)) available.QuadPart = 0;
    if (needed <= available.QuadPart) return true;
    std::fprintf(stderr, "cabinstall: the install needs %llu bytes and the device has %llu free; nothing was "
                 "installed\n", static_cast<unsigned long long>(needed),
                 static_cast<unsigned long long>(available.QuadPart));
    return false;
}

// The description first, then only what it uses, once there is room for it.
int UnpackAndInstall(const fs::path& cabinet, const fs::path& unpacked, const std::u16string& unpackedName) {
    std::map<std::string, uint64_t> sizes;
    if (!ReadEntrySizes(cabinet, sizes)) return 2;
    const auto description = sizes.find(kDescription);
    if (description == sizes.end() || description->second > kDescriptionLimit) {
        std::fprintf(stderr, "cabinstall: the cabinet has no description (%s) to install from\n", kDescription);
        return 2;
    }
    if (!UnpackEntries(cabinet, unpacked, {kDescription})) return 2;
    const Description read = ReadDescription((unpacked / kDescription).string());
    std::set<std::string> used = UsedEntries(read);
    used.erase(kDescription);
    if (!RoomFor(used, sizes) || !UnpackEntries(cabinet, unpacked, used)) return 2;
    std::error_code ec;
    // The layer loads libraries by their Linux name; a second name costs no room.
    for (const auto& entry : fs::directory_iterator(unpacked, ec))
        if (entry.path().extension() == ".dll")
            fs::create_hard_link(entry.path(), fs::path(entry.path()).replace_extension(".so"), ec);
    return RunInstall(read, unpacked, unpackedName);
}

int Install(const char* cabinet) {
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    if (plat::mapPath(unpackedName, unpacked) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cabinstall: the device has no folder %s\n", plat::toUtf8(unpackedName).c_str());
        return 2;
    }
    const bool hadTemp = fs::exists(unpacked.parent_path(), ec);
    plat::LinkFreeFolder folder;
    std::vector<std::u16string> made;
    // A folder of its own, reached without links: what is unpacked lands nowhere else and goes again whole.
    if (plat::LinkFreeFolder::open(unpackedName, folder, &made) != ERROR_SUCCESS || made.empty()) {
        std::fprintf(stderr, "cabinstall: cannot make a folder of its own to unpack into at %s\n",
                     plat::toUtf8(unpackedName).c_str());
        return 2;
    }
    const int code = UnpackAndInstall(cabinet, unpacked, unpackedName);
    fs::remove_all(unpacked, ec);
    if (!hadTemp) fs::remove(unpacked.parent_path(), ec);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--uninstall")) return RunUninstall(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cabinstall CABINET | cabinstall --uninstall NAME\n");
        return 2;
    }
    return Install(argv[1]);
}
