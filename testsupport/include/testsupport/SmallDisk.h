// A small disk for tests of what a full disk does: a program run in a mount namespace of its own, where one folder is
// a fresh file system of a few kilobytes. It needs a machine that lets a user make such a namespace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A launcher (a program and its arguments, followed by the program to run and its own) under which folder, which
// must exist, is a file system of the given size, read-only if asked.
std::vector<std::string> smallDiskLauncher(const std::filesystem::path& folder, uint64_t bytes, bool readOnly = false);

// Whether this machine lets a user mount a file system of its own.
bool smallDisksWork();

}  // namespace testsupport
