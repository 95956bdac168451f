// Internal: the directory of top-level windows in the runtime folder, one small file per window named
// "<pid>-<handle>", the socket each process serves ("ipc/<pid>.sock") and the lock it holds while it serves
// ("ipc/<pid>.lock").
#pragma once

#include "plat/WindowSystem.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace plat::ipc {

// An entry is a few short lines; a file larger than this was left by no window and is not read.
inline constexpr size_t kMaxEntryBytes = 16 * 1024 * 1024;

struct DirectoryEntry {
    WindowSummary window;
    std::chrono::nanoseconds written;  // the entry file's last write, since the epoch
};

class WindowDirectory {
public:
    explicit WindowDirectory(std::filesystem::path runtime) : m_runtime(std::move(runtime)) {}

    const std::filesystem::path& runtime() const { return m_runtime; }
    std::filesystem::path socketOf(DWORD pid) const;

    // Written through a temporary file and a rename, so a reader sees the old entry or the new one.
    void write(const WindowSummary& window) const;
    void remove(HWND hwnd) const;
    std::optional<DirectoryEntry> read(HWND hwnd) const;
    // Whether an entry of that handle is there, without reading it: a call's first sift, never its proof (only
    // the window's own process can say that the window is alive).
    bool has(HWND hwnd) const;
    // Every entry, newest first.
    std::vector<DirectoryEntry> list() const;
    // What a process left: its entries and its socket.
    void removeProcess(DWORD pid) const;

    // A process holds its lock from before its socket appears until after its files are gone, and loses it
    // however it ends; a process id alone may already name another process. claim() takes this process's
    // lock (-1 when it cannot), release() removes what it published and lets the lock go.
    int claim(DWORD pid) const;
    void release(DWORD pid, int claimFd) const;
    // Removes what another process left once it is known to be gone: nobody holds its lock. A live process
    // keeps everything, whether it takes connections yet or not. True when it was gone.
    bool removeIfGone(DWORD pid) const;

private:
    std::string entryPath(HWND hwnd) const;
    std::filesystem::path lockOf(DWORD pid) const;
    std::filesystem::path m_runtime;
};

}  // namespace plat::ipc
