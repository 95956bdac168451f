// Windows-style paths ("\Program Files\Vexo", "C:\Data\x.ini") and the host files that stand for them.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <filesystem>

namespace plat {

// Maps a path as a program writes it to the host path below the root of the program's path space
// (DeviceRoot.h). Returns ERROR_SUCCESS or the Win32 error the program would get for that name:
// ERROR_INVALID_NAME, ERROR_BAD_NETPATH, ERROR_FILENAME_EXCED_RANGE, ERROR_PATH_NOT_FOUND (empty name),
// ERROR_ACCESS_DENIED (the layer's own folder, or a symbolic link that leads out of the root).
// Names match existing entries without regard to case; a name that does not exist keeps the caller's spelling.
DWORD mapPath(wstring_view windowsPath, std::filesystem::path& hostPath);

// The reverse: "\x\y" for a host path below the device root, "C:\x\y" for one below the desktop root's
// folder "C". Empty when the host path lies outside both roots.
wstring toDevicePath(const std::filesystem::path& hostPath);

}  // namespace plat
