// Whole reads and writes on a file descriptor.
#include "FdIo.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace plat::io {
namespace {

// Repeats step(done, left) until size bytes have moved. A step that moves nothing ends the transfer with
// emptyError: a read at the end of the file is no error, a write that takes nothing is.
template <typename Step>
Transfer repeat(size_t size, int emptyError, Step step) {
    Transfer t;
    while (t.done < size) {
        const ssize_t n = step(t.done, size - t.done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            t.error = n < 0 ? errno : emptyError;
            if (t.error) errno = t.error;
            break;
        }
        t.done += static_cast<size_t>(n);
    }
    return t;
}

}  // namespace

Transfer writeAll(int fd, const void* bytes, size_t size, std::optional<int64_t> offset) {
    const auto* from = static_cast<const char*>(bytes);
    return repeat(size, ENOSPC, [&](size_t done, size_t left) {
        return offset ? ::pwrite(fd, from + done, left, static_cast<off_t>(*offset + static_cast<int64_t>(done)))
                      : ::write(fd, from + done, left);
    });
}

Transfer readAll(int fd, void* bytes, size_t size, std::optional<int64_t> offset) {
    auto* to = static_cast<char*>(bytes);
    return repeat(size, 0, [&](size_t done, size_t left) {
        return offset ? ::pread(fd, to + done, left, static_cast<off_t>(*offset + static_cast<int64_t>(done)))
                      : ::read(fd, to + done, left);
    });
}

}  // namespace plat::io
