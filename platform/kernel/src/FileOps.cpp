// Operations on names: delete, move, copy, folders, free space. Each honours the share modes of open handles.
#include "FileInternal.h"
#include "plat/Errors.h"
#include "plat/FileFaults.h"
#include "plat/LastError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace plat::files;

namespace {

// Sets the last error and yields FALSE in one expression, so that a failing call can end in a
// single return.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Resolution for calls that remove or rename an entry. A null name is an invalid parameter, and a
// root is refused here with ERROR_ACCESS_DENIED, before a caller can touch it. Success does not
// mean the entry exists: callers still stat it.
DWORD resolveEntry(LPCWSTR name, ResolvedPath& resolved) {
    if (!name) return ERROR_INVALID_PARAMETER;
    if (DWORD error = resolvePath(plat::view(name), NameUse::Plain, resolved)) return error;
    return resolved.isRoot ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// A descriptor for the share-mode check of a delete or rename. Opened without blocking so that a FIFO cannot
// stall the caller.
class EntryProbe {
public:
    explicit EntryProbe(const fs::path& host)
        : m_fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), m_error(m_fd < 0 ? errno : 0) {}
    ~EntryProbe() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    EntryProbe(const EntryProbe&) = delete;
    EntryProbe& operator=(const EntryProbe&) = delete;
    int fd() const { return m_fd; }
    // Meaningful when fd() is negative; callers test that first.
    DWORD error() const { return errorFromErrno(m_error); }

private:
    // Must stay declared before m_error: members are initialised in declaration order, and m_error
    // reads both m_fd and the errno left by the open.
    int m_fd;
    int m_error;
};

// The gates of a move's source and target, taken in inode order so that two moves cannot wait on each other.
struct MoveGates {
    // Optional because which descriptor is locked first is known only once the inodes have been
    // compared.
    std::optional<ShareGate> first;
    std::optional<ShareGate> second;
    MoveGates(const EntryProbe& source, const struct stat& sourceStat, const EntryProbe* target,
              const struct stat* targetStat) {
        // With no target the stat pointer is not read, so the caller may pass one that was never
        // filled in.
        if (!target) {
            first.emplace(source.fd());
            return;
        }
        // Example: a move from inode 900 to inode 40 locks 40 first, and the opposite move from 40
        // to 900 locks 40 first as well, so neither holds the gate the other needs next.
        const bool sourceFirst = sourceStat.st_ino <= targetStat->st_ino;
        first.emplace(sourceFirst ? source.fd() : target->fd());
        second.emplace(sourceFirst ? target->fd() : source.fd());
    }
};

// Read-only is the missing owner write bit: mode 0444 counts, 0644 does not. Folders are left out
// because their read-only mark lives in the kept metadata, not in the mode.
bool isReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Across file systems a file moves as a copy that keeps its times and attributes, then the original goes.
DWORD moveAcrossDevices(const fs::path& from, const fs::path& to, const struct stat& st, bool replace) {
    // A folder would need its whole tree copied, so it is refused before anything is written.
    if (S_ISDIR(st.st_mode)) return ERROR_NOT_SAME_DEVICE;
    std::error_code ec;
    const auto options = replace ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    if (!fs::copy_file(from, to, options, ec)) return ec ? errorFromErrno(ec.value()) : ERROR_ALREADY_EXISTS;
    const Meta meta = readMeta(from, -1, st);
    struct stat copied;
    // Taken from the stat made before the copy, since reading the source may move its access time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The order counts: attributes and times go onto the copy first, and the original is unlinked
    // last, so it is still there if an earlier step fails. The times come after the content,
    // because writing would change them.
    if (::stat(to.c_str(), &copied) != 0 || applyAttributes(to, -1, copied, meta.attributes, meta.creation) ||
        ::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0 || ::unlink(from.c_str()) != 0) {
        DWORD error = errorFromErrno(errno);
        ::unlink(to.c_str());
        return error ? error : ERROR_GEN_FAILURE;
    }
    // The copy has received its own metadata by now; this clears what the side store may still
    // hold under the old name.
    dropMeta(from);
    return ERROR_SUCCESS;
}

// 0 or the errno of the failed rename.
int renameEntry(const fs::path& from, const fs::path& to, bool replace) {
    // A plain rename replaces an existing target atomically, so no check is needed beforehand.
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the no-replace flag is not available here; any other errno,
    // EEXIST and EXDEV among them, is the real answer and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without no-replace renames: check, then rename.
    struct stat st;
    // lstat rather than stat, so that a symbolic link whose target is missing still counts as an
    // existing name.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Expects both names resolved and neither a root. Checks come first, then the gates, then the
// rename, and the side record follows only after the rename has succeeded.
DWORD moveEntry(const ResolvedPath& source, const ResolvedPath& target, DWORD flags) {
    struct stat sourceStat;
    if (DWORD error = statEntry(source, sourceStat)) return error;
    struct stat targetStat;
    const bool targetExists = ::stat(target.host.c_str(), &targetStat) == 0;
    fs::path to = target.host;
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    // An inode number is unique only within its device, so both must match. Example: "A.TXT" moved
    // to "a.txt" may resolve to the existing "A.TXT"; the new name is then rebuilt from the
    // caller's spelling, which the resolved path has lost.
    if (targetExists && targetStat.st_ino == sourceStat.st_ino && targetStat.st_dev == sourceStat.st_dev) {
        // The same entry under another spelling: a rename that changes case only.
        to = target.host.parent_path() / plat::toUtf8(target.callerName);
        // Onto itself, spelled alike: nothing to do (locking the one file twice would wait for ever).
        if (to == source.host) return ERROR_SUCCESS;
        // Source and target are one entry, so nothing is overwritten and the caller need not have
        // passed MOVEFILE_REPLACE_EXISTING.
        replace = true;
    } else if (targetExists) {
        if (!replace) return ERROR_ALREADY_EXISTS;
        // Replacing works from file to file only, and a read-only target is protected even when
        // the caller asked to replace.
        if (S_ISDIR(targetStat.st_mode) || S_ISDIR(sourceStat.st_mode) || isReadOnlyFile(targetStat))
            return ERROR_ACCESS_DENIED;
    }

    EntryProbe sourceProbe(source.host);
    if (sourceProbe.fd() < 0) return sourceProbe.error();
    std::optional<EntryProbe> targetProbe;
    // After a change of case "to" differs from the resolved target, so no second probe is opened
    // and the one file is not locked twice.
    if (targetExists && to == target.host) {
        targetProbe.emplace(target.host);
        if (targetProbe->fd() < 0) return targetProbe->error();
    }
    // Declared after the probes, so that it is destroyed before them, while the descriptors its
    // gates were taken on are still open.
    MoveGates gates(sourceProbe, sourceStat, targetProbe ? &*targetProbe : nullptr, &targetStat);
    // The target needs the same permission as the source, because replacing it deletes it.
    if (!deleteAllowed(sourceProbe.fd()) || (targetProbe && !deleteAllowed(targetProbe->fd())))
        return ERROR_SHARING_VIOLATION;

    int error = renameEntry(source.host, to, replace);
    // EXDEV means the two names lie on different file systems, where a rename cannot work; without
    // MOVEFILE_COPY_ALLOWED it is reported as an error below.
    if (error == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) return moveAcrossDevices(source.host, to, sourceStat, replace);
    if (error == EEXIST || error == ENOTEMPTY) return ERROR_ALREADY_EXISTS;
    if (error == ENOENT) return ERROR_PATH_NOT_FOUND;  // the source exists, so the target's folder does not
    if (error) return errorFromErrno(error);
    // Must follow the rename: moving the side record first would part it from its entry if the
    // rename failed.
    moveMeta(source.host, to);
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The rename is done either way; a failed sync says it may not survive a power cut.
        if (DWORD error = fileCallFault(plat::kFileCallFolderFlush, to)) return error;
        // A rename is a change to the folder, so it is the folder that has to be synced, not the
        // moved file.
        int folder = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return errorFromErrno(errno);
        const int synced = ::fsync(folder);
        // Saved at once, because the close may overwrite errno.
        const int error = errno;
        ::close(folder);
        if (synced != 0) return errorFromErrno(error);
    }
    return ERROR_SUCCESS;
}

// Copies in blocks of 65536 bytes from the current position of both handles. A successful read of
// zero bytes marks the end, so an empty source returns success without a write.
DWORD copyContent(HANDLE from, HANDLE to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return GetLastError();
        if (got == 0) return ERROR_SUCCESS;
        DWORD put = 0;
        if (!WriteFile(to, buffer.data(), got, &put, nullptr)) return GetLastError();
    }
}

plat::wstring wide(LPCSTR text) { return plat::fromAnsi(text); }

}  // namespace

// The caller passes an open descriptor and the stat of the same entry, and keeps the descriptor
// open until this returns. How the name is unlinked is left to the entry object.
DWORD plat::files::deleteOpenedFile(int fd, const struct stat& st, const DeletedEntry& entry) {
    if (S_ISDIR(st.st_mode) || isReadOnlyFile(st)) return ERROR_ACCESS_DENIED;
    // Held from the check through the unlink, so that no open denying delete comes in between; a delete goes
    // file by file by the thousand, and the caller's close lets the gate go with no call of its own.
    takeShareGateUntilClose(fd);
    if (!deleteAllowed(fd)) return ERROR_SHARING_VIOLATION;
    const bool sideRecord = keepsMetaInSideStore(fd, st.st_dev);
    // The record is dropped only after a successful unlink, so a failed delete leaves the file's
    // metadata intact. host() is asked for only when a side record may exist.
    if (entry.unlink() != 0) return errorFromErrno(errno);
    if (sideRecord) dropMeta(entry.host());
    return ERROR_SUCCESS;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    ResolvedPath resolved;
    if (DWORD error = resolveEntry(fileName, resolved)) return fail(error);
    if (DWORD error = fileCallFault(plat::kFileCallDelete, resolved.host)) return fail(error);
    struct stat st;
    if (DWORD error = statEntry(resolved, st)) return fail(error);
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    EntryProbe probe(resolved.host);
    if (probe.fd() < 0) return fail(probe.error());
    // Holds the path by reference, so resolved must outlive it, as it does within this call.
    struct Named final : DeletedEntry {
        explicit Named(const fs::path& path) : path(path) {}
        int unlink() const override { return ::unlink(path.c_str()); }
        fs::path host() const override { return path; }
        const fs::path& path;
    } named(resolved.host);
    if (DWORD error = deleteOpenedFile(probe.fd(), st, named)) return fail(error);
    return TRUE;
}

// Null goes on to the wide version, which sets the error; converting it first would read through a
// null pointer.
BOOL DeleteFileA(LPCSTR fileName) { return fileName ? DeleteFileW(wide(fileName).c_str()) : DeleteFileW(nullptr); }

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    // Nothing happens "at the next restart" here, so a delayed move or delete has no meaning.
    if (!newName || (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) return fail(ERROR_INVALID_PARAMETER);
    ResolvedPath source;
    ResolvedPath target;
    if (DWORD error = resolveEntry(existingName, source)) return fail(error);
    if (DWORD error = resolveEntry(newName, target)) return fail(error);
    // Asked after both names resolve and before anything changes, so a fault reported here leaves
    // both entries as they were.
    if (DWORD error = fileCallFault(plat::kFileCallMove, source.host)) return fail(error);
    if (DWORD error = moveEntry(source, target, flags)) return fail(error);
    return TRUE;
}

// May fall back to a copy across file systems, but does not replace an existing target.
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
    return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileA(LPCSTR existingName, LPCSTR newName) {
    if (!existingName || !newName) return fail(ERROR_INVALID_PARAMETER);
    return MoveFileW(wide(existingName).c_str(), wide(newName).c_str());
}

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
    if (!existingName || !newName) return fail(ERROR_INVALID_PARAMETER);
    // Sharing for reading only keeps the source from being opened for writing while it is copied.
    HANDLE from = CreateFileW(existingName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (from == INVALID_HANDLE_VALUE) return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME lastWrite;
    if (!GetFileAttributesExW(existingName, GetFileExInfoStandard, &data) ||
        !GetFileTime(from, nullptr, nullptr, &lastWrite)) {
        DWORD error = GetLastError();
        CloseHandle(from);
        return fail(error);
    }
    // FILE_ATTRIBUTE_NORMAL stands for "no other attribute", so it is masked out: 0x80 becomes 0,
    // while 0x22 (hidden and archive) passes unchanged. Sharing nothing keeps others out of the
    // unfinished copy.
    HANDLE to = CreateFileW(newName, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                            data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(from);
        return fail(error);
    }
    DWORD error = copyContent(from, to);
    // Set after the content, since each write would move the time again. The null arguments leave
    // creation and access time alone.
    if (!error && !SetFileTime(to, nullptr, nullptr, &lastWrite)) error = GetLastError();
    // Both handles close before the clean-up below: the target was opened without sharing, so
    // deleting it while it is open would be refused.
    CloseHandle(from);
    CloseHandle(to);
    if (error) {
        // A half-written copy is worth nothing; its attributes may forbid deleting it, so clear them first.
        SetFileAttributesW(newName, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(newName);
        return fail(error);
    }
    // The calls above may leave a last error behind even when they succeed, so it is cleared for
    // callers that read it.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CopyFileA(LPCSTR existingName, LPCSTR newName, BOOL failIfExists) {
    if (!existingName || !newName) return fail(ERROR_INVALID_PARAMETER);
    return CopyFileW(wide(existingName).c_str(), wide(newName).c_str(), failIfExists);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName) return fail(ERROR_INVALID_PARAMETER);
    ResolvedPath resolved;
    if (DWORD error = resolvePath(plat::view(pathName), NameUse::Plain, resolved)) return fail(error);
    if (resolved.isRoot) return fail(ERROR_ALREADY_EXISTS);
    // The process umask still takes bits away from 0777.
    if (::mkdir(resolved.host.c_str(), 0777) != 0) {
        // Either the parent is missing or something on the way is not a folder; both are told as a
        // missing path.
        if (errno == ENOENT || errno == ENOTDIR) return fail(ERROR_PATH_NOT_FOUND);
        return fail(errorFromErrno(errno));
    }
    struct stat st;
    // The folder exists now; a creation time that cannot be kept is not worth failing it for.
    if (::stat(resolved.host.c_str(), &st) == 0) writeMeta(resolved.host, -1, Meta{0, fileTimeNow()});
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
    return pathName ? CreateDirectoryW(wide(pathName).c_str(), security) : CreateDirectoryW(nullptr, security);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    ResolvedPath resolved;
    if (DWORD error = resolveEntry(pathName, resolved)) return fail(error);
    struct stat st;
    if (DWORD error = statEntry(resolved, st)) return fail(error);
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    // rmdir knows nothing of a folder's read-only mark, which is kept in the metadata, so it has
    // to be checked here.
    if (readMeta(resolved.host, -1, st).attributes & FILE_ATTRIBUTE_READONLY) return fail(ERROR_ACCESS_DENIED);
    // rmdir takes empty folders only, so contents are never removed along with the folder.
    if (::rmdir(resolved.host.c_str()) != 0)
        return fail(errno == EEXIST || errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : errorFromErrno(errno));
    // Also clears records left in the mirror for former children, which a new folder of the same
    // name would otherwise sit above.
    dropMeta(resolved.host);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    return pathName ? RemoveDirectoryW(wide(pathName).c_str()) : RemoveDirectoryW(nullptr);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    ResolvedPath resolved;
    // A null name asks about the root.
    DWORD error = resolvePath(directoryName ? plat::view(directoryName) : u"\\", NameUse::Plain, resolved);
    struct stat st;
    // Stats the entry first, so that a missing name gives the layer's own error rather than one
    // from statvfs.
    if (!error) error = statEntry(resolved, st);
    struct statvfs info;
    if (!error && ::statvfs(resolved.host.c_str(), &info) != 0) error = errorFromErrno(errno);
    if (error) return fail(error);
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero.
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    // f_bavail leaves out blocks reserved for privileged users, f_bfree includes them. With a unit
    // of 4096, 950 available and 1000 free blocks give 3891200 and 4096000 bytes. Null outputs are
    // skipped.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = unit * info.f_bavail;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = unit * info.f_blocks;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = unit * info.f_bfree;
    return TRUE;
}
