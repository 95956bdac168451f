// Any bytes as a cabinet's "_setup.ini", installed and removed on a device that holds a user's files and another
// application with its values and its record: the removal leaves files and registry exactly as they were. The
// cabinet's unpacked folder is the install's input, not the device's: the install moves its files into place, so it
// is left out of the comparison and filled again before every run.
#include "FuzzDeviceRoot.h"

#include "CabDescription.h"
#include "Install.h"
#include "InstallRecord.h"
#include "Removal.h"

#include "plat/CaseFold.h"
#include "plat/Text.h"
#include "testsupport/DeviceSnapshot.h"

#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kUnpackedName[] = u"\\Temp\\cabinet";
constexpr char kOtherApplication[] = "Other";

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void setText(const char16_t* keyName, const char16_t* value, const std::u16string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        std::abort();
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

constexpr const char* kUnpackedFiles[] = {"own.txt", "Other.exe", "keep.txt", "letter.txt", "setup.dll"};

// The cabinet's files as unpacked, with the description to install.
void fillUnpacked(const fs::path& unpacked, const std::string& description) {
    fs::remove_all(unpacked);
    for (const char* name : kUnpackedFiles) writeFile(unpacked / name, std::string("cabinet's ") + name);
    writeFile(unpacked / "_setup.ini", description);
}

// Everything on the device but the unpacked folder.
testsupport::DeviceSnapshot deviceApartFrom(const fs::path& unpacked) {
    testsupport::DeviceSnapshot shot = testsupport::takeDeviceSnapshot();
    const std::string folder = unpacked.lexically_relative(plat::deviceRoot()).string();
    std::erase_if(shot.files, [&](const auto& file) {
        return file.first == folder || file.first.rfind(folder + "/", 0) == 0;
    });
    return shot;
}

// The device as the run finds it: the cabinet's files unpacked, and what is not the cabinet's to touch.
fs::path makeDevice() {
    fuzz::makeDeviceRoot("cabinet_install");
    testsupport::makeStandardDevice();
    const fs::path root = plat::deviceRoot();
    writeFile(root / "My Documents/letter.txt", "a user's letter");
    writeFile(root / "Windows/keep.txt", "the system's own");
    writeFile(root / "Program Files/Other/Other.exe", "another program");
    setText(u"Software\\Other", u"Setting", u"theirs");
    cabinstall::InstallRecord other;
    other.installDir = u"\\Program Files\\Other";
    other.files = {{u"\\Program Files\\Other\\Other.exe", 0, {}}};
    other.folders = {u"\\Program Files\\Other"};
    other.keys = {u"HKLM\\Software\\Other"};
    other.values = {{u"HKLM\\Software\\Other", u"Setting"}};
    if (!cabinstall::SaveRecord(kOtherApplication, other) ||
        !cabinstall::PublishInstallFolder(kOtherApplication, other.installDir))
        std::abort();
    const fs::path unpacked = root / "Temp/cabinet";
    fillUnpacked(unpacked, "");
    return unpacked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path unpacked = makeDevice();
    static const testsupport::DeviceSnapshot before = deviceApartFrom(unpacked);
    fillUnpacked(unpacked, std::string(reinterpret_cast<const char*>(data), size));
    const cabinstall::Description description = cabinstall::ReadDescription((unpacked / "_setup.ini").string());
    cabinstall::Section app = cabinstall::SectionOf(description, "Application");
    const std::string name = app["Name"];
    // A cabinet of the other application's name is its new version: it may take what that one installed.
    if (plat::sameFolded(plat::fromUtf8(name), plat::fromUtf8(kOtherApplication))) return 0;
    cabinstall::RunInstall(description, unpacked, kUnpackedName);
    cabinstall::RunUninstall(name);
    if (deviceApartFrom(unpacked) != before) __builtin_trap();
    return 0;
}
