// The window directory: small text files, one per top-level window of every process of the device root.
#include "WindowDirectory.h"

#include "Wire.h"

#include "plat/DeviceRoot.h"
#include "plat/RuntimeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <string_view>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ipc {
namespace {

namespace fs = std::filesystem;

// One value a line: newlines and '%' are escaped.
std::string escape(wstring_view text) {
    std::string out;
    for (char c : toUtf8(text)) {
        if (c == '\n' || c == '\r' || c == '%') {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

wstring unescape(const std::string& text) {
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return fromUtf8(out);
}

std::string handleText(HWND hwnd) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return buffer;
}

// A handle as the writer spells it: hex digits only, and never null.
std::optional<HWND> parseHandle(const std::string& text) {
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const uint64_t value = std::strtoull(text.c_str(), nullptr, 16);
    if (!value) return std::nullopt;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

// An entry names one window of one process: a handle carries its process, which the entry must name too.
std::optional<WindowSummary> parse(const std::string& bytes) {
    std::istringstream in(bytes);
    WindowSummary s;
    bool haveHandle = false;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "hwnd") {
            const std::optional<HWND> handle = parseHandle(value);
            if (!handle) return std::nullopt;
            s.hwnd = *handle;
            haveHandle = true;
        } else if (key == "pid") {
            s.processId = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "tid") {
            s.threadId = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "visible") {
            s.visible = value == "1";
        } else if (key == "class") {
            s.className = unescape(value);
        } else if (key == "title") {
            s.title = unescape(value);
        }
    }
    if (!haveHandle || !s.processId || processIdOfWindowHandle(s.hwnd) != s.processId) return std::nullopt;
    return s;
}

// The entry at name (below folder, or a whole path with AT_FDCWD); its time is that of the file read.
std::optional<DirectoryEntry> readEntry(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat seen {};
    const std::optional<std::string> bytes = readOpenRuntimeFile(fd, kMaxEntryBytes, &seen);
    ::close(fd);
    if (!bytes) return std::nullopt;
    auto summary = parse(*bytes);
    if (!summary) return std::nullopt;
    return DirectoryEntry{*summary, std::chrono::seconds(seen.st_mtim.tv_sec) + std::chrono::nanoseconds(seen.st_mtim.tv_nsec)};
}

// The lock file at path, made if missing and locked; -1 while another holds it. A file removed by the holder we
// waited behind is not taken: the one now at the path is.
int lockAt(const fs::path& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// How long a starting process waits for a peer that is clearing what an earlier process of its id left.
constexpr int kClaimAttempts = 200;
constexpr std::chrono::milliseconds kClaimPause{10};

}  // namespace

fs::path WindowDirectory::socketOf(DWORD pid) const { return m_runtime / "ipc" / (std::to_string(pid) + ".sock"); }

fs::path WindowDirectory::lockOf(DWORD pid) const { return m_runtime / "ipc" / (std::to_string(pid) + ".lock"); }

// A plain string: a path object costs more to build and take apart than the file operation's own work here.
std::string WindowDirectory::entryPath(HWND hwnd) const {
    std::string path = m_runtime.native();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "windows/";
    path += std::to_string(processIdOfWindowHandle(hwnd));
    path += '-';
    path += handleText(hwnd);
    return path;
}

void WindowDirectory::write(const WindowSummary& window) const {
    const std::string entry = "hwnd=" + handleText(window.hwnd) + "\npid=" + std::to_string(window.processId) +
                              "\ntid=" + std::to_string(window.threadId) + "\nvisible=" + (window.visible ? "1" : "0") +
                              "\nclass=" + escape(window.className) + "\ntitle=" + escape(window.title) + "\n";
    const fs::path path = entryPath(window.hwnd);
    // The folder is made when the server starts; only one removed since is made again.
    if (replaceRuntimeFile(path, entry)) return;
    std::error_code ec;
    fs::create_directories(m_runtime / "windows", ec);
    replaceRuntimeFile(path, entry);
}

void WindowDirectory::remove(HWND hwnd) const {
    ::unlink(entryPath(hwnd).c_str());
}

std::optional<DirectoryEntry> WindowDirectory::read(HWND hwnd) const {
    if (m_runtime.empty()) return std::nullopt;
    auto entry = readEntry(AT_FDCWD, entryPath(hwnd).c_str());
    if (!entry || entry->window.hwnd != hwnd) return std::nullopt;
    return entry;
}

bool WindowDirectory::has(HWND hwnd) const {
    if (m_runtime.empty()) return false;
    struct stat st {};
    return ::stat(entryPath(hwnd).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<DirectoryEntry> WindowDirectory::list() const {
    std::vector<DirectoryEntry> out;
    if (m_runtime.empty()) return out;
    DIR* folder = ::opendir((m_runtime / "windows").c_str());
    if (!folder) return out;
    // Each entry is opened by its name in the folder already open, not by its whole path again.
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || name.find(".tmp") != std::string_view::npos) continue;
        if (auto entry = readEntry(::dirfd(folder), item->d_name)) out.push_back(std::move(*entry));
    }
    ::closedir(folder);
    std::stable_sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return a.written > b.written;
    });
    return out;
}

void WindowDirectory::removeProcess(DWORD pid) const {
    std::error_code ec;
    const std::string prefix = std::to_string(pid) + "-";
    std::vector<fs::path> doomed;
    for (auto it = fs::directory_iterator(m_runtime / "windows", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) doomed.push_back(it->path());
    for (auto& path : doomed) fs::remove(path, ec);
    fs::remove(socketOf(pid), ec);
    fs::remove(listeningName(socketOf(pid)), ec);
}

int WindowDirectory::claim(DWORD pid) const {
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const int fd = lockAt(lockOf(pid));
        if (fd >= 0 || errno != EWOULDBLOCK) return fd;
        std::this_thread::sleep_for(kClaimPause);
    }
    return -1;
}

void WindowDirectory::release(DWORD pid, int claimFd) const {
    removeProcess(pid);
    ::unlink(lockOf(pid).c_str());  // while still held, so that no peer takes a lock file on its way out
    ::close(claimFd);
}

bool WindowDirectory::removeIfGone(DWORD pid) const {
    if (m_runtime.empty()) return false;
    const int fd = lockAt(lockOf(pid));
    if (fd < 0) return false;
    release(pid, fd);
    return true;
}

}  // namespace plat::ipc
