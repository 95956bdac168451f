// The 32-bit surfaces the Today item draws on and the decoding of skin pictures into them.
#pragma once

#include "plat/Gdi.h"

// A top-down 32-bit DIB section with red, green, blue and alpha masks, every pixel 0; null on failure.
HBITMAP CreateDib32(int width, int height, void** bits = nullptr);
// An image file in memory (PNG, JPEG or BMP) as such a bitmap with premultiplied alpha; null when it cannot be
// decoded or is too large.
HBITMAP DecodeImage(const BYTE* start, const BYTE* end);
