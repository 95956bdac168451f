// What the file sources share: reading program paths, errno to Win32 errors, the side data Linux lacks, and the
// marks that enforce share modes between opens of one file, in this process and in others.
#pragma once

#include "plat/Files.h"
#include "plat/Text.h"

#include <filesystem>
#include <sys/stat.h>

namespace plat::files {

// A name a Windows program could have created: no separators, control characters or <>:"|?*.
bool isPortableName(wstring_view name);

enum class NameUse {
    Plain,   // every component is a name
    Search,  // the last component is a search pattern and may hold * and ?
};

struct ResolvedPath {
    std::filesystem::path host;       // the entry (Plain) or the folder to search (Search)
    std::filesystem::path spaceRoot;  // deviceRoot() or desktopRoot(): where the side data lives
    wstring callerName;               // the last component as written (trimmed); empty for a root
    wstring pattern;                  // Search only: the last component, untouched
    bool isRoot = false;              // names "\" or a drive's root
    // What the look-up learnt of the entry on its way, so that the caller need not stat() it again.
    enum class Seen { Nothing, Entry, NoEntry };  // NoEntry: its folder exists, the entry does not
    Seen seen = Seen::Nothing;
    struct stat st {};  // when seen is Entry
};
// ERROR_SUCCESS or the error a program gets for this name (see plat::mapPath).
DWORD resolvePath(wstring_view path, NameUse use, ResolvedPath& out);

// The host path of a name as written, every name taken as it is spelt and nothing looked at on the disk: what
// resolvePath gives when the names exist as written and no link lies on the way.
DWORD hostAsWritten(wstring_view path, std::filesystem::path& host);

// The Win32 error for a failed system call.
DWORD errorFromErrno(int error);
// ERROR_FILE_NOT_FOUND when the entry's folder exists, else ERROR_PATH_NOT_FOUND.
DWORD missingError(const std::filesystem::path& host);
// stat() that reports the Win32 error of a failure.
DWORD statEntry(const std::filesystem::path& host, struct stat& st);
// The same for an entry just resolved, answered from what the look-up saw where it could.
DWORD statEntry(const ResolvedPath& resolved, struct stat& st);

// Attributes and creation time kept by the layer (user.* extended attribute, or a side store in the root's
// ".plat" folder where the file system has no extended attributes).
struct Meta {
    DWORD attributes = 0;  // hidden, system, archive, temporary; read-only too for folders
    uint64_t creation = 0;  // FILETIME value; 0 when the layer has not recorded one
};
// fd may be -1; when given it is used in place of the path for the extended attribute.
Meta readMeta(const std::filesystem::path& host, int fd, const struct stat& st);
DWORD writeMeta(const std::filesystem::path& host, int fd, const Meta& meta);
// Only the side store needs these: extended attributes travel and vanish with their inode.
void moveMeta(const std::filesystem::path& from, const std::filesystem::path& to);
void dropMeta(const std::filesystem::path& host);
// Whether the entry open at fd keeps its record in the side store, the only case where dropMeta has work.
bool keepsMetaInSideStore(int fd, dev_t device);
// Tests run the store-dependent cases against both stores.
void forceSideStore(bool on);

// The error a test's file fault (plat/FileFaults.h) gives this call (a FileCallKind) on host, or ERROR_SUCCESS.
DWORD fileCallFault(unsigned kind, const std::filesystem::path& host);

// The Win32 view of an entry.
DWORD attributesOf(const struct stat& st, const Meta& meta);
FILETIME creationTimeOf(const struct stat& st, const Meta& meta);
FILETIME lastWriteTimeOf(const struct stat& st);
FILETIME lastAccessTimeOf(const struct stat& st);
// Read-only is the owner's write bit for files; folders keep it in Meta (a folder without write bits
// could not take new entries on Linux, unlike on Windows).
DWORD applyAttributes(const std::filesystem::path& host, int fd, const struct stat& st, DWORD attributes,
                      uint64_t creation);
uint64_t fileTimeNow();

// Share modes. Each open marks its access and what it denies with OFD read locks far beyond any data; a new open
// checks the marks of the other opens under an exclusive flock gate. The kernel drops both when the file
// description closes, so a crashed process leaves nothing locked.
constexpr DWORD kDeleteAccess = 0x00010000u;
struct ShareRequest {
    bool read = false;
    bool write = false;
    bool remove = false;
    DWORD shareMode = 0;
};

class ShareGate {
public:
    explicit ShareGate(int fd);
    ~ShareGate();
    ShareGate(const ShareGate&) = delete;
    ShareGate& operator=(const ShareGate&) = delete;

private:
    int m_fd;
};

// The gate on fd, taken and left for fd's close to open again: for a descriptor of the caller's own that is closed
// right after, one system call fewer than a ShareGate.
void takeShareGateUntilClose(int fd);

// Under a ShareGate on fd: ERROR_SHARING_VIOLATION when the request conflicts with an open elsewhere; otherwise
// fd takes the open's marks (held until it closes) and ERROR_SUCCESS.
DWORD admitOpen(int fd, const ShareRequest& request);
// Under a ShareGate on fd: may the entry be deleted or renamed (no open denies delete)?
bool deleteAllowed(int fd);

// The entry a delete takes away, as its caller reaches it.
class DeletedEntry {
public:
    // Removes the entry (0, or -1 with errno).
    virtual int unlink() const = 0;
    // Where the entry is: asked only when its side data must go with it, so that most deletes build no path.
    virtual std::filesystem::path host() const = 0;

protected:
    ~DeletedEntry() = default;
};

// DeleteFile's rule, for an entry already opened as fd (st its stat): no folder, no read-only file, none that an
// open denies delete. The entry is unlinked while the gate is held; its side data goes with it.
// fd is an open of the caller's own that it closes right after: its close lets the gate go, and until then other
// opens of the file wait. ERROR_SUCCESS or the error DeleteFile gives.
DWORD deleteOpenedFile(int fd, const struct stat& st, const DeletedEntry& entry);

}  // namespace plat::files
