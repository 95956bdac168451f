// Which entries of a host folder were touched (created, opened, written, renamed, removed, attributes changed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Watches one folder from construction on. The kernel queues each event inside the call that caused it, so what a
// finished call did is there to read without waiting.
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The names touched since construction or the last call, in order, a name once per event.
    std::vector<std::string> Touched();

private:
    int m_fd = -1;
};

}  // namespace testsupport
