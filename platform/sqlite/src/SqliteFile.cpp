// Making a store file without ever holding a descriptor of it.
//
// Closing any descriptor of a file drops every POSIX lock that the process holds on it, SQLite's included. Were a
// second connection of a process to open and close the store file itself, the process's first connection would
// lose its locks, and another process closing its last connection would take the file for its own: it would check-
// point and remove the write-ahead log under the first connection, whose reads then fail. So the file is made under
// a name of its own and linked into place.
#include "plat/SqliteFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace plat::sqlite {

bool createPrivateFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return true;
    static std::atomic<unsigned> drafts{0};
    auto draft = file;
    draft += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(drafts++);
    const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // Another thread or process may have made the file meanwhile: theirs is kept.
    const bool placed = ::link(draft.c_str(), file.c_str()) == 0 || errno == EEXIST;
    ::unlink(draft.c_str());
    return placed;
}

}  // namespace plat::sqlite
