// Bitmaps from a module's resources. They are authored as PNG files and kept so in the module; a picture
// without alpha becomes a 24-bit bitmap, one with alpha a 32-bit bitmap with alpha.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Resources.h"

// A new bitmap the caller deletes; null with the resource's last error when there is none, and
// ERROR_RESOURCE_DATA_NOT_FOUND when its picture cannot be decoded.
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name);
inline HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) { return LoadBitmap(instance, name); }
