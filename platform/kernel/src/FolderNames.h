// The names in host folders, for the case-insensitive matching of device paths.
#pragma once

#include "plat/Text.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace plat::files {

// The host name in folder that matches name ignoring case, the first in byte order when several do; empty when
// none does or the folder cannot be read.
std::string findEntryIgnoringCase(const std::filesystem::path& folder, wstring_view name);
// The same for a caller that has just stat()ed the folder (through a descriptor it holds, say).
std::string findEntryIgnoringCase(const std::filesystem::path& folder, const struct stat& folderStat,
                                  wstring_view name);

}  // namespace plat::files
