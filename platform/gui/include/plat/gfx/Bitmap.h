// What stands behind an HBITMAP: a surface, and for a DIB section of fewer than 32 bits the program's own bits.
#pragma once

#include "plat/gfx/GdiObjects.h"
#include "plat/gfx/Surface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plat::gfx {

// How a DIB section's memory holds its pixels when drawing cannot use it directly.
struct DibLayout {
    int bitsPerPixel = 32;
    bool topDown = false;
    std::ptrdiff_t stride = 0;               // bytes from one row in memory to the next
    std::array<std::uint32_t, 4> masks{};    // red, green, blue, alpha (16 and 32 bits)
    std::vector<std::uint32_t> palette;      // 0x00RRGGBB entries (1, 4 and 8 bits)
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(GdiKind::Bitmap) {}
    Surface surface;
    int bitsPerPixel = 32;

    // A DIB section: its memory is the program's. At 32 bits with the usual masks the surface views it; at other
    // depths the program's bits stay authoritative and the surface is a converted copy (see below).
    bool dibSection = false;
    bool converted = false;
    DibLayout layout;
    std::vector<std::uint8_t> memory;

    // Around each drawing call that reads or writes a converted DIB section: its bits into the surface before,
    // the surface back into its bits after a write. Nothing for other bitmaps.
    void loadFromBits();
    void storeToBits();
    // The start of the program's pixels (the bottom row first for a bottom-up DIB); null for other bitmaps.
    void* bits() { return dibSection ? memory.data() : nullptr; }
    // BITMAP, or DIBSECTION for a DIB section when size has room for it.
    int describe(int size, void* out) const override;
};

// A bitmap that owns the given pixels (decoded images, icons); keeps hasAlpha as the surface has it.
HBITMAP createBitmapFromSurface(Surface surface);
std::shared_ptr<BitmapObject> findBitmap(HBITMAP bitmap);

}  // namespace plat::gfx
