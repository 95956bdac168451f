// Placing, checking and removing an install's files through descriptors of link-free folders (openat and friends,
// never a path that the kernel would resolve through a link).
#include "PlacedFiles.h"

#include "Digest.h"
#include "SetupLibraries.h"

#include "plat/CaseFold.h"
#include "plat/Errors.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cabinstall {
namespace {

constexpr char kPartStart[] = ".cabinstall-";  // how the name of every part begins

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    // Closes now, for the error a close can report (a write the file system took back).
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

// The folder of a device path, opened without links (or held open by folders), and the entry's name in it,
// spelled as the path has it.
struct Entry {
    Entry(std::u16string_view path, OpenFolders* folders) : name(plat::toUtf8(NameOf(path))) {
        const bool plain = !name.empty() && name != "." && name != "..";
        if (!plain) error = ERROR_INVALID_NAME;
        else if (folders) error = folders->open(FolderOf(path), folder);
        else error = plat::LinkFreeFolder::open(FolderOf(path), owned);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    plat::LinkFreeFolder owned;
    const plat::LinkFreeFolder* folder = &owned;
    std::string name;
    DWORD error = ERROR_SUCCESS;
};

// A folder on the way that is a file now is told apart from a link.
std::string WhyUnreachable(DWORD error, std::u16string_view path) {
    if (error == ERROR_SUCCESS) return "it cannot be read";
    if (error != ERROR_ACCESS_DENIED) return "its folder cannot be opened";
    const std::string found = WhyFolderIsUnreachable(std::u16string(FolderOf(path)));
    return found.ends_with(" is no folder") ? found : "it is reached through a link";
}

// Reads in to its end, writing each block to out when out is given, and marks what went through. errno tells
// why it stopped early. knownSize, when in is a plain file of that size: a short read that reaches it is its end.
std::optional<FileMark> Transfer(int in, int out, std::optional<uint64_t> knownSize = std::nullopt) {
    Sha256 digest;
    FileMark mark;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        for (ssize_t done = 0; out >= 0 && done < got;) {
            const ssize_t put = ::write(out, block + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return std::nullopt;
            }
            done += put;
        }
        digest.add(block, size_t(got));
        mark.size += uint64_t(got);
        if (knownSize && mark.size == *knownSize && size_t(got) < sizeof block) break;
    }
    mark.digest = digest.hex();
    return mark;
}

// The entry opened to be read, its access time left as it is where the file's owner may ask that (the open is
// refused with EPERM for another's file otherwise): reading it to compare it is no use of it.
int OpenToRead(const Entry& entry) {
    constexpr int kRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int file = ::openat(entry.folder->fd(), entry.name.c_str(), kRead | O_NOATIME);
    return file >= 0 || errno != EPERM ? file : ::openat(entry.folder->fd(), entry.name.c_str(), kRead);
}

// The entry's state; for a plain file with mark, its mark, read through opened, which then holds the file open
// (st its fstat) for a caller that goes on with it. listedAsFile: its folder's listing showed a plain file there,
// so that it is opened without a look first (what the open finds is judged all the same).
EntryState StateIn(const Entry& entry, FileMark* mark, Descriptor* opened = nullptr, struct stat* st = nullptr,
                   bool listedAsFile = false) {
    if (entry.error) return entry.error == ERROR_PATH_NOT_FOUND ? EntryState::Missing : EntryState::Unreachable;
    struct stat own {};
    if (!st) st = &own;
    if (!listedAsFile || !mark) {
        if (::fstatat(entry.folder->fd(), entry.name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? EntryState::Missing : EntryState::Unreachable;
        if (!S_ISREG(st->st_mode)) return EntryState::Other;
        if (!mark) return EntryState::File;
    }
    Descriptor file(OpenToRead(entry));
    if (file.get() < 0 && listedAsFile && errno == ENOENT) return EntryState::Missing;
    if (file.get() < 0 && listedAsFile && errno == ELOOP) return EntryState::Other;
    // The descriptor's own state: the entry may have been replaced between the look and the open.
    if (file.get() < 0 || ::fstat(file.get(), st) != 0) return EntryState::Unreachable;
    if (!S_ISREG(st->st_mode)) return listedAsFile ? EntryState::Other : EntryState::Unreachable;
    const auto read = Transfer(file.get(), -1, uint64_t(st->st_size));
    if (!read) return EntryState::Unreachable;
    *mark = *read;
    if (opened) *opened = std::move(file);
    return EntryState::File;
}

bool IsReadOnly(const Entry& entry) {
    struct stat st {};
    return ::fstatat(entry.folder->fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           !(st.st_mode & S_IWUSR);
}

// The part, created anew: a part already there is what an install of this very entry left when it was stopped.
int CreatePart(const Entry& entry, const std::string& temporary, mode_t mode) {
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int created = ::openat(entry.folder->fd(), temporary.c_str(), kCreate, mode);
    if (created < 0 && errno == EEXIST && ::unlinkat(entry.folder->fd(), temporary.c_str(), 0) == 0)
        created = ::openat(entry.folder->fd(), temporary.c_str(), kCreate, mode);
    return created;
}

// The process's file mode mask, read without changing it (umask() would, for every thread, for a moment); all
// bits when it cannot be read, so that each mode is set again.
mode_t ModeMask() {
    static const mode_t mask = [] {
        FILE* status = std::fopen("/proc/self/status", "re");
        unsigned read = 0777;
        for (char line[256]; status && std::fgets(line, sizeof line, status);)
            if (std::sscanf(line, "Umask: %o", &read) == 1) break;
        if (status) std::fclose(status);
        return mode_t(read);
    }();
    return mask;
}

// A part created with mode has it unless the mask took bits off.
bool SetMode(int file, mode_t mode) { return !(mode & ModeMask()) || ::fchmod(file, mode) == 0; }

mode_t ModeFor(bool runnable) { return runnable ? 0755 : 0644; }

bool WriteAll(int out, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(out, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(size_t(put));
    }
    return true;
}

// The copy under a temporary name beside the entry; removed again when anything fails.
std::optional<FileMark> WriteTemporary(const Entry& entry, const std::string& temporary, int source, bool runnable,
                                       std::string& fault) {
    Descriptor out(CreatePart(entry, temporary, 0600));
    if (out.get() < 0) {
        fault = std::strerror(errno);
        return std::nullopt;
    }
    auto mark = Transfer(source, out.get());
    if (!mark || ::fchmod(out.get(), ModeFor(runnable)) != 0 || !out.close()) {
        fault = std::strerror(errno);
        ::unlinkat(entry.folder->fd(), temporary.c_str(), 0);
        return std::nullopt;
    }
    return mark;
}

// The bytes written as a file without a name in the entry's folder, given the entry's name once whole and only
// while nothing has it: a stop at any moment leaves nothing. False, errno saying why, when the file system makes no
// such file (or its name cannot be given here); the file is gone again then.
bool LinkUnnamed(const Entry& entry, std::string_view bytes, mode_t mode) {
    Descriptor out(::openat(entry.folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (out.get() < 0 || !WriteAll(out.get(), bytes) || !SetMode(out.get(), mode)) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(out.get());
    return ::linkat(AT_FDCWD, self.c_str(), entry.folder->fd(), entry.name.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
           out.close();
}

// The processes other than this one that hold the entry open, as "NAME (process N)"; "a program" when none can be
// seen (another user's).
std::string HoldersOf(const Entry& entry) {
    struct stat wanted {};
    std::string holders;
    DIR* processes = ::opendir("/proc");
    if (::fstatat(entry.folder->fd(), entry.name.c_str(), &wanted, AT_SYMLINK_NOFOLLOW) != 0 || !processes) {
        if (processes) ::closedir(processes);
        return "a program";
    }
    const std::string self = std::to_string(::getpid());
    while (const dirent* process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* opened = ::opendir(fds.c_str());
        bool holds = false;
        while (const dirent* fd = opened && !holds ? ::readdir(opened) : nullptr) {
            struct stat st {};
            holds = fd->d_name[0] != '.' && ::stat((fds + "/" + fd->d_name).c_str(), &st) == 0 &&
                    st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino;
        }
        if (opened) ::closedir(opened);
        if (!holds) continue;
        std::string name;
        if (FILE* comm = std::fopen(("/proc/" + pid + "/comm").c_str(), "re")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, comm)) name.assign(line, std::strcspn(line, "\n"));
            std::fclose(comm);
        }
        holders += (holders.empty() ? "" : ", ") + (name.empty() ? "a program" : name) + " (process " + pid + ")";
    }
    ::closedir(processes);
    return holders.empty() ? "a program" : holders;
}

// The part takes the entry's name: over the file there with replace (not while an open of it denies its delete:
// false, EBUSY), otherwise only while nothing is (false, EEXIST, when something is).
bool TakeName(const plat::LinkFreeFolder& at, const std::string& part, const std::string& name, bool replace) {
    const int folder = at.fd();
    if (replace) {
        const DWORD error = at.renameOver(part, name);
        if (error == ERROR_SHARING_VIOLATION) errno = EBUSY;
        return error == ERROR_SUCCESS;
    }
    if (::renameat2(folder, part.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a second name only where none is, then the part's goes.
    if (::linkat(folder, part.c_str(), folder, name.c_str(), 0) != 0) return false;
    ::unlinkat(folder, part.c_str(), 0);
    return true;
}

// The unpacked source moved in (or, with keep, linked in) as the temporary name, when it is on the entry's file
// system and still the file sourceMark describes (its size checked, its bytes not read again); none otherwise,
// with the source where it was.
std::optional<FileMark> MoveTemporary(const Entry& entry, const std::string& temporary,
                                      const std::filesystem::path& source, bool runnable, const FileMark& sourceMark,
                                      bool keep) {
    const int folder = entry.folder->fd();
    const auto take = [&] {
        return keep ? ::linkat(AT_FDCWD, source.c_str(), folder, temporary.c_str(), 0)
                    : ::renameat(AT_FDCWD, source.c_str(), folder, temporary.c_str());
    };
    int taken = take();
    // A part already there is what an install of this very entry left when it was stopped.
    if (taken != 0 && errno == EEXIST && ::unlinkat(folder, temporary.c_str(), 0) == 0) taken = take();
    if (taken != 0) return std::nullopt;
    const Descriptor file(::openat(folder, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) != sourceMark.size || ::fchmod(file.get(), runnable ? 0755 : 0644) != 0) {
        if (keep || ::renameat(folder, temporary.c_str(), AT_FDCWD, source.c_str()) != 0)
            ::unlinkat(folder, temporary.c_str(), 0);
        return std::nullopt;
    }
    return sourceMark;
}

// The entry of the folder spelled as the folder has it, matched without regard to case (the exact spelling first).
std::optional<std::string> SpellingIn(int folder, const std::string& wanted) {
    struct stat st {};
    if (::fstatat(folder, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (plat::sameFolded(plat::fromUtf8(entry->d_name), plat::fromUtf8(wanted))) {
            found = entry->d_name;
            break;
        }
    ::closedir(dir);
    return found;
}

// Why the part could not take the entry's name, errno saying it.
std::string WhyNotTaken(const Entry& entry) {
    if (errno == EBUSY) return HeldOpen(HoldersOf(entry), true);
    return errno == EEXIST ? "something else was put in its place meanwhile" : std::strerror(errno);
}

}  // namespace

std::string HeldOpen(const std::string& holders, bool installing) {
    return "it is open in " + holders + ", which keeps it from being " +
           (installing ? "replaced: close it there, then install again" : "deleted: close it there, then remove again");
}

std::string PartName(const std::string& name) {
    return kPartStart + Sha256Of(name.data(), name.size()).substr(0, 16);
}

std::string WhyFolderIsUnreachable(const std::u16string& folder) {
    plat::LinkFreeFolder at;
    if (plat::LinkFreeFolder::open(u"\\", at) != ERROR_SUCCESS) return "the device cannot be opened";
    std::u16string reached;
    for (size_t start = 0; start < folder.size();) {
        size_t end = folder.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = folder.size();
        const std::u16string name = folder.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == u".") continue;
        reached += u"\\" + name;
        const auto spelling = SpellingIn(at.fd(), plat::toUtf8(name));
        if (!spelling) return {};
        struct stat st {};
        if (::fstatat(at.fd(), spelling->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (S_ISLNK(st.st_mode)) return plat::toUtf8(reached) + " is a link";
        if (!S_ISDIR(st.st_mode)) return plat::toUtf8(reached) + " is no folder";
        plat::LinkFreeFolder next;
        if (plat::LinkFreeFolder::open(reached, next) != ERROR_SUCCESS) return {};
        at = std::move(next);
    }
    return {};
}

DWORD OpenFolders::open(std::u16string_view folder, const plat::LinkFreeFolder*& out) {
    if (m_last && folder == m_lastAsked) {
        out = m_last;
        return ERROR_SUCCESS;
    }
    std::u16string key = plat::foldCase(folder);
    if (const auto held = m_held.find(key); held != m_held.end()) {
        out = &held->second;
    } else {
        plat::LinkFreeFolder opened;
        if (const DWORD error = plat::LinkFreeFolder::open(folder, opened)) return error;
        if (m_held.size() >= kMostHeld) m_held.clear();
        out = &m_held.emplace(std::move(key), std::move(opened)).first->second;
    }
    m_lastAsked = folder;
    m_last = out;
    return ERROR_SUCCESS;
}

EntryState StateOf(const std::u16string& path, FileMark* mark, OpenFolders* folders) {
    const Entry entry(path, folders);
    return StateIn(entry, mark);
}

std::optional<FileMark> MarkOf(const std::filesystem::path& source) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return in.get() >= 0 ? Transfer(in.get(), -1) : std::nullopt;
}

std::optional<FileMark> PlaceFile(const std::u16string& path, const std::filesystem::path& source, bool runnable,
                                  std::string& fault, OpenFolders* folders, const FileMark* sourceMark,
                                  bool keepSource, bool replace) {
    const Entry entry(path, folders);
    if (entry.error) {
        fault = WhyUnreachable(entry.error, path);
        return std::nullopt;
    }
    const std::string temporary = PartName(entry.name);
    auto mark =
        sourceMark ? MoveTemporary(entry, temporary, source, runnable, *sourceMark, keepSource) : std::nullopt;
    if (!mark) {
        const Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            fault = std::strerror(errno);
            return std::nullopt;
        }
        mark = WriteTemporary(entry, temporary, in.get(), runnable, fault);
    }
    // The rename replaces the entry there (a link among them) and never writes where it points.
    if (mark && !TakeName(*entry.folder, temporary, entry.name, replace)) {
        fault = WhyNotTaken(entry);
        ::unlinkat(entry.folder->fd(), temporary.c_str(), 0);
        return std::nullopt;
    }
    return mark;
}

bool PlaceBytes(const std::u16string& path, std::string_view bytes, bool runnable, bool replace, std::string& fault,
                OpenFolders* folders) {
    const Entry entry(path, folders);
    if (entry.error) {
        fault = WhyUnreachable(entry.error, path);
        return false;
    }
    if (!replace) {
        errno = 0;
        if (LinkUnnamed(entry, bytes, ModeFor(runnable))) return true;
        if (errno == EEXIST || errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO) {
            fault = errno == EEXIST ? "something else was put in its place meanwhile" : std::strerror(errno);
            return false;
        }
    }
    const std::string temporary = PartName(entry.name);
    Descriptor out(CreatePart(entry, temporary, ModeFor(runnable)));
    bool placed = out.get() >= 0 && WriteAll(out.get(), bytes) && SetMode(out.get(), ModeFor(runnable)) && out.close();
    placed = placed && TakeName(*entry.folder, temporary, entry.name, replace);
    if (!placed) {
        fault = WhyNotTaken(entry);
        ::unlinkat(entry.folder->fd(), temporary.c_str(), 0);
    }
    return placed;
}

const FolderEntries::Listing* FolderEntries::of(std::u16string_view folder, int opened) {
    if (m_last && folder == m_lastAsked) return m_last;
    const Listing* listing = listingOf(plat::foldCase(folder), opened);
    if (listing) {
        m_lastAsked = folder;
        m_last = listing;
    }
    return listing;
}

const FolderEntries::Listing* FolderEntries::listingOf(const std::u16string& key, int opened) {
    if (const auto known = m_listings.find(key); known != m_listings.end()) return &known->second;
    Listing& listing = m_listings[key];
    const int listed = ::fcntl(opened, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        m_listings.erase(key);
        return nullptr;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(kPartStart)) listing.parts.emplace(name);
        else if (entry->d_type == DT_REG) listing.files.emplace(name);
    }
    ::closedir(dir);
    return &listing;
}

bool RemovePlacedFile(const std::u16string& path, const FileMark& mark, std::string& why, OpenFolders* folders,
                      FolderEntries* entries, const FileMark* other) {
    const Entry entry(path, folders);
    const FolderEntries::Listing* listing =
        entries && !entry.error ? entries->of(FolderOf(path), entry.folder->fd()) : nullptr;
    // Whatever becomes of the entry, a part of it that a stopped install left goes.
    if (!entry.error && (!listing || !listing->parts.empty())) {
        const std::string part = PartName(entry.name);
        if (!listing || listing->parts.count(part)) ::unlinkat(entry.folder->fd(), part.c_str(), 0);
    }
    FileMark current;
    Descriptor opened(-1);
    struct stat st {};
    switch (StateIn(entry, &current, &opened, &st, listing && listing->files.count(entry.name))) {
        case EntryState::Missing: why.clear(); return false;
        case EntryState::Unreachable: why = WhyUnreachable(entry.error, path); return false;
        case EntryState::Other: why = "it is no longer a plain file"; return false;
        case EntryState::File: break;
    }
    // A file without a known mark is the one the record names: the install that placed it stopped before its mark
    // went on record, and nothing else could have been at its place (the install takes only a free one).
    if (!mark.digest.empty() && current != mark && !(other && current == *other)) {
        why = kChangedAfterInstall;
        return false;
    }
    // Deleted as DeleteFile deletes, through the open that read it, or left for the reason it refuses.
    switch (entry.folder->deleteOpenedFile(entry.name, opened.get(), st)) {
        case ERROR_SUCCESS: return true;
        case ERROR_FILE_NOT_FOUND: why.clear(); return false;
        case ERROR_SHARING_VIOLATION: why = HeldOpen(HoldersOf(entry), false); return false;
        case ERROR_ACCESS_DENIED: why = IsReadOnly(entry) ? kReadOnly : "its folder does not let it be deleted"; return false;
        default: why = "it could not be deleted"; return false;
    }
}

bool RemoveEmptyFolder(const std::u16string& path, std::string& why, OpenFolders* folders) {
    const Entry entry(path, folders);
    why.clear();
    if (entry.error) {
        if (entry.error != ERROR_PATH_NOT_FOUND) why = WhyUnreachable(entry.error, path);
        return false;
    }
    if (::unlinkat(entry.folder->fd(), entry.name.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno == ENOTEMPTY || errno == EEXIST) why = kNotEmpty;
    else if (errno == ENOTDIR) why = "it is no longer a folder";
    else if (errno != ENOENT) why = std::strerror(errno);
    return false;
}

}  // namespace cabinstall
