// What stands behind an HBITMAP: a surface, and for a DIB section of fewer than 32 bits the program's own bits.
#pragma once

#include "plat/gfx/GdiObjects.h"
#include "plat/gfx/Surface.h"

namespace plat::gfx {

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(GdiKind::Bitmap) {}
    Surface surface;
    int bitsPerPixel = 32;
};

// A bitmap that owns the given pixels (decoded images, icons); keeps hasAlpha as the surface has it.
HBITMAP createBitmapFromSurface(Surface surface);
std::shared_ptr<BitmapObject> findBitmap(HBITMAP bitmap);

}  // namespace plat::gfx
