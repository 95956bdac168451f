// Attributes and times that Linux files lack (hidden, system, archive, temporary, creation time), kept beside the
// files, and the attribute functions by name.
#include "FileInternal.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat::files {
namespace {

constexpr const char* kMetaAttribute = "user.plat.meta";
// The file of one entry in the side store; ':' keeps it apart from any name a program can create.
constexpr const char* kSideRecord = "::meta";
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kSettableAttributes = kKeptAttributes | FILE_ATTRIBUTE_READONLY;

std::atomic<bool> g_sideStoreForced{false};

std::string encode(const Meta& meta) {
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIx32 " %" PRIu64, meta.attributes, meta.creation);
    return text;
}

bool decode(std::string_view text, Meta& meta) {
    std::string copy(text);
    return std::sscanf(copy.c_str(), "%" SCNx32 " %" SCNu64, &meta.attributes, &meta.creation) == 2;
}

bool isUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The side store mirrors the root's tree below "<runtime folder>/meta": entry "a/b" keeps its record in
// "meta/a/b/::meta", so moving or deleting a folder's mirror moves or deletes its children's records too.
// It lives only in a runtime folder that passed its checks: the answer is empty when the entry's root has
// none (its ".plat" was refused) or the entry lies outside both roots, and then nothing is kept for it.
fs::path sideFolder(const fs::path& host) {
    struct Space {
        fs::path (*root)();
        fs::path (*runtime)();
    };
    static constexpr Space kSpaces[] = {{&deviceRoot, &runtimeFolder}, {&desktopRoot, &desktopRuntimeFolder}};
    for (const Space& space : kSpaces) {
        const fs::path rel = host.lexically_normal().lexically_relative(space.root());
        if (rel.empty() || *rel.begin() == "..") continue;
        // A refused folder was reported already; it is no failure of the caller's call.
        const DWORD lastError = GetLastError();
        const fs::path runtime = space.runtime();
        SetLastError(lastError);
        return runtime.empty() ? fs::path() : runtime / "meta" / rel;
    }
    return {};
}

Meta readSide(const fs::path& host, const struct stat& st) {
    const fs::path folder = sideFolder(host);
    if (folder.empty()) return {};
    std::ifstream in(folder / kSideRecord);
    uint64_t inode = 0;
    std::string rest;
    Meta meta;
    // A record whose inode differs belongs to an entry that was replaced behind the layer's back.
    if (!(in >> inode) || inode != st.st_ino || !std::getline(in, rest) || !decode(rest, meta)) return {};
    return meta;
}

// Without a side folder the record is dropped rather than the call failed: a file that cannot keep its hidden
// bit or creation time is still created, copied or moved, and shows what the file itself carries.
DWORD writeSide(const fs::path& host, int fd, const Meta& meta) {
    struct stat st;
    if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(host.c_str(), &st)) != 0) return ERROR_PATH_NOT_FOUND;
    const fs::path folder = sideFolder(host);
    if (folder.empty()) return ERROR_SUCCESS;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(folder / kSideRecord, std::ios::trunc);
    out << static_cast<uint64_t>(st.st_ino) << ' ' << encode(meta) << '\n';
    return out.flush() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

int setAttribute(const fs::path& host, int fd, const std::string& value) {
    int rc = fd >= 0 ? ::fsetxattr(fd, kMetaAttribute, value.data(), value.size(), 0)
                     : ::setxattr(host.c_str(), kMetaAttribute, value.data(), value.size(), 0);
    return rc == 0 ? 0 : errno;
}

int changeMode(const fs::path& host, int fd, mode_t mode) {
    return (fd >= 0 ? ::fchmod(fd, mode) : ::chmod(host.c_str(), mode)) == 0 ? 0 : errno;
}

}  // namespace

void forceSideStore(bool on) { g_sideStoreForced = on; }

Meta readMeta(const fs::path& host, int fd, const struct stat& st) {
    if (!g_sideStoreForced) {
        char value[64];
        ssize_t n = fd >= 0 ? ::fgetxattr(fd, kMetaAttribute, value, sizeof value)
                            : ::getxattr(host.c_str(), kMetaAttribute, value, sizeof value);
        Meta meta;
        if (n > 0 && decode(std::string_view(value, static_cast<size_t>(n)), meta)) return meta;
        if (n >= 0 || !isUnsupported(errno)) return {};
    }
    return readSide(host, st);
}

DWORD writeMeta(const fs::path& host, int fd, const Meta& meta) {
    if (g_sideStoreForced) return writeSide(host, fd, meta);
    const std::string value = encode(meta);
    int error = setAttribute(host, fd, value);
    if (error == EACCES || error == EPERM) {
        // User attributes need write permission: a read-only file opens up for the moment it takes them.
        struct stat st;
        if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(host.c_str(), &st)) == 0 && !(st.st_mode & S_IWUSR) &&
            changeMode(host, fd, st.st_mode | S_IWUSR) == 0) {
            error = setAttribute(host, fd, value);
            changeMode(host, fd, st.st_mode & 07777);
        }
    }
    if (isUnsupported(error)) return writeSide(host, fd, meta);
    return errorFromErrno(error);
}

void moveMeta(const fs::path& from, const fs::path& to) {
    const fs::path source = sideFolder(from);
    const fs::path target = source.empty() ? fs::path() : sideFolder(to);
    std::error_code ec;
    if (target.empty() || !fs::exists(source, ec)) return;
    fs::remove_all(target, ec);
    fs::create_directories(target.parent_path(), ec);
    fs::rename(source, target, ec);
}

void dropMeta(const fs::path& host) {
    std::error_code ec;
    if (const fs::path folder = sideFolder(host); !folder.empty()) fs::remove_all(folder, ec);
}

bool keepsMetaInSideStore(int fd, dev_t device) {
    if (g_sideStoreForced) return true;
    // A file system that took extended attributes once takes them for every file: asked once a device.
    static std::atomic<dev_t> s_withAttributes{0};
    static std::atomic<bool> s_known{false};
    if (s_known && s_withAttributes == device) return false;
    char value[64];
    const bool side = ::fgetxattr(fd, kMetaAttribute, value, sizeof value) < 0 && isUnsupported(errno);
    if (!side) {
        s_withAttributes = device;
        s_known = true;
    }
    return side;
}

DWORD attributesOf(const struct stat& st, const Meta& meta) {
    DWORD attributes = meta.attributes & kKeptAttributes;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY | (meta.attributes & FILE_ATTRIBUTE_READONLY);
    else if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

FILETIME lastWriteTimeOf(const struct stat& st) { return fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }
FILETIME lastAccessTimeOf(const struct stat& st) { return fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec); }

// Entries the layer did not create have no recorded creation time; their last write is the closest known.
FILETIME creationTimeOf(const struct stat& st, const Meta& meta) {
    return meta.creation ? toFileTime(meta.creation) : lastWriteTimeOf(st);
}

uint64_t fileTimeNow() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return toU64(fileTimeFromUnix(now.tv_sec, now.tv_nsec));
}

DWORD applyAttributes(const fs::path& host, int fd, const struct stat& st, DWORD attributes, uint64_t creation) {
    const bool folder = S_ISDIR(st.st_mode);
    Meta meta{attributes & (folder ? kSettableAttributes : kKeptAttributes), creation};
    if (DWORD error = writeMeta(host, fd, meta)) return error;
    if (folder) return ERROR_SUCCESS;
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return wanted == mode ? ERROR_SUCCESS : errorFromErrno(changeMode(host, fd, wanted));
}

}  // namespace plat::files

using namespace plat::files;

namespace {

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Resolves and stats a name for the attribute functions.
DWORD lookUp(LPCWSTR fileName, fs::path& host, struct stat& st) {
    if (!fileName) return ERROR_INVALID_PARAMETER;
    ResolvedPath resolved;
    if (DWORD error = resolvePath(plat::view(fileName), NameUse::Plain, resolved)) return error;
    const DWORD error = statEntry(resolved, st);
    host = std::move(resolved.host);
    return error;
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
    fs::path host;
    struct stat st;
    if (DWORD error = lookUp(fileName, host, st)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesOf(st, readMeta(host, -1, st));
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName) return GetFileAttributesW(nullptr);
    plat::wstring wide = plat::fromAnsi(fileName);
    return GetFileAttributesW(wide.c_str());
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    fs::path host;
    struct stat st;
    if (DWORD error = lookUp(fileName, host, st)) return fail(error);
    const Meta old = readMeta(host, -1, st);
    if (DWORD error = applyAttributes(host, -1, st, attributes, old.creation)) return fail(error);
    return TRUE;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    if (!fileName) return SetFileAttributesW(nullptr, attributes);
    plat::wstring wide = plat::fromAnsi(fileName);
    return SetFileAttributesW(wide.c_str(), attributes);
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) return fail(ERROR_INVALID_PARAMETER);
    fs::path host;
    struct stat st;
    if (DWORD error = lookUp(fileName, host, st)) return fail(error);
    const Meta meta = readMeta(host, -1, st);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = attributesOf(st, meta);
    data->ftCreationTime = creationTimeOf(st, meta);
    data->ftLastAccessTime = lastAccessTimeOf(st);
    data->ftLastWriteTime = lastWriteTimeOf(st);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

namespace plat {

bool FileStamp::operator==(const FileStamp& other) const {
    return volume == other.volume && file == other.file && bytes == other.bytes &&
           lastWrite.dwLowDateTime == other.lastWrite.dwLowDateTime &&
           lastWrite.dwHighDateTime == other.lastWrite.dwHighDateTime && changed == other.changed;
}

namespace {

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.volume = static_cast<ULONGLONG>(st.st_dev);
    stamp.file = static_cast<ULONGLONG>(st.st_ino);
    stamp.bytes = static_cast<ULONGLONG>(st.st_size);
    stamp.lastWrite = files::lastWriteTimeOf(st);
    stamp.changed = static_cast<ULONGLONG>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(st.st_ctim.tv_nsec);
    return stamp;
}

bool sameIn(const FileStamp& now, const FileStamp& then, StampParts parts) {
    if (parts == StampParts::FileAndSize)
        return now.volume == then.volume && now.file == then.file && now.bytes == then.bytes;
    return now == then;
}

}  // namespace

BOOL GetFileStamp(LPCWSTR fileName, FileStamp* stamp) {
    if (!fileName || !stamp) return fail(ERROR_INVALID_PARAMETER);
    files::ResolvedPath resolved;
    if (DWORD error = files::resolvePath(plat::view(fileName), files::NameUse::Plain, resolved)) return fail(error);
    struct stat st;
    if (resolved.seen == files::ResolvedPath::Seen::Entry) {
        st = resolved.st;
    } else if (resolved.seen == files::ResolvedPath::Seen::NoEntry) {
        return fail(ERROR_FILE_NOT_FOUND);
    } else if (::lstat(resolved.host.c_str(), &st) != 0) {
        return fail(errno == ENOENT ? files::missingError(resolved.host) : files::errorFromErrno(errno));
    }
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    *stamp = stampOf(st);
    return TRUE;
}

// The names as written reach the stamped file itself or something else, which is all that is told of it. Only a
// name spelt otherwise on the disk (or missing) takes the full look-up.
bool IsFileStampCurrent(LPCWSTR fileName, const FileStamp& stamp, StampParts parts) {
    fs::path host;
    if (!fileName || files::hostAsWritten(plat::view(fileName), host)) return false;
    struct stat st;
    if (::fstatat(AT_FDCWD, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return !S_ISDIR(st.st_mode) && sameIn(stampOf(st), stamp, parts);
    if (errno != ENOENT && errno != ENOTDIR) return false;
    FileStamp now;
    return GetFileStamp(fileName, &now) && sameIn(now, stamp, parts);
}

}  // namespace plat
