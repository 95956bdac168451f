// The host folders that stand for the device's file system ("\...") and the desktop's ("C:\...").
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// $DEVICE_ROOT, or ${XDG_DATA_HOME:-~/.local/share}/vexo-device. Created on first use.
std::filesystem::path deviceRoot();
// $DESKTOP_ROOT, or ${XDG_DATA_HOME:-~/.local/share}/vexo-desktop. Created on first use.
std::filesystem::path desktopRoot();
// The root's folder for the layer's own run-time files (sockets, locks, side data): "<root>/.plat", mode 0700,
// made on first use. An existing one that is not a directory of this user's own (a link, a file, another
// user's folder) is refused: the answer is then an empty path, with ERROR_ACCESS_DENIED as the last error and
// the reason on stderr. Callers must not put anything anywhere when it is empty.
std::filesystem::path runtimeFolder();
// The same below the desktop root, for the desktop programs' own files.
std::filesystem::path desktopRuntimeFolder();
// Replaces a host file of the layer's own (a run-time file) as a whole: the bytes go to a temporary beside it, named
// for this process and call, which is then renamed over it, so a reader in any process sees the old file or the new
// one. False, with no temporary left, when it could not be written.
bool replaceRuntimeFile(const std::filesystem::path& file, std::string_view bytes);
// Reads a run-time file that any process of the root may have written, through one descriptor so that the size
// checked is the size read: nothing when it is absent, no plain file, or larger than maxBytes.
std::optional<std::string> readRuntimeFile(const std::filesystem::path& file, size_t maxBytes);

// Tests and hosts point the process at another root. Also sets the variable for child processes.
void setDeviceRoot(const std::filesystem::path& root);
void setDesktopRoot(const std::filesystem::path& root);

// Which file system this program sees: device programs map "\x" into the device root, desktop
// programs map "C:\x" into the desktop root.
enum class PathSpace { Device, Desktop };
void setPathSpace(PathSpace space);
PathSpace pathSpace();

}  // namespace plat
