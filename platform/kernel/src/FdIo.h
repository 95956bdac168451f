// Whole reads and writes on a file descriptor: the loops that carry a transfer on past short counts and signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plat::io {

// How far a transfer got. error is the errno that stopped it, 0 when it completed or a read met the end of the
// file; errno is left set to it as well.
struct Transfer {
    size_t done = 0;
    int error = 0;
};

// Writes all size bytes at offset (leaving the file position alone) or, without one, at the file position.
// A write that takes nothing and reports no error counts as ENOSPC, so a short write always carries an error.
Transfer writeAll(int fd, const void* bytes, size_t size, std::optional<int64_t> offset = std::nullopt);
// Reads until size bytes are in, the file ends or a read fails.
Transfer readAll(int fd, void* bytes, size_t size, std::optional<int64_t> offset = std::nullopt);

}  // namespace plat::io
