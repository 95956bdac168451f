// The clipboard of the device root: a file in the runtime folder, replaced under an exclusive lock file by a
// spare file swapped into its place. The lock is held from OpenClipboard to CloseClipboard, so a second opener,
// in this process or another, fails at once.
#include "plat/Clipboard.h"

#include "ClipboardFile.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/RuntimeFile.h"
#include "plat/Text.h"
#include "plat/Window.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFileMagic = 0x31424356;  // "VCB1"
constexpr size_t kMaxFormats = 4096;
constexpr size_t kFileHeaderBytes = 4 + 8 + 4;  // magic, owner, count
constexpr size_t kFormatHeaderBytes = 4 + 8;    // format, size

struct Contents {
    HWND owner = nullptr;
    std::map<UINT, std::string> formats;
};

struct Session {
    DWORD thread = 0;             // the thread that has the clipboard open; 0 when closed
    HWND opener = nullptr;
    int lockFd = -1;
    fs::path folder;
    std::optional<Contents> contents;  // what the clipboard holds as this session sees it; read on first need
    bool changed = false;
    std::vector<HLOCAL> owned;    // blocks given to SetClipboardData or handed out by GetClipboardData
};

struct State {
    std::mutex lock;  // guards session
    Session session;
};
State& state() {
    static State* s = new State;
    return *s;
}

fs::path dataFile(const fs::path& folder) { return folder / "clipboard.dat"; }
// Only the holder of the lock writes it, so one name does. It is the file the last write swapped out, kept to be
// written again: making a file costs far more than writing one on a file system that has just deleted many.
fs::path spareFile(const fs::path& folder) { return folder / "clipboard.new"; }

size_t fileBytes(const Contents& contents) {
    size_t bytes = kFileHeaderBytes;
    for (const auto& [format, data] : contents.formats) bytes += kFormatHeaderBytes + data.size();
    return bytes;
}

Contents parseContents(const std::optional<std::string>& file) {
    Contents contents;
    if (!file) return contents;
    const std::string& bytes = *file;
    size_t at = 0;
    auto take = [&](void* out, size_t size) {
        if (bytes.size() - at < size) return false;
        std::memcpy(out, bytes.data() + at, size);
        at += size;
        return true;
    };
    uint32_t magic = 0, count = 0;
    uint64_t owner = 0;
    if (!take(&magic, 4) || magic != kFileMagic || !take(&owner, 8) || !take(&count, 4) || count > kMaxFormats)
        return Contents{};
    contents.owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t format = 0;
        uint64_t size = 0;
        if (!take(&format, 4) || !take(&size, 8) || size > bytes.size() - at) return Contents{};
        contents.formats[format] = bytes.substr(at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
    }
    return contents;
}

// Under the clipboard lock no one writes. Nothing when it is larger than any clipboard.
Contents readContents(const fs::path& folder) {
    if (folder.empty()) return Contents{};  // no runtime folder that can be trusted
    return parseContents(readRuntimeFile(dataFile(folder), kClipboardMaxBytes));
}

std::atomic<void (*)(ipc::UnheldQueryStep)> g_unheldQueryHook{nullptr};

void reachedUnheldQueryStep(ipc::UnheldQueryStep step) {
    if (auto hook = g_unheldQueryHook.load()) hook(step);
}

// How often a query without the lock looks again when writers swapped the file away under it: each look that
// fails means another write was finished meanwhile.
constexpr int kUnheldLooks = 100;

// Without the lock, a writer may be filling the very file a query opened, once a swap made it the spare: the
// query reads under a shared lock on the file, which a writer must take exclusively to fill it, and only a file
// that is still the clipboard's at the end of the read was whole when read.
Contents readContentsUnheld(const fs::path& folder) {
    if (folder.empty()) return Contents{};
    const fs::path file = dataFile(folder);
    for (int look = 0; look < kUnheldLooks; ++look) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Contents{};
        reachedUnheldQueryStep(ipc::UnheldQueryStep::Opened);
        std::optional<std::string> bytes;
        struct stat read {}, named {};
        bool current = false;
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            bytes = readOpenRuntimeFile(fd, kClipboardMaxBytes, &read);
            reachedUnheldQueryStep(ipc::UnheldQueryStep::Read);
            current = ::stat(file.c_str(), &named) == 0 && (!bytes || (read.st_dev == named.st_dev &&
                                                                      read.st_ino == named.st_ino));
        }
        ::close(fd);
        if (current) return parseContents(bytes);
    }
    return Contents{};
}

int openFresh(const fs::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int openSpare(const fs::path& file) { return ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); }

// Queries read the file without the lock, so the file's name always holds whole contents, old or new: the new
// ones are written to the spare file, which is then swapped with the old in one step; the old is the next spare.
// A swap, not a rename over the old file, since ext4 starts writing back a file renamed over another and the
// writer waits for the disk at every copy; a clipboard need not outlast a power loss. A spare a query still
// reads (it was the clipboard's when the query opened it) is left to it, and a fresh one made. The spare is
// written over and then cut to its new length, never emptied first: ext4 writes back a file emptied and written
// again as it is closed, and the writer would wait for the disk.
bool replaceContentsFile(const fs::path& folder, std::string_view bytes) {
    const fs::path file = dataFile(folder), spare = spareFile(folder);
    int fd = openSpare(spare);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    const bool reused = fd >= 0;
    if (!reused) {
        ::unlink(spare.c_str());
        fd = openFresh(spare);
    }
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes) && (!reused || ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
    if (::close(fd) != 0) written = false;  // lets the exclusive lock go: whole before any query can take it
    if (written) {
        if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0) return true;
        // Nothing to swap with yet, or a file system without the swap: a rename is one step for readers too.
        if ((errno == ENOENT || errno == EINVAL || errno == ENOSYS) && ::rename(spare.c_str(), file.c_str()) == 0)
            return true;
    }
    ::unlink(spare.c_str());
    return false;
}

bool writeContents(const fs::path& folder, const Contents& contents) {
    std::string bytes;
    auto put = [&](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const uint32_t magic = kFileMagic, count = static_cast<uint32_t>(contents.formats.size());
    const uint64_t owner = reinterpret_cast<uintptr_t>(contents.owner);
    put(&magic, 4);
    put(&owner, 8);
    put(&count, 4);
    for (auto& [format, data] : contents.formats) {
        const uint32_t f = format;
        const uint64_t size = data.size();
        put(&f, 4);
        put(&size, 8);
        bytes += data;
    }
    return replaceContentsFile(folder, bytes);
}

// Text is handed out ending in its NUL, however the stored data (another process's) ends.
std::string terminatedText(std::string data, UINT format) {
    if (format == CF_UNICODETEXT) {
        data.resize(data.size() & ~size_t{1});
        if (data.size() < 2 || data[data.size() - 2] || data[data.size() - 1]) data.append(2, '\0');
    } else if (format == CF_TEXT || format == CF_OEMTEXT) {
        if (data.empty() || data.back()) data.push_back('\0');
    }
    return data;
}

// The text formats stand in for each other, converted through the fixed code page.
std::optional<std::string> formatData(const Contents& contents, UINT format) {
    if (auto it = contents.formats.find(format); it != contents.formats.end()) return terminatedText(it->second, format);
    if (format == CF_TEXT || format == CF_OEMTEXT) {
        if (auto it = contents.formats.find(CF_UNICODETEXT); it != contents.formats.end()) {
            wstring text(it->second.size() / 2, u'\0');
            std::memcpy(text.data(), it->second.data(), text.size() * 2);
            while (!text.empty() && text.back() == 0) text.pop_back();
            return toAnsi(text) + '\0';
        }
    }
    if (format == CF_UNICODETEXT) {
        auto it = contents.formats.find(CF_TEXT);
        if (it == contents.formats.end()) it = contents.formats.find(CF_OEMTEXT);
        if (it != contents.formats.end()) {
            const wstring text = fromAnsi(std::string_view(it->second.c_str()));
            return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
        }
    }
    return std::nullopt;
}

bool heldByCaller(const Session& s) { return s.thread != 0 && s.thread == GetCurrentThreadId(); }

// Read under the lock, so the same whenever it is read; an opener that only empties and sets never reads it.
Contents& sessionContents(Session& s) {
    if (!s.contents) s.contents = readContents(s.folder);
    return *s.contents;
}

// What a query sees: the caller's open clipboard, or the file as it stands.
Contents queriedContents(Session& s) {
    return heldByCaller(s) ? sessionContents(s) : readContentsUnheld(runtimeFolder());
}

void releaseOwnedBlocks(Session& s) {
    for (HLOCAL block : s.owned) LocalFree(block);
    s.owned.clear();
}

void closeSession(Session& s) {
    releaseOwnedBlocks(s);
    if (s.lockFd >= 0) {
        ::flock(s.lockFd, LOCK_UN);
        ::close(s.lockFd);
    }
    s = Session{};
}

// A thread that ends with the clipboard open lets it go.
struct OpenGuard {
    bool armed = false;
    ~OpenGuard() {
        if (!armed) return;
        std::lock_guard<std::mutex> g(state().lock);
        if (heldByCaller(state().session)) closeSession(state().session);
    }
};
thread_local OpenGuard t_openGuard;

}  // namespace

namespace ipc {
void setUnheldQueryHook(void (*hook)(UnheldQueryStep)) { g_unheldQueryHook.store(hook); }
}  // namespace ipc

}  // namespace plat

using namespace plat;

BOOL OpenClipboard(HWND newOwner) {
    std::lock_guard<std::mutex> g(state().lock);
    Session& s = state().session;
    if (heldByCaller(s)) {
        s.opener = newOwner;
        return TRUE;
    }
    if (s.thread != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const fs::path folder = runtimeFolder();
    if (folder.empty()) return FALSE;  // runtimeFolder() has set the error
    const int fd = ::open((folder / "clipboard.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.thread = GetCurrentThreadId();
    s.opener = newOwner;
    s.lockFd = fd;
    s.folder = folder;
    s.contents.reset();
    s.changed = false;
    t_openGuard.armed = true;
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> g(state().lock);
    Session& s = state().session;
    if (!heldByCaller(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    const bool written = !s.changed || writeContents(s.folder, *s.contents);
    closeSession(s);
    if (!written) SetLastError(ERROR_WRITE_FAULT);
    return written ? TRUE : FALSE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> g(state().lock);
    Session& s = state().session;
    if (!heldByCaller(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    releaseOwnedBlocks(s);
    s.contents = Contents{};
    s.contents->owner = s.opener;
    s.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE hMem) {
    std::lock_guard<std::mutex> g(state().lock);
    Session& s = state().session;
    if (!heldByCaller(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!hMem || format == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t size = LocalSize(hMem);
    const char* data = static_cast<const char*>(LocalLock(hMem));
    std::string bytes(data, size);
    LocalUnlock(hMem);
    if (format == CF_UNICODETEXT) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) {
                bytes.resize(i + 2);
                break;
            }
    } else if (format == CF_TEXT || format == CF_OEMTEXT) {
        if (auto end = bytes.find('\0'); end != std::string::npos) bytes.resize(end + 1);
    }
    Contents& contents = sessionContents(s);
    const auto replaced = contents.formats.find(format);
    const size_t replacedBytes = replaced == contents.formats.end() ? 0 : kFormatHeaderBytes + replaced->second.size();
    if (fileBytes(contents) - replacedBytes + kFormatHeaderBytes + bytes.size() > kClipboardMaxBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    contents.formats[format] = std::move(bytes);
    s.changed = true;
    s.owned.push_back(hMem);  // the clipboard's now; freed when it closes
    return hMem;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> g(state().lock);
    Session& s = state().session;
    if (!heldByCaller(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto data = formatData(sessionContents(s), format);
    if (!data) return nullptr;
    HLOCAL block = LocalAlloc(LMEM_FIXED, std::max<size_t>(data->size(), 1));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(LocalLock(block), data->data(), data->size());
    LocalUnlock(block);
    s.owned.push_back(block);
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard<std::mutex> g(state().lock);
    const Contents contents = queriedContents(state().session);
    return formatData(contents, format) ? TRUE : FALSE;
}

int CountClipboardFormats() {
    std::lock_guard<std::mutex> g(state().lock);
    const Contents contents = queriedContents(state().session);
    int count = static_cast<int>(contents.formats.size());
    const bool unicode = contents.formats.count(CF_UNICODETEXT) != 0;
    const bool ansi = contents.formats.count(CF_TEXT) != 0;
    if (unicode != ansi) ++count;  // the other text format is offered too
    return count;
}

HWND GetClipboardOwner() {
    HWND owner;
    {
        std::lock_guard<std::mutex> g(state().lock);
        owner = queriedContents(state().session).owner;
    }
    return owner && IsWindow(owner) ? owner : nullptr;
}

UINT RegisterClipboardFormat(LPCWSTR name) { return RegisterWindowMessage(name); }
