// File handles: CreateFile with its dispositions and share modes, reading and writing at a 64-bit pointer,
// sizes, times, and the file system requests the programs make on a handle.
#include "FdIo.h"
#include "FileInternal.h"
#include "plat/Errors.h"
#include "plat/FileFaults.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace plat::files;

namespace plat::files {
namespace {

// Both masks hold GENERIC_ALL, so a caller passing only that bit gets a handle that may read and
// write. CreateFileW tests a mask with a plain AND, so one matching bit is enough.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
// The attributes a caller may give to new or replaced content. Other bits are dropped in
// setUpContent: FILE_ATTRIBUTE_NORMAL (0x80) alone leaves nothing, and the file ends up with just
// the archive bit.
constexpr DWORD kCreationAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The highest offset the host can address; WriteFile refuses a transfer that would carry the
// pointer past it.
constexpr int64_t kMaxPosition = std::numeric_limits<off_t>::max();

// Owns one open descriptor and the pointer that goes with it. DuplicateHandle stores the same
// object under a second handle value, so duplicates share one position and one lock. Each call
// holds a shared_ptr while it works, so closing the handle on another thread doesn't close the
// descriptor under it.
class FileObject : public KernelObject {
public:
    // Takes over fd. The access flags are kept apart from the descriptor's own mode because
    // openEntry may open it wider than the caller asked; the calls check these flags, not the
    // descriptor.
    FileObject(int fd, fs::path host, bool canRead, bool canWrite, bool deleteOnClose)
        : m_fd(fd), m_host(std::move(host)), m_canRead(canRead), m_canWrite(canWrite),
          m_deleteOnClose(deleteOnClose) {}
    // Runs when the last owner lets go, which may be a call still in progress after CloseHandle.
    // The name is checked and removed before the close, since the check needs the open descriptor.
    // The metadata goes only if the unlink succeeded.
    ~FileObject() override {
        if (m_deleteOnClose && stillNamedBy(m_host) && ::unlink(m_host.c_str()) == 0) dropMeta(m_host);
        ::close(m_fd);
    }

    int fd() const { return m_fd; }
    // The file may have been renamed since it was opened: only the name that still leads to it is removed.
    bool stillNamedBy(const fs::path& name) const {
        // An inode number is unique only within its device, so both are compared. If either stat
        // fails the answer is false, and nothing is deleted.
        struct stat open {}, named {};
        return ::fstat(m_fd, &open) == 0 && ::stat(name.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
               open.st_ino == named.st_ino;
    }
    const fs::path& host() const { return m_host; }
    bool canRead() const { return m_canRead; }
    bool canWrite() const { return m_canWrite; }

    std::mutex& lock() { return m_lock; }
    // Under lock().
    int64_t& position() { return m_position; }

private:
    const int m_fd;
    const fs::path m_host;  // the name it was opened by
    const bool m_canRead;
    const bool m_canWrite;
    const bool m_deleteOnClose;
    std::mutex m_lock;        // guards m_position and orders the handle's reads and writes
    int64_t m_position = 0;  // under m_lock
};

// Lets a BOOL call set the last error and return FALSE in one statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The arguments of CreateFile, decoded once so that the steps of an open need not look at raw
// access bits.
struct OpenRequest {
    DWORD disposition;
    bool read;
    bool write;
    // Whether the open asks for the right to delete; it counts in the share check, while the
    // deletion itself hangs on the flag in flags.
    bool remove;
    DWORD shareMode;
    DWORD attributes;
    DWORD flags;
};

// Opens or creates the host file; created says which. seenBefore: the path look-up saw the entry a moment ago,
// so an open that may create tries the existing file first, and creates it only if it went since.
DWORD openEntry(const fs::path& host, const OpenRequest& request, bool seenBefore, int& fd, bool& created) {
    // Replacing a file's content needs a descriptor that may write, whatever the handle may do.
    const bool writable = request.write || request.disposition == CREATE_ALWAYS;
    // A write-only request is opened O_RDWR too; canRead() is what refuses reads on such a handle.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int mode = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // With O_DSYNC each write returns only once its data has reached the storage.
    if (request.flags & FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
    created = false;
    const DWORD disposition = request.disposition;
    const bool mayCreate = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // O_EXCL makes the existence test and the creation one atomic step, so created is true only
    // for the opener that really made the file. If OPEN_ALWAYS loses that race it gets EEXIST and
    // goes on to the plain open below.
    if (disposition == CREATE_NEW || (mayCreate && !seenBefore)) {
        fd = ::open(host.c_str(), mode | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            return ERROR_SUCCESS;
        }
        if (errno != EEXIST) return errno == ENOENT ? missingError(host) : errorFromErrno(errno);
        if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    }
    fd = ::open(host.c_str(), mode);
    // Recurses at most once: the second pass has seenBefore false, which sends it through the
    // exclusive create and rules out this branch.
    if (fd < 0 && errno == ENOENT && mayCreate && seenBefore) return openEntry(host, request, false, fd, created);
    if (fd < 0) return errno == ENOENT ? missingError(host) : errorFromErrno(errno);
    struct stat st;
    // Folders open only as folders, and a read-only file refuses writers even to a superuser.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (writable && !(st.st_mode & S_IWUSR))) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// The new content's attributes: a new file gets the requested ones plus archive and a creation time; a replaced
// file takes the requested ones and keeps its creation time.
DWORD setUpContent(const fs::path& host, int fd, const OpenRequest& request, bool created) {
    // TRUNCATE_EXISTING empties the file but keeps its attributes; CREATE_ALWAYS also gives it new
    // ones. The early return below makes that difference.
    const bool replace = request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    if (!created && replace && ::ftruncate(fd, 0) != 0) return errorFromErrno(errno);
    if (!created && request.disposition != CREATE_ALWAYS) return ERROR_SUCCESS;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errorFromErrno(errno);
    // The old creation time has to be read before applyAttributes is given the new set, or a
    // replaced file would lose it.
    const uint64_t creation = created ? fileTimeNow() : readMeta(host, fd, st).creation;
    // For example, a request for FILE_ATTRIBUTE_READONLY (0x1) becomes 0x21 with the archive bit.
    // The host checks permissions when a file is opened, so the descriptor already held can still
    // write.
    const DWORD attributes = (request.attributes & kCreationAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    return applyAttributes(host, fd, st, attributes, creation);
}

// These are hints to the host's cache, so their results are ignored. Offset 0 with length 0 means
// the whole file.
void adviseAccess(int fd, DWORD flags) {
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

// Runs the steps of an open in order, each only while error is still 0: resolve the name, open the
// entry, pass the share check, set up the content, then wrap the descriptor in a handle.
HANDLE openFile(LPCWSTR fileName, const OpenRequest& request) {
    // The dispositions are consecutive values, so two comparisons cover the range. Truncating
    // demands write access here, which is why openEntry widens the mode for CREATE_ALWAYS alone.
    if (!fileName || request.disposition < CREATE_NEW || request.disposition > TRUNCATE_EXISTING ||
        (request.disposition == TRUNCATE_EXISTING && !request.write)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath resolved;
    DWORD error = resolvePath(view(fileName), NameUse::Plain, resolved);
    if (!error && resolved.isRoot) error = ERROR_ACCESS_DENIED;
    // Asked before the host file is touched, so a fault reported here creates and truncates
    // nothing.
    if (!error) error = fileCallFault(plat::kFileCallOpen, resolved.host);
    int fd = -1;
    bool created = false;
    // Only a hint for which open to try first; the entry may come or go before openEntry runs.
    const bool seenBefore = resolved.seen == ResolvedPath::Seen::Entry;
    if (!error) error = openEntry(resolved.host, request, seenBefore, fd, created);
    // The share check needs the descriptor, so it follows the open, but it must precede
    // setUpContent: otherwise an open that is refused would already have emptied a file others are
    // using.
    if (!error) {
        ShareGate gate(fd);
        error = admitOpen(fd, ShareRequest{request.read, request.write, request.remove, request.shareMode});
    }
    if (!error) error = setUpContent(resolved.host, fd, request, created);
    if (error) {
        if (fd >= 0) ::close(fd);
        // A file this call made goes again, unless another opener has it already.
        if (created && error != ERROR_SHARING_VIOLATION) ::unlink(resolved.host.c_str());
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    adviseAccess(fd, request.flags);
    const bool deleteOnClose = request.flags & FILE_FLAG_DELETE_ON_CLOSE;
    HANDLE handle = insertHandle(
        std::make_shared<FileObject>(fd, std::move(resolved.host), request.read, request.write, deleteOnClose));
    // The handle is valid in both cases; the last error is how a caller of CREATE_ALWAYS or
    // OPEN_ALWAYS learns that the file was there before.
    const bool reopened = !created && (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS);
    SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Moves the pointer; the caller holds the file's lock.
DWORD movePointer(FileObject& file, int64_t distance, DWORD method, int64_t& newPosition) {
    // Only computes the target. The callers store it after their own checks, so a failed move
    // leaves the pointer where it was.
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = file.position();
    } else if (method == FILE_END) {
        // The size is read afresh on each call, so a move from the end sees growth made through
        // other handles.
        struct stat st;
        if (::fstat(file.fd(), &st) != 0) return errorFromErrno(errno);
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        return ERROR_INVALID_PARAMETER;
    }
    // Overflow is caught before the sign test. From base 10 a distance of -11 gives -1 and
    // ERROR_NEGATIVE_SEEK; a target beyond the end of the file is allowed.
    if (__builtin_add_overflow(base, distance, &newPosition)) return ERROR_INVALID_PARAMETER;
    if (newPosition < 0) return ERROR_NEGATIVE_SEEK;
    return ERROR_SUCCESS;
}

// A null pointer, all zeros and all ones each mean that the time is not to be changed.
bool leavesTimeAlone(const FILETIME* time) {
    return !time || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
           (time->dwLowDateTime == 0xFFFFFFFFu && time->dwHighDateTime == 0xFFFFFFFFu);
}

timespec toTimespec(const FILETIME* time) {
    // UTIME_OMIT in the nanoseconds tells futimens to leave that time as it is; the seconds are
    // then ignored.
    if (leavesTimeAlone(time)) return timespec{0, UTIME_OMIT};
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    unixFromFileTime(*time, seconds, nanoseconds);
    return timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
}

// Function 49 of the file system device: the sparse request, whatever access bits the caller's code carries.
bool isSparseRequest(DWORD code) { return (code >> 16) == 0x9 && ((code >> 2) & 0xFFF) == 49; }

}  // namespace
}  // namespace plat::files

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    OpenRequest request{};
    request.disposition = disposition;
    request.read = desiredAccess & kReadAccess;
    request.write = desiredAccess & kWriteAccess;
    // Delete-on-close counts as asking for delete access, so the share check sees it even when the
    // access bits don't name it.
    request.remove = (desiredAccess & (kDeleteAccess | GENERIC_ALL)) || (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);
    request.shareMode = shareMode;
    // The argument packs attributes in the low 16 bits and flags in the high 16: 0x04000080 splits
    // into attribute 0x80 and flag 0x04000000, FILE_FLAG_DELETE_ON_CLOSE.
    request.attributes = flagsAndAttributes & 0xFFFFu;
    request.flags = flagsAndAttributes & 0xFFFF0000u;
    return openFile(fileName, request);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    // A null name is passed on unconverted, so that openFile reports it in the same way for both
    // variants.
    if (!fileName) return CreateFileW(nullptr, desiredAccess, shareMode, security, disposition, flagsAndAttributes, templateFile);
    plat::wstring wide = plat::fromAnsi(fileName);
    return CreateFileW(wide.c_str(), desiredAccess, shareMode, security, disposition, flagsAndAttributes,
                       templateFile);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    // Cleared before any check, so a call that fails early reports 0 bytes.
    if (bytesRead) *bytesRead = 0;
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    // Overlapped requests are refused. A null buffer is accepted only with a length of 0.
    if (overlapped || (!buffer && bytesToRead)) return fail(ERROR_INVALID_PARAMETER);
    if (!file->canRead()) return fail(ERROR_ACCESS_DENIED);
    if (DWORD error = fileCallFault(plat::kFileCallRead, file->host())) return fail(error);
    // Held through the whole transfer, so two threads reading on one handle get successive ranges
    // rather than the same one.
    std::lock_guard<std::mutex> g(file->lock());
    const plat::io::Transfer got = plat::io::readAll(file->fd(), buffer, bytesToRead, file->position());
    // Advances by what was really transferred, even on an error, so the pointer agrees with the
    // count given to the caller.
    file->position() += static_cast<int64_t>(got.done);
    if (bytesRead) *bytesRead = static_cast<DWORD>(got.done);
    return got.error ? fail(errorFromErrno(got.error)) : TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    if (overlapped || (!buffer && bytesToWrite)) return fail(ERROR_INVALID_PARAMETER);
    if (!file->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (DWORD error = fileCallFault(plat::kFileCallWrite, file->host())) return fail(error);
    std::lock_guard<std::mutex> g(file->lock());
    // Written as a subtraction because position plus length could overflow int64_t; the length is
    // below 2^32, so the right side stays positive.
    if (file->position() > kMaxPosition - static_cast<int64_t>(bytesToWrite)) return fail(ERROR_FILE_TOO_LARGE);
    const plat::io::Transfer written = plat::io::writeAll(file->fd(), buffer, bytesToWrite, file->position());
    file->position() += static_cast<int64_t>(written.done);
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(written.done);
    return written.error ? fail(errorFromErrno(written.error)) : TRUE;
}

// Joins the two halves into one signed distance: high 0xFFFFFFFF with low 0xFFFFFFF0 is -16, and
// high 1 with low 0 is 4294967296. The high part is both input and output, and is overwritten only
// on success.
DWORD SetFilePointer(HANDLE handle, LONG distanceLow, PLONG distanceHigh, DWORD moveMethod) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part the low part is unsigned; without one it is a signed 32-bit distance.
    const int64_t distance =
        distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distanceLow))
                     : static_cast<int64_t>(distanceLow);
    std::lock_guard<std::mutex> g(file->lock());
    int64_t newPosition = 0;
    DWORD error = movePointer(*file, distance, moveMethod, newPosition);
    // Without a high part the caller could not be told a position above 32 bits, so a move from
    // 0xFFFFFFFF by 1 fails and the pointer stays.
    if (!error && !distanceHigh && newPosition > 0xFFFFFFFFll) error = ERROR_INVALID_PARAMETER;
    if (error) {
        SetLastError(error);
        return INVALID_SET_FILE_POINTER;
    }
    file->position() = newPosition;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(newPosition) >> 32);
    // A low part of 0xFFFFFFFF is a valid answer; the cleared last error tells the caller so.
    SetLastError(ERROR_SUCCESS);
    // The cast keeps the low 32 bits: position 0x100000005 returns 5, with 1 in the high part.
    return static_cast<DWORD>(newPosition);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    std::lock_guard<std::mutex> g(file->lock());
    int64_t position = 0;
    // A failure returns before the pointer or the caller's result is written.
    if (DWORD error = movePointer(*file, distance.QuadPart, moveMethod, position)) return fail(error);
    file->position() = position;
    if (newPosition) newPosition->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    if (!file->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (DWORD error = fileCallFault(plat::kFileCallSetEnd, file->host())) return fail(error);
    std::lock_guard<std::mutex> g(file->lock());
    // Cuts the file at the pointer, or extends it with zero bytes when the pointer lies beyond the
    // end; the pointer itself doesn't move. The lock keeps another thread from moving it
    // meanwhile.
    if (::ftruncate(file->fd(), file->position()) != 0) return fail(errorFromErrno(errno));
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    if (!fileSize) return fail(ERROR_INVALID_PARAMETER);
    // No lock is taken, since the size doesn't depend on the handle's pointer.
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return fail(errorFromErrno(errno));
    fileSize->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
    LARGE_INTEGER size;
    // GetFileSizeEx has set the last error by now, so a failure is told from a true low part of
    // 0xFFFFFFFF by a last error other than 0.
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    // As with the pointer: INVALID_FILE_SIZE may be a true low part, and then the last error is 0.
    if (size.LowPart == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return size.LowPart;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    if (!file->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (DWORD error = fileCallFault(plat::kFileCallFlush, file->host())) return fail(error);
    // fsync returns only when the host has passed the file's data and metadata to the storage.
    if (::fsync(file->fd()) != 0) return fail(errorFromErrno(errno));
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return fail(errorFromErrno(errno));
    // The creation time needs the stored metadata as well as the stat; the other two come from the
    // stat alone. Each output may be null.
    if (creation) *creation = creationTimeOf(st, readMeta(file->host(), file->fd(), st));
    if (lastAccess) *lastAccess = lastAccessTimeOf(st);
    if (lastWrite) *lastWrite = lastWriteTimeOf(st);
    return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto file = plat::lookupHandleAs<FileObject>(handle);
    if (!file) return FALSE;
    if (!file->canWrite()) return fail(ERROR_ACCESS_DENIED);
    if (!leavesTimeAlone(creation)) {
        struct stat st;
        if (::fstat(file->fd(), &st) != 0) return fail(errorFromErrno(errno));
        // Read, changed and written back whole, so the other stored fields survive. This comes
        // before the host times, so a failure here leaves those unchanged.
        Meta meta = readMeta(file->host(), file->fd(), st);
        meta.creation = plat::toU64(*creation);
        if (DWORD error = writeMeta(file->host(), file->fd(), meta)) return fail(error);
    }
    const timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    // Skipped when both times are to be left alone, as when only the creation time is set.
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) && ::futimens(file->fd(), times) != 0)
        return fail(errorFromErrno(errno));
    return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytesReturned,
                     LPOVERLAPPED) {
    if (!plat::lookupHandleAs<FileObject>(device)) return FALSE;
    // For example, FSCTL_SET_SPARSE is 0x000900C4: the top half is 9, and 0xC4 shifted right by 2
    // is 49. The access bits, 14 and 15, are masked out of the comparison.
    if (!isSparseRequest(ioControlCode)) return fail(ERROR_INVALID_FUNCTION);
    if (bytesReturned) *bytesReturned = 0;
    return TRUE;
}
