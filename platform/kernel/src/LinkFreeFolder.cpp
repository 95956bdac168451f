// Device folders reached name by name with O_NOFOLLOW, each opened relative to the one before.
#include "plat/LinkFreeFolder.h"

#include "FileInternal.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace plat {
namespace {

// Opens the device root, then opens each name of a mapped path below the descriptor of the folder
// before it, so that no link below the root can redirect the walk. The resulting object keeps the
// last descriptor and the host path reached. Deletes and renames name their entries relative to
// that descriptor, so they need an object that open() has filled, and they hand the share rules to
// the files helpers. Each object owns its descriptor alone; -1 means it has none.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A link (or any entry that is no folder) on the way is refused, not followed.
DWORD openBelow(int parent, const std::string& name, bool create, bool& created, int& out) {
    created = false;
    out = ::openat(parent, name.c_str(), kFolderFlags);
    // Only a missing name is created. If someone else makes the folder between openat and mkdirat,
    // EEXIST is no error: the second openat takes that folder, and created stays false.
    if (out < 0 && errno == ENOENT && create) {
        created = ::mkdirat(parent, name.c_str(), 0777) == 0;
        if (!created && errno != EEXIST) return files::errorFromErrno(errno);
        out = ::openat(parent, name.c_str(), kFolderFlags);
    }
    if (out >= 0) return ERROR_SUCCESS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    // With O_DIRECTORY and O_NOFOLLOW together a link may fail with ENOTDIR instead of ELOOP, so
    // both mean a refused entry.
    return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : files::errorFromErrno(errno);
}

}  // namespace

LinkFreeFolder::~LinkFreeFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source is left with -1, so only one destructor closes the descriptor.
LinkFreeFolder::LinkFreeFolder(LinkFreeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_host(std::move(other.m_host)) {}

LinkFreeFolder& LinkFreeFolder::operator=(LinkFreeFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_host = std::move(other.m_host);
    }
    return *this;
}

DWORD LinkFreeFolder::deleteFile(const std::string& name) const {
    struct stat st {};
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return files::errorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the fstatat.
    const int file = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return files::errorFromErrno(errno);
    const DWORD error = deleteOpenedFile(name, file, st);
    ::close(file);
    return error;
}

DWORD LinkFreeFolder::deleteOpenedFile(const std::string& name, int file, const struct stat& st) const {
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    struct InFolder final : files::DeletedEntry {
        InFolder(const LinkFreeFolder& folder, const std::string& name) : folder(folder), name(name) {}
        int unlink() const override { return ::unlinkat(folder.m_fd, name.c_str(), 0); }
        fs::path host() const override { return folder.m_host / name; }
        // References are enough, as the entry lives only for the call below.
        const LinkFreeFolder& folder;
        const std::string& name;
    } entry(*this, name);
    return files::deleteOpenedFile(file, st, entry);
}

DWORD LinkFreeFolder::renameOver(const std::string& from, const std::string& name) const {
    // Held from the check through the rename, so that no open denying delete comes in between.
    const int target = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (target >= 0 && ::fstat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        files::takeShareGateUntilClose(target);
        if (!files::deleteAllowed(target)) {
            ::close(target);
            return ERROR_SHARING_VIOLATION;
        }
    }
    const int renamed = ::renameat(m_fd, from.c_str(), m_fd, name.c_str());
    // Saved before close(), which may change errno.
    const int error = errno;
    if (target >= 0) ::close(target);
    return renamed == 0 ? ERROR_SUCCESS : files::errorFromErrno(error);
}

DWORD LinkFreeFolder::open(wstring_view folder, LinkFreeFolder& out, std::vector<wstring>* made) {
    // Emptied first, so that after a failure the caller holds no folder from an earlier call.
    out = LinkFreeFolder();
    fs::path host;
    if (const DWORD error = mapPath(folder, host)) return error;
    const fs::path root = deviceRoot();
    LinkFreeFolder at;
    // The root itself may be a link; only the names below it may not.
    at.m_fd = ::open(root.c_str(), kFolderFlags & ~O_NOFOLLOW);
    if (at.m_fd < 0) return files::errorFromErrno(errno);
    fs::path reached = root;
    for (const auto& name : host.lexically_relative(root)) {
        // lexically_relative gives "." when the folder is the root itself.
        if (name == ".") continue;
        reached /= name;
        bool created = false;
        LinkFreeFolder next;
        // A non-null made also switches creation on, so made can be used whenever created is true.
        if (const DWORD error = openBelow(at.m_fd, name.string(), made != nullptr, created, next.m_fd)) return error;
        if (created) made->push_back(toDevicePath(reached));
        // The move closes the parent, which is no longer needed once the child is open.
        at = std::move(next);
    }
    at.m_host = reached;
    out = std::move(at);
    return ERROR_SUCCESS;
}

}  // namespace plat
