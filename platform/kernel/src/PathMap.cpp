// How the programs' paths reach host files: one root per path space, Windows name rules, case-insensitive
// matching, and no way out of the root. Also the desktop programs' current folder.
#include "plat/DevicePath.h"

#include "FileInternal.h"
#include "FolderNames.h"
#include "plat/CaseFold.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace plat::files {

namespace {

constexpr wstring_view kForbidden = u"<>:\"|?*";
constexpr wstring_view kWildcards = u"*?";
constexpr size_t kHostNameMax = 255;  // bytes of one host name

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t upperLetter(char16_t c) { return c >= u'a' ? static_cast<char16_t>(c - 0x20) : c; }

// NUL, control characters and unpaired surrogates cannot be part of any name.
bool hasBadCharacters(wstring_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        if (c < 0x20) return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

bool hasForbidden(wstring_view name, bool wildcardsAllowed) {
    for (char16_t c : name) {
        if (kForbidden.find(c) == wstring_view::npos) continue;
        if (wildcardsAllowed && kWildcards.find(c) != wstring_view::npos) continue;
        return true;
    }
    return false;
}

// Windows drops trailing dots and spaces from names ("a.txt. " is "a.txt").
wstring_view trimmed(wstring_view name) {
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
    return name;
}

// The desktop programs' current folder: a drive and the names below its root.
struct CurrentFolder {
    char16_t drive = u'C';
    std::vector<wstring> names;
};

struct CurrentFolderState {
    std::mutex lock;  // guards folder and known
    CurrentFolder folder;
    bool known = false;
};
CurrentFolderState& currentState() {
    static CurrentFolderState* state = new CurrentFolderState;
    return *state;
}

// A desktop program started in a host folder below the desktop root begins there (this is how a parent passes
// the current folder of a child it starts); any other program begins at "C:\".
std::optional<CurrentFolder> folderFromHost(const fs::path& host) {
    fs::path rel = host.lexically_normal().lexically_relative(desktopRoot());
    if (rel.empty() || rel == ".") return std::nullopt;
    CurrentFolder folder;
    bool first = true;
    for (const auto& part : rel) {
        wstring name = fromUtf8(part.string());
        if (first) {
            if (name.size() != 1 || !isAsciiLetter(name[0])) return std::nullopt;
            folder.drive = upperLetter(name[0]);
            first = false;
        } else if (!name.empty() && name != u".") {
            folder.names.push_back(std::move(name));
        }
    }
    return folder;
}

CurrentFolder currentFolder() {
    auto& state = currentState();
    std::lock_guard<std::mutex> g(state.lock);
    if (!state.known) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (auto folder = ec ? std::nullopt : folderFromHost(cwd)) state.folder = *folder;
        state.known = true;
    }
    return state.folder;
}

void setCurrentFolder(CurrentFolder folder) {
    auto& state = currentState();
    std::lock_guard<std::mutex> g(state.lock);
    state.folder = std::move(folder);
    state.known = true;
}

// The host folder of a drive letter; "C" is the system drive and always exists.
fs::path driveFolder(char16_t letter) {
    fs::path root = desktopRoot();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        auto name = entry.path().filename().string();
        if (name.size() == 1 && upperLetter(static_cast<char16_t>(name[0])) == letter) return entry.path();
    }
    fs::path folder = root / std::string(1, static_cast<char>(letter));
    if (letter == u'C') fs::create_directories(folder, ec);
    return folder;
}

struct Parsed {
    std::vector<wstring> names;
    char16_t drive = 0;  // desktop only
    wstring pattern;
};

// Splits the part after any root or drive into names, applying ".", ".." (held at the root) and trimming.
DWORD parseNames(wstring_view rest, NameUse use, Parsed& parsed) {
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        wstring_view component = rest.substr(start, end - start);
        const bool last = end >= rest.size();
        start = end + 1;
        if (component.empty() || component == u".") continue;
        if (component == u"..") {
            if (!parsed.names.empty()) parsed.names.pop_back();
            continue;
        }
        if (last && use == NameUse::Search) {
            if (hasForbidden(component, true)) return ERROR_INVALID_NAME;
            parsed.pattern = wstring(component);
            continue;
        }
        if (hasForbidden(component, false)) return ERROR_INVALID_NAME;
        wstring_view name = trimmed(component);
        if (!name.empty()) parsed.names.emplace_back(name);
    }
    return ERROR_SUCCESS;
}

DWORD parse(wstring_view path, NameUse use, Parsed& parsed) {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (hasBadCharacters(path)) return ERROR_INVALID_NAME;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // "\\?\..." and "\\.\..." name the NT object space; anything else is a network share.
        const bool objectSpace = path.size() >= 3 && (path[2] == u'?' || path[2] == u'.') &&
                                 (path.size() == 3 || isSeparator(path[3]));
        return objectSpace ? ERROR_INVALID_NAME : ERROR_BAD_NETPATH;
    }
    if (pathSpace() == PathSpace::Device) return parseNames(path, use, parsed);

    CurrentFolder current = currentFolder();
    wstring_view rest = path;
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == u':') {
        parsed.drive = upperLetter(path[0]);
        rest = path.substr(2);
        if ((rest.empty() || !isSeparator(rest[0])) && parsed.drive == current.drive) parsed.names = current.names;
    } else {
        parsed.drive = current.drive;
        if (!isSeparator(path[0])) parsed.names = current.names;
    }
    return parseNames(rest, use, parsed);
}

DWORD checkLengths(const Parsed& parsed) {
    size_t total = pathSpace() == PathSpace::Device ? 1 : 3;  // "\" or "C:\"
    for (const auto& name : parsed.names) {
        total += name.size() + 1;
        if (toUtf8(name).size() > kHostNameMax) return ERROR_FILENAME_EXCED_RANGE;
    }
    total += parsed.pattern.size();
    return total >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

// The host name in folder that matches name: the exact spelling if it exists, else the first match in sorted
// order ignoring case. Empty when none exists.
std::string matchEntry(const fs::path& folder, wstring_view name, bool& isLink) {
    std::string exact = toUtf8(name);
    struct stat st;
    if (::lstat((folder / exact).c_str(), &st) == 0) {
        isLink = S_ISLNK(st.st_mode);
        return exact;
    }
    std::string best = findEntryIgnoringCase(folder, name);
    if (!best.empty() && ::lstat((folder / best).c_str(), &st) == 0) isLink = S_ISLNK(st.st_mode);
    return best;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

fs::path layerFolder(const fs::path& spaceRoot) { return spaceRoot / ".plat"; }

// A symbolic link below the root must lead to a place below the root, and not into the layer's own folder.
DWORD checkLinks(const fs::path& host, const fs::path& root, const fs::path& spaceRoot) {
    std::error_code ec;
    for (fs::path prefix = host; !prefix.empty() && prefix != root; prefix = prefix.parent_path()) {
        if (fs::is_symlink(fs::symlink_status(prefix, ec)) && !fs::exists(prefix, ec)) return ERROR_ACCESS_DENIED;
        if (prefix == prefix.parent_path()) break;
    }
    fs::path real = fs::weakly_canonical(host, ec);
    if (ec) return ERROR_ACCESS_DENIED;
    fs::path realRoot = fs::weakly_canonical(root, ec);
    if (real != realRoot && !isWithin(real, realRoot)) return ERROR_ACCESS_DENIED;
    fs::path hidden = fs::weakly_canonical(layerFolder(spaceRoot), ec);
    if (real == hidden || isWithin(real, hidden)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The folder opened (O_PATH) when the kernel reaches it with no link anywhere on the way: one look-up instead
// of one per name. -1 otherwise.
int openWithoutLinks(const fs::path& folder) {
    // openat2 came with Linux 5.6, and older container sandboxes refuse it with EPERM: then the walk serves alone.
    static std::atomic<bool> kernelHasIt{true};
    if (!kernelHasIt.load(std::memory_order_relaxed)) return -1;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelHasIt.store(false, std::memory_order_relaxed);
    return fd;
}

// The host name in the folder that matchEntry gives, looked up in the open folder, with what was seen of the
// entry; false when it is a link.
bool matchInFolder(int folderFd, const fs::path& folder, wstring_view name, std::string& hostName,
                   ResolvedPath& out) {
    hostName = toUtf8(name);
    if (::fstatat(folderFd, hostName.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) == 0) {
        out.seen = ResolvedPath::Seen::Entry;
        return !S_ISLNK(out.st.st_mode);
    }
    struct stat folderStat;
    if (errno != ENOENT || ::fstat(folderFd, &folderStat) != 0) return false;
    std::string other = findEntryIgnoringCase(folder, folderStat, name);
    if (other.empty()) {
        out.seen = ResolvedPath::Seen::NoEntry;
        return true;
    }
    hostName = std::move(other);
    if (::fstatat(folderFd, hostName.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    out.seen = ResolvedPath::Seen::Entry;
    return !S_ISLNK(out.st.st_mode);
}

// The common case of the walk in resolvePath: the folders exist as written and none is a link, so each of their
// names would match itself; only the last name needs matching. False leaves the case to the walk.
bool resolvedAsWritten(const fs::path& root, const std::vector<wstring>& names, ResolvedPath& out) {
    if (names.empty()) return false;
    fs::path folder = root;
    for (size_t i = 0; i + 1 < names.size(); ++i) folder /= toUtf8(names[i]);
    const int folderFd = openWithoutLinks(folder);
    if (folderFd < 0) return false;
    std::string last;
    const bool linkFree = matchInFolder(folderFd, folder, names.back(), last, out);
    ::close(folderFd);
    if (!linkFree) {
        out.seen = ResolvedPath::Seen::Nothing;
        return false;
    }
    out.host = folder / last;
    return true;
}

// Name by name from the root: the host name that matches each, as written below the first that is missing. A link
// on the way must stay below the root.
DWORD walkNames(const fs::path& root, const fs::path& spaceRoot, const std::vector<wstring>& names, fs::path& host) {
    host = root;
    bool existing = true;
    bool sawLink = false;
    for (const auto& name : names) {
        std::string hostName;
        if (existing) {
            bool isLink = false;
            hostName = matchEntry(host, name, isLink);
            sawLink |= isLink;
            existing = !hostName.empty();
        }
        host /= existing ? hostName : toUtf8(name);
    }
    return sawLink ? checkLinks(host, root, spaceRoot) : ERROR_SUCCESS;
}

}  // namespace

bool isPortableName(wstring_view name) {
    if (name.empty() || hasBadCharacters(name) || hasForbidden(name, false)) return false;
    if (std::any_of(name.begin(), name.end(), isSeparator)) return false;
    return trimmed(name).size() == name.size();
}

namespace {

// The checks every look-up makes before it looks at the disk, and the root its names start from.
DWORD parseRooted(wstring_view path, NameUse use, Parsed& parsed, fs::path& spaceRoot, fs::path& root) {
    if (DWORD error = parse(path, use, parsed)) return error;
    if (DWORD error = checkLengths(parsed)) return error;
    const bool device = pathSpace() == PathSpace::Device;
    spaceRoot = device ? deviceRoot() : desktopRoot();
    root = device ? spaceRoot : driveFolder(parsed.drive);
    if (device && !parsed.names.empty() && sameFolded(parsed.names.front(), u".plat")) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD hostAsWritten(wstring_view path, fs::path& host) {
    Parsed parsed;
    fs::path spaceRoot;
    if (DWORD error = parseRooted(path, NameUse::Plain, parsed, spaceRoot, host)) return error;
    for (const wstring& name : parsed.names) host /= toUtf8(name);
    return ERROR_SUCCESS;
}

DWORD resolvePath(wstring_view path, NameUse use, ResolvedPath& out) {
    out = ResolvedPath{};
    Parsed parsed;
    fs::path root;
    if (DWORD error = parseRooted(path, use, parsed, out.spaceRoot, root)) return error;

    if (!resolvedAsWritten(root, parsed.names, out)) {
        if (DWORD error = walkNames(root, out.spaceRoot, parsed.names, out.host)) return error;
    }
    out.isRoot = parsed.names.empty();
    out.callerName = parsed.names.empty() ? wstring() : parsed.names.back();
    out.pattern = std::move(parsed.pattern);
    return ERROR_SUCCESS;
}

DWORD errorFromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY: return ERROR_BUSY;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        default: return ERROR_GEN_FAILURE;
    }
}

DWORD missingError(const fs::path& host) {
    struct stat st;
    bool folderExists = ::stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD statEntry(const fs::path& host, struct stat& st) {
    if (::stat(host.c_str(), &st) == 0) return ERROR_SUCCESS;
    return errno == ENOENT ? missingError(host) : errorFromErrno(errno);
}

DWORD statEntry(const ResolvedPath& resolved, struct stat& st) {
    switch (resolved.seen) {
        case ResolvedPath::Seen::Entry: st = resolved.st; return ERROR_SUCCESS;
        case ResolvedPath::Seen::NoEntry: return ERROR_FILE_NOT_FOUND;
        case ResolvedPath::Seen::Nothing: break;
    }
    return statEntry(resolved.host, st);
}

}  // namespace plat::files

namespace plat {

DWORD mapPath(wstring_view windowsPath, fs::path& hostPath) {
    files::ResolvedPath resolved;
    DWORD error = files::resolvePath(windowsPath, files::NameUse::Plain, resolved);
    if (error == ERROR_SUCCESS) hostPath = std::move(resolved.host);
    return error;
}

wstring toDevicePath(const fs::path& hostPath) {
    std::error_code ec;
    fs::path host = hostPath.is_absolute() ? hostPath : fs::current_path(ec) / hostPath;
    host = host.lexically_normal();
    if (!host.empty() && !host.has_filename()) host = host.parent_path();
    auto relativeTo = [&](const fs::path& root) -> std::optional<fs::path> {
        for (const fs::path& candidate : {host, fs::weakly_canonical(host, ec)}) {
            if (candidate == root) return fs::path();
            if (files::isWithin(candidate, root)) return candidate.lexically_relative(root);
        }
        return std::nullopt;
    };
    auto join = [](wstring text, const fs::path& rel) {
        for (const auto& part : rel) {
            if (part == "." || part.empty()) continue;
            if (text.back() != u'\\') text += u'\\';
            text += fromUtf8(part.string());
        }
        return text;
    };
    if (auto rel = relativeTo(deviceRoot())) return join(u"\\", *rel);
    if (auto rel = relativeTo(desktopRoot()); rel && !rel->empty()) {
        wstring drive = fromUtf8(rel->begin()->string());
        if (drive.size() == 1 && files::isAsciiLetter(drive[0]))
            return join(wstring(1, plat::upperCase(drive[0])) + u":\\", rel->lexically_relative(*rel->begin()));
    }
    return {};
}

}  // namespace plat

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    plat::wstring text = u"\\";
    if (plat::pathSpace() == plat::PathSpace::Desktop) {
        auto folder = plat::files::currentFolder();
        text = plat::wstring(1, folder.drive) + u":\\";
        for (size_t i = 0; i < folder.names.size(); ++i) text += (i ? u"\\" : u"") + folder.names[i];
    }
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    if (plat::pathSpace() == plat::PathSpace::Device) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::files::ResolvedPath resolved;
    DWORD error = plat::files::resolvePath(plat::view(pathName), plat::files::NameUse::Plain, resolved);
    struct stat st;
    if (!error) error = plat::files::statEntry(resolved, st);
    if (!error && !S_ISDIR(st.st_mode)) error = ERROR_DIRECTORY;
    auto folder = error ? std::nullopt : plat::files::folderFromHost(resolved.host);
    if (!error && !folder) error = ERROR_PATH_NOT_FOUND;
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    plat::files::setCurrentFolder(std::move(*folder));
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    if (!pathName) return SetCurrentDirectoryW(nullptr);
    plat::wstring wide = plat::fromAnsi(pathName);
    return SetCurrentDirectoryW(wide.c_str());
}
