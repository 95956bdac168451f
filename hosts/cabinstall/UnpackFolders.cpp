// What killed installs left of their unpack folders, taken away without following a link.
#include "UnpackFolders.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LinkFreeFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cabinstall {
namespace {

// Removes the entry name of the open folder and, for a folder, all it holds, never following a link.
void RemoveTreeAt(int folder, const char* name) {
    struct stat meta {};
    if (::fstatat(folder, name, &meta, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(meta.st_mode)) {
        ::unlinkat(folder, name, 0);
        return;
    }
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return;
    if (DIR* entries = ::fdopendir(inner)) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        for (const std::string& each : names) RemoveTreeAt(::dirfd(entries), each.c_str());
        ::closedir(entries);
    } else {
        ::close(inner);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

// The note that an install made \Temp: in the layer's run-time folder, beside the install lock, so that it is no
// entry of the device and never keeps \Temp from being empty. Empty when that folder is refused.
std::filesystem::path MadeTempNote() {
    const auto folder = plat::runtimeFolder();
    return folder.empty() ? folder : folder / "cabinstall-made-temp";
}

// \Temp removed when it is an empty folder; a link or anything else there stays.
void RemoveTempIfEmpty() {
    std::filesystem::path temp;
    if (plat::mapPath(u"\\Temp", temp) == ERROR_SUCCESS) ::rmdir(temp.c_str());
}

}  // namespace

bool NoteTempMade() {
    const auto note = MadeTempNote();
    const int fd = note.empty() ? -1 : ::open(note.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "cabinstall: \\Temp cannot be made: the layer's run-time folder takes no note of it (%s); "
                     "nothing was installed\n", note.empty() ? "it is refused" : std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}

void RemoveMadeTemp() {
    RemoveTempIfEmpty();
    std::error_code ec;
    if (const auto note = MadeTempNote(); !note.empty()) std::filesystem::remove(note, ec);
}

void RemoveWhatStoppedInstallsLeft() {
    RemoveLeftUnpackFolders();
    const auto note = MadeTempNote();
    std::error_code ec;
    if (!note.empty() && std::filesystem::exists(std::filesystem::symlink_status(note, ec))) RemoveMadeTemp();
}

void RemoveLeftUnpackFolders() {
    plat::LinkFreeFolder temp;
    if (plat::LinkFreeFolder::open(u"\\Temp", temp) != ERROR_SUCCESS) return;
    const int listed = ::dup(temp.fd());
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0) ::close(listed);
        return;
    }
    constexpr std::string_view prefix = "cabinstall-";
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) left.emplace_back(name);
    }
    ::closedir(entries);
    for (const std::string& name : left) RemoveTreeAt(temp.fd(), name.c_str());
}

}  // namespace cabinstall
