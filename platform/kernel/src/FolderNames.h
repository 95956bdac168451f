// The names in host folders, for the case-insensitive matching of device paths.
#pragma once

#include "plat/Text.h"

#include <filesystem>
#include <string>

namespace plat::files {

// The host name in folder that matches name ignoring case, the first in byte order when several do; empty when
// none does or the folder cannot be read.
std::string findEntryIgnoringCase(const std::filesystem::path& folder, wstring_view name);

}  // namespace plat::files
