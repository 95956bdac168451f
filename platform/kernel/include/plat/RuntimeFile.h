// Reading one of the layer's run-time files through a descriptor the caller holds (and may have locked).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace plat {

// The whole file behind fd, read through it so that the size checked is the size read: nothing when it is no plain
// file or larger than maxBytes. seen, when given, gets the file's status as it was read (its identity and times).
std::optional<std::string> readOpenRuntimeFile(int fd, size_t maxBytes, struct stat* seen = nullptr);

}  // namespace plat
