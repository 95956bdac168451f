// What the installer never takes as an application's own: the device's root and system folders, and its own
// bookkeeping keys.
#pragma once

#include <filesystem>
#include <string>

namespace cabinstall {

// True for the root and the device's standard folders (\Windows, \Program Files, the Start menu ...).
bool IsSystemFolder(const std::filesystem::path& host);

// True for HKLM "Software\Apps" and every key below it.
bool IsBookkeepingKey(const std::u16string& path);

}  // namespace cabinstall
