// Where the device and desktop roots live on the host.
#include "plat/DeviceRoot.h"
#include "plat/RuntimeFile.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

struct Roots {
    std::mutex lock;  // guards device and desktop
    std::filesystem::path device;
    std::filesystem::path desktop;
};
Roots& roots() {
    static Roots* r = new Roots;
    return *r;
}
std::atomic<PathSpace> g_space{PathSpace::Device};

std::filesystem::path dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path resolve(std::filesystem::path& cached, const char* variable, const char* defaultName) {
    if (cached.empty()) {
        const char* value = std::getenv(variable);
        cached = value && *value ? std::filesystem::path(value) : dataHome() / defaultName;
        std::error_code ec;
        std::filesystem::create_directories(cached, ec);
        cached = std::filesystem::weakly_canonical(cached, ec);
    }
    return cached;
}

// Says once per folder why it was refused: the user has to put it right, the programs only see the error.
void reportRefusal(const std::filesystem::path& folder, const char* reason) {
    struct Reported {
        std::mutex lock;              // guards folders
        std::set<std::string> folders;
    };
    static Reported* reported = new Reported;  // kept to the end: refusals may come from static destructors
    std::lock_guard<std::mutex> g(reported->lock);
    if (reported->folders.insert(folder.string()).second)
        std::fprintf(stderr, "plat: refusing the runtime folder %s: %s\n", folder.c_str(), reason);
}

std::filesystem::path refuse(const std::filesystem::path& folder, const char* reason) {
    reportRefusal(folder, reason);
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
}

// 0 or the errno of the failure; an existing entry is left for the caller to check. A root deleted while the
// programs run is made again, as on first use, so that the folder does not stay refused until a restart.
int makeFolder(const std::filesystem::path& root, const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The root's ".plat", made private to this user. Others who could write to it could plant sockets and files
// that the layer then trusts, so an existing one must be a directory of this user's own, not a link, and is
// narrowed to 0700 through a descriptor of that very directory. Every use checks again, since it may have been
// removed or replaced meanwhile; one that is already as the check would leave it costs a single lstat.
std::filesystem::path privateFolderBelow(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / ".plat";
    struct stat seen {};
    if (::lstat(folder.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode) && seen.st_uid == ::geteuid() &&
        (seen.st_mode & 07777) == 0700)
        return folder;
    if (const int error = makeFolder(root, folder)) return refuse(folder, std::strerror(error));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(folder, errno == ELOOP || errno == ENOTDIR ? "not a directory" : std::strerror(errno));
    struct stat st {};
    const char* problem = nullptr;
    if (::fstat(fd, &st) != 0)
        problem = std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        problem = "owned by another user";
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = "its mode cannot be narrowed to 0700";
    ::close(fd);
    return problem ? refuse(folder, problem) : folder;
}

}  // namespace

std::filesystem::path deviceRoot() {
    std::lock_guard<std::mutex> g(roots().lock);
    return resolve(roots().device, "DEVICE_ROOT", "vexo-device");
}

std::filesystem::path desktopRoot() {
    std::lock_guard<std::mutex> g(roots().lock);
    return resolve(roots().desktop, "DESKTOP_ROOT", "vexo-desktop");
}

std::filesystem::path runtimeFolder() { return privateFolderBelow(deviceRoot()); }

std::filesystem::path desktopRuntimeFolder() { return privateFolderBelow(desktopRoot()); }

bool replaceRuntimeFile(const std::filesystem::path& file, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path temporary =
        file.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (!ec) return true;
    std::filesystem::remove(temporary, ec);
    return false;
}

std::optional<std::string> readOpenRuntimeFile(int fd, size_t maxBytes, struct stat* seen) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    if (seen) *seen = st;
    std::string read(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < read.size()) {
        const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    read.resize(got);
    return read;
}

std::optional<std::string> readRuntimeFile(const std::filesystem::path& file, size_t maxBytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes = readOpenRuntimeFile(fd, maxBytes);
    ::close(fd);
    return bytes;
}

void setDeviceRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> g(roots().lock);
    roots().device.clear();
    ::setenv("DEVICE_ROOT", root.c_str(), 1);
}

void setDesktopRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> g(roots().lock);
    roots().desktop.clear();
    ::setenv("DESKTOP_ROOT", root.c_str(), 1);
}

void setPathSpace(PathSpace space) { g_space.store(space); }
PathSpace pathSpace() { return g_space.load(); }

}  // namespace plat
