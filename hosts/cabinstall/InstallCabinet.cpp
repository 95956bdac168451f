// A cabinet installed as the device installs it: the description first, then only the entries it uses, once the
// device has room for them, unpacked into a folder of the installer's own inside the device and gone again after.
#include "CabinetFile.h"
#include "DeviceLock.h"
#include "Heap.h"
#include "Install.h"
#include "PlacedFiles.h"
#include "UnpackFolders.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace cabinstall {
namespace {

namespace fs = std::filesystem;

constexpr char kDescription[] = "_setup.ini";
// The longest description a cabinet can use: a line for each of the 65,535 files a cabinet holds at most, each of
// the longest name and folder the device keeps (under 1 KiB), with as much again for its other sections. More is no
// description, and is not read into memory.
constexpr uint64_t kDescriptionLimit = uint64_t(65535) * 2048;

// The entries the description uses: its files and its setup library, each a name the device can keep (the others
// are refused when their turn comes, without being unpacked).
std::set<std::string> UsedEntries(const InstallDescription& description) {
    std::set<std::string> used;
    for (const auto& [file, folder] : description.files) used.insert(file);
    if (!description.setup.empty()) used.insert(description.setup);
    std::erase_if(used, [](const std::string& name) { return !IsPlainName(name) || !FitsTheDevice(name); });
    return used;
}

// The unpacked entries an install holds in memory at most; a larger install unpacks into its folder.
constexpr uint64_t kInMemoryLimit = 16 << 20;

// A file system the install writes to: its block, its room, and what the install needs of it.
struct Volume {
    uint64_t block = 1;
    uint64_t available = 0;
    uint64_t needed = 0;
    std::string shown;  // a device folder on it, for the message
};

// The file system that holds the device folder (its nearest existing folder), none when it cannot be read.
std::optional<std::pair<dev_t, Volume>> VolumeOf(const std::string& folder) {
    fs::path host;
    if (plat::mapPath(plat::fromUtf8(folder), host) != ERROR_SUCCESS) return std::nullopt;
    std::error_code ec;
    while (!fs::is_directory(host, ec) && host.has_relative_path()) host = host.parent_path();
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(host.c_str(), &st) != 0 || ::statvfs(host.c_str(), &vfs) != 0) return std::nullopt;
    Volume volume;
    volume.block = std::max<uint64_t>(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize, 1);
    volume.available = uint64_t(vfs.f_bavail) * volume.block;
    volume.shown = folder;
    return std::make_pair(st.st_dev, volume);
}

// The room the used entries need, in whole blocks of the file system each goes to: each placed once in its folder,
// and unpacked into the device's \Temp first unless held in memory (the setup library is, to be loaded, in any
// case). False, said once, when a file system has less.
bool RoomFor(const InstallDescription& description, const std::set<std::string>& used,
             const std::map<std::string, uint64_t>& sizes, bool inMemory, const std::string& setup) {
    const std::string installDir = Expand(description.installDir, "");
    std::map<dev_t, Volume> volumes;
    const auto need = [&](const std::string& folder, uint64_t bytes) {
        const auto volume = VolumeOf(folder);
        if (!volume) return;
        Volume& counted = volumes.emplace(volume->first, volume->second).first->second;
        counted.needed += (bytes + counted.block - 1) / counted.block * counted.block;
    };
    for (const auto& [file, folder] : description.files)
        if (const auto entry = sizes.find(file); used.count(file) && entry != sizes.end())
            need(Expand(folder, installDir), entry->second);
    if (const auto entry = sizes.find(setup); !setup.empty() && entry != sizes.end()) need("\\Windows", entry->second);
    for (const auto& name : used)
        if (const auto entry = sizes.find(name); entry != sizes.end() && (!inMemory || name == setup))
            need("\\Temp", entry->second);
    for (const auto& [device, volume] : volumes) {
        if (volume.needed <= volume.available) continue;
        std::fprintf(stderr, "cabinstall: the install needs %llu bytes (in blocks of %llu) where %s is, and that "
                     "file system has %llu free; nothing was installed\n",
                     static_cast<unsigned long long>(volume.needed), static_cast<unsigned long long>(volume.block),
                     volume.shown.c_str(), static_cast<unsigned long long>(volume.available));
        return false;
    }
    return true;
}

// The entry written as a file of the unpack folder, reached without links.
bool WriteUnpacked(const plat::LinkFreeFolder& folder, const std::string& name, std::string_view bytes,
                   const std::string& shownFolder) {
    const int file = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = file >= 0;
    while (written && !bytes.empty()) {
        const ssize_t put = ::write(file, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        written = put > 0;
        if (written) bytes.remove_prefix(size_t(put));
    }
    if (file >= 0 && ::close(file) != 0) written = false;
    if (!written)
        std::fprintf(stderr, "cabinstall: %s could not be unpacked into %s\n", Printable(name).c_str(),
                     shownFolder.c_str());
    return written;
}

// The entries the install uses: in memory when they are few enough (the setup library a file as well, to be
// loaded), otherwise files of the unpack folder.
bool Unpack(Cabinet& cabinet, const InstallDescription& description, const fs::path& unpacked,
            const plat::LinkFreeFolder& folder, const std::string& shownFolder, bool& inMemory) {
    std::set<std::string> used = UsedEntries(description);
    used.erase(kDescription);
    uint64_t total = 0;
    for (const auto& name : used)
        if (const auto entry = cabinet.sizes().find(name); entry != cabinet.sizes().end()) total += entry->second;
    inMemory = total <= kInMemoryLimit;
    const std::string setup = used.count(description.setup) ? description.setup : std::string();
    if (!RoomFor(description, used, cabinet.sizes(), inMemory, setup)) return false;
    if (inMemory) PrepareHeap(total);
    if (!inMemory) {
        used.insert(kDescription);  // a file the description names, itself among them
        return cabinet.unpackInto(unpacked, used, shownFolder);
    }
    if (!cabinet.unpackInMemory(used)) return false;
    const auto library = cabinet.inMemory().find(setup);
    return library == cabinet.inMemory().end() || WriteUnpacked(folder, setup, library->second, shownFolder);
}

// The description first, then only what it uses, once there is room for it.
int UnpackAndInstall(const fs::path& path, const fs::path& unpacked, const std::u16string& unpackedName,
                     const plat::LinkFreeFolder& folder) {
    Cabinet cabinet;
    if (!cabinet.load(path)) return 2;
    const auto description = cabinet.sizes().find(kDescription);
    if (description == cabinet.sizes().end()) {
        std::fprintf(stderr, "cabinstall: the cabinet has no description (%s) to install from\n", kDescription);
        return 2;
    }
    if (description->second > kDescriptionLimit) {
        std::fprintf(stderr, "cabinstall: the cabinet's description (%s) is larger than %llu KiB, more than a "
                     "cabinet's files can use; nothing was installed\n", kDescription,
                     static_cast<unsigned long long>(kDescriptionLimit >> 10));
        return 2;
    }
    const std::string shownFolder = plat::toUtf8(unpackedName);
    if (!cabinet.unpackInMemory({kDescription})) return 2;
    const auto text = cabinet.inMemory().find(kDescription);
    const InstallDescription read(ParseDescription(text != cabinet.inMemory().end() ? text->second : std::string_view()));
    bool inMemory = false;
    if (!Unpack(cabinet, read, unpacked, folder, shownFolder, inMemory)) return 2;
    std::error_code ec;
    // The layer loads libraries by their Linux name; a second name costs no room.
    for (const auto& entry : fs::directory_iterator(unpacked, ec))
        if (entry.path().extension() == ".dll")
            fs::create_hard_link(entry.path(), fs::path(entry.path()).replace_extension(".so"), ec);
    return RunInstall(read, unpacked, unpackedName, inMemory ? &cabinet.inMemory() : nullptr);
}

// Why the folder to unpack into could not be made, in the device's terms.
void SayNoUnpackFolder(const std::u16string& unpackedName, DWORD error) {
    std::string why = WhyFolderIsUnreachable(unpackedName);
    if (why.empty()) why = error == ERROR_SUCCESS ? "it exists already" : "it cannot be made";
    std::fprintf(stderr, "cabinstall: cannot unpack into %s: %s; nothing was installed\n",
                 plat::toUtf8(unpackedName).c_str(), why.c_str());
}

}  // namespace

int InstallCabinet(const fs::path& cabinet) {
    DeviceLock lock;
    if (!lock.take()) return 2;
    // Unpacked inside the device, so that the setup library loads as a device library.
    const std::u16string unpackedName = u"\\Temp\\cabinstall-" + plat::fromUtf8(std::to_string(::getpid()));
    fs::path unpacked;
    std::error_code ec;
    const DWORD mapped = plat::mapPath(unpackedName, unpacked);
    if (mapped != ERROR_SUCCESS) {
        SayNoUnpackFolder(unpackedName, mapped);
        return 2;
    }
    // What a stopped install left is nobody's once the lock is ours.
    RemoveWhatStoppedInstallsLeft();
    // \Temp made here is noted first, so that a kill at any moment leaves nothing the next start does not take.
    const bool hadTemp = fs::exists(fs::symlink_status(unpacked.parent_path(), ec));
    if (!hadTemp && !NoteTempMade()) return 2;
    plat::LinkFreeFolder folder;
    std::vector<std::u16string> made;
    // A folder of its own, reached without links: what is unpacked lands nowhere else and goes again whole.
    const DWORD opened = plat::LinkFreeFolder::open(unpackedName, folder, &made);
    int code = 2;
    if (opened != ERROR_SUCCESS || made.empty()) SayNoUnpackFolder(unpackedName, opened);
    else code = UnpackAndInstall(cabinet, unpacked, unpackedName, folder);
    if (!made.empty()) fs::remove_all(unpacked, ec);
    if (!hadTemp) RemoveMadeTemp();
    return code;
}

}  // namespace cabinstall
