// Bitmaps and DIB sections: creation, GetObject, GetDIBits, and the conversion between a DIB section's own bits
// and the 32-bit surface that drawing uses.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"
#include "plat/gfx/Bitmap.h"

#include <bit>
#include <cstring>

namespace plat::gfx {
namespace {

// Creates bitmaps whose drawing surface is 32 bits per pixel whatever depth the program asked for,
// and translates between that surface and the program's own pixel formats. A DIB section also owns
// the memory the program writes to. When its layout matches the surface, both share that memory;
// otherwise the bitmap is marked converted and holds two copies, which loadFromBits and
// storeToBits bring into step. GetDIBits loads first, so it sees what the program wrote. The
// layout read at creation (stride, row order, masks, palette) steers each conversion.
constexpr int kMaxBitmapSide = 16384;
// Masks are held in the order red, green, blue, alpha; a zero mask means the channel is absent.
constexpr std::array<std::uint32_t, 4> kMasks32{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
constexpr std::array<std::uint32_t, 4> kMasks555{0x7C00u, 0x03E0u, 0x001Fu, 0u};

// DIB rows end on a four-byte boundary; device-dependent bitmap rows on a two-byte one.
std::ptrdiff_t dibStride(int width, int bitsPerPixel) { return ((std::ptrdiff_t(width) * bitsPerPixel + 31) / 32) * 4; }
// A monochrome bitmap 10 pixels wide takes (10 + 15) / 16 * 2 = 2 bytes a row here, but (10 + 31)
// / 32 * 4 = 4 bytes as a DIB.
std::ptrdiff_t ddbStride(int width, int bitsPerPixel) { return ((std::ptrdiff_t(width) * bitsPerPixel + 15) / 16) * 2; }

// One colour channel of a bit mask: where it sits and how many values it has.
struct Channel {
    // Must stay declared before max, whose initialiser uses it.
    int shift = 0;
    std::uint32_t max = 0;
    // The green mask 0x03E0 gives shift 5 and max 31. An empty mask gives 0 for both, which makes
    // read and write return 0 instead of dividing by zero.
    explicit Channel(std::uint32_t mask) : shift(mask ? std::countr_zero(mask) : 0), max(mask >> shift) {}
    unsigned read(std::uint32_t value, std::uint32_t mask) const {
        // Scales the channel to 0..255, rounding down: 16 of 31 becomes 16 * 255 / 31 = 131.
        return max ? unsigned(((value & mask) >> shift) * 255 / max) : 0;
    }
    // Adding 127 rounds to the nearest step, so a loaded value finds its way back: 131 gives (131
    // * 31 + 127) / 255 = 16.
    std::uint32_t write(unsigned c) const { return max ? ((std::uint32_t(c) * max + 127) / 255) << shift : 0; }
};

// Reads pixel x of a row as a raw value: a palette index up to 8 bits, packed channels above.
// Below 8 bits the leftmost pixel sits in the highest bits, so at 1 bit x = 10 is byte 1 shifted
// right by 5. 16- and 24-bit values are put together low byte first.
std::uint32_t readBits(const std::uint8_t* row, int x, int bpp) {
    switch (bpp) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        case 8: return row[x];
        case 16: return std::uint32_t(row[2 * x]) | (std::uint32_t(row[2 * x + 1]) << 8);
        case 24: return std::uint32_t(row[3 * x]) | (std::uint32_t(row[3 * x + 1]) << 8) | (std::uint32_t(row[3 * x + 2]) << 16);
        default: {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
    }
}

// The inverse of readBits, with the same bit and byte order. At 1 and 4 bits it changes only the
// pixel's own bits, since its neighbours share the byte; at 1 bit a nonzero value sets the bit.
void writeBits(std::uint8_t* row, int x, int bpp, std::uint32_t v) {
    switch (bpp) {
        case 1: {
            const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
            row[x >> 3] = v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = std::uint8_t((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
            break;
        }
        case 8: row[x] = std::uint8_t(v); break;
        case 16: row[2 * x] = std::uint8_t(v), row[2 * x + 1] = std::uint8_t(v >> 8); break;
        case 24: row[3 * x] = std::uint8_t(v), row[3 * x + 1] = std::uint8_t(v >> 8), row[3 * x + 2] = std::uint8_t(v >> 16); break;
        default: std::memcpy(row + 4 * x, &v, 4); break;
    }
}

// The palette entry nearest to a colour (exact matches first, as drawing mostly uses palette colours).
std::uint32_t nearestIndex(const std::vector<std::uint32_t>& palette, Pixel p) {
    const std::uint32_t rgb = p & 0x00FFFFFFu;
    // Also the answer for an empty palette.
    std::uint32_t best = 0;
    long bestDistance = -1;
    for (std::uint32_t i = 0; i < palette.size(); ++i) {
        // Works as an exact test because readLayout strips the top byte from palette entries, as
        // is done to rgb above.
        if (palette[i] == rgb) return i;
        const long dr = long(pixelRed(palette[i])) - long(pixelRed(p)), dg = long(pixelGreen(palette[i])) - long(pixelGreen(p)),
                   db = long(pixelBlue(palette[i])) - long(pixelBlue(p));
        const long distance = dr * dr + dg * dg + db * db;
        // A strict comparison, so of two equally near entries the lower index wins.
        if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

// Finds where surface row y lies in the section's memory. Bottom-up sections store the last row
// first: with a height of 10, row 0 is memory row 9.
std::uint8_t* memoryRow(BitmapObject& b, int y) {
    const int memoryRowIndex = b.layout.topDown ? y : b.surface.height - 1 - y;
    return b.memory.data() + std::ptrdiff_t(memoryRowIndex) * b.layout.stride;
}

// The layout that BITMAPINFO describes; false for what the device does not take.
bool readLayout(const BITMAPINFO& info, DibLayout& layout) {
    const auto& h = info.bmiHeader;
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    layout.bitsPerPixel = bpp;
    // The sign of the height carries only the row order; CreateDIBSection takes its magnitude as
    // the size.
    layout.topDown = h.biHeight < 0;
    layout.stride = dibStride(h.biWidth, bpp);
    // The same place in BITMAPINFO holds either the channel masks or the colour table, depending
    // on the compression and depth read below.
    const auto* colors = reinterpret_cast<const std::uint32_t*>(info.bmiColors);
    if (h.biCompression == BI_BITFIELDS || h.biCompression == BI_ALPHABITFIELDS) {
        if (bpp != 16 && bpp != 32) return false;
        layout.masks = {colors[0], colors[1], colors[2], h.biCompression == BI_ALPHABITFIELDS ? colors[3] : 0u};
    } else if (h.biCompression == BI_RGB) {
        layout.masks = bpp == 16 ? kMasks555 : kMasks32;
        // Plain 32-bit RGB has no alpha channel. Clearing the mask keeps hasAlpha off for the
        // section.
        if (bpp == 32) layout.masks[3] = 0;
        if (bpp <= 8) {
            // A count of 0 means a full table, 256 entries at 8 bits, and larger counts are cut to
            // that. A shorter table is kept short, so pixels may hold indices beyond it;
            // loadFromBits handles those.
            const std::uint32_t count = h.biClrUsed ? std::min<std::uint32_t>(h.biClrUsed, 1u << bpp) : 1u << bpp;
            for (std::uint32_t i = 0; i < count; ++i) layout.palette.push_back(colors[i] & 0x00FFFFFFu);
        }
    } else {
        return false;
    }
    return true;
}

// 32 bits in the order the surface keeps them: the surface can be the program's memory itself.
bool viewsMemoryDirectly(const DibLayout& l) {
    return l.bitsPerPixel == 32 && l.masks[0] == kMasks32[0] && l.masks[1] == kMasks32[1] && l.masks[2] == kMasks32[2] &&
           (l.masks[3] == 0 || l.masks[3] == kMasks32[3]);
}

HBITMAP registerBitmap(std::shared_ptr<BitmapObject> bitmap) {
    return reinterpret_cast<HBITMAP>(registerGdiObject(std::move(bitmap)));
}

// Sets the last error itself, so callers need only return. The limit also keeps byte counts within
// an int: 16384 * 16384 * 4 is 2^30.
bool validSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

// Rebuilds the whole surface from the program's bits. Drawing that storeToBits has not yet written
// back is overwritten. Does nothing for bitmaps that are not converted, as they have no second
// copy.
void BitmapObject::loadFromBits() {
    if (!converted) return;
    const Channel r(layout.masks[0]), g(layout.masks[1]), b(layout.masks[2]), a(layout.masks[3]);
    for (int y = 0; y < surface.height; ++y) {
        const std::uint8_t* row = memoryRow(*this, y);
        Pixel* out = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            const std::uint32_t v = readBits(row, x, layout.bitsPerPixel);
            // An index past the end of the palette becomes 0, black, rather than a read out of
            // bounds.
            if (layout.bitsPerPixel <= 8) out[x] = v < layout.palette.size() ? layout.palette[v] : 0;
            else if (layout.bitsPerPixel == 24) out[x] = v;
            else out[x] = makePixel(r.read(v, layout.masks[0]), g.read(v, layout.masks[1]), b.read(v, layout.masks[2]),
                                    a.read(v, layout.masks[3]));
        }
    }
}

// Writes the surface back into the program's bits in the section's format. This can lose colour:
// up to 8 bits each pixel becomes its nearest palette entry, and narrow channels are rounded.
// Padding at the end of rows is left untouched.
void BitmapObject::storeToBits() {
    if (!converted) return;
    const Channel r(layout.masks[0]), g(layout.masks[1]), b(layout.masks[2]), a(layout.masks[3]);
    for (int y = 0; y < surface.height; ++y) {
        std::uint8_t* row = memoryRow(*this, y);
        const Pixel* in = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            const Pixel p = in[x];
            std::uint32_t v;
            if (layout.bitsPerPixel <= 8) v = nearestIndex(layout.palette, p);
            else if (layout.bitsPerPixel == 24) v = p & 0x00FFFFFFu;
            else v = r.write(pixelRed(p)) | g.write(pixelGreen(p)) | b.write(pixelBlue(p)) | a.write(pixelAlpha(p));
            writeBits(row, x, layout.bitsPerPixel, v);
        }
    }
}

// Fills a DIBSECTION when the bitmap is a section and the size has room for one, otherwise a plain
// BITMAP, and returns the size of the structure chosen. For a plain bitmap a null out still gets
// that size.
int BitmapObject::describe(int size, void* out) const {
    BITMAP bm{};
    bm.bmWidth = surface.width;
    bm.bmHeight = surface.height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(bitsPerPixel);
    bm.bmWidthBytes = LONG(dibSection ? layout.stride : ddbStride(surface.width, bitsPerPixel));
    // Only sections show their memory to the program; the pointer is the one CreateDIBSection gave
    // out.
    bm.bmBits = dibSection ? const_cast<std::uint8_t*>(memory.data()) : nullptr;
    if (dibSection && size >= int(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = surface.width;
        // Restores the sign that readLayout turned into topDown.
        ds.dsBmih.biHeight = layout.topDown ? -surface.height : surface.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(bitsPerPixel);
        ds.dsBmih.biCompression = layout.masks[3] ? BI_ALPHABITFIELDS : (bitsPerPixel == 16 || (bitsPerPixel == 32 && converted)) ? BI_BITFIELDS : BI_RGB;
        ds.dsBmih.biSizeImage = DWORD(layout.stride * surface.height);
        ds.dsBitfields[0] = layout.masks[0], ds.dsBitfields[1] = layout.masks[1], ds.dsBitfields[2] = layout.masks[2];
        std::memcpy(out, &ds, sizeof ds);
        return int(sizeof(DIBSECTION));
    }
    if (out && size >= int(sizeof(BITMAP))) std::memcpy(out, &bm, sizeof bm);
    return int(sizeof(BITMAP));
}

// Takes over the surface as it is, without the size check of the other creators; the remaining
// fields keep their defaults.
HBITMAP createBitmapFromSurface(Surface surface) {
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface = std::move(surface);
    return registerBitmap(std::move(bitmap));
}

std::shared_ptr<BitmapObject> findBitmap(HBITMAP bitmap) {
    return findGdiObject<BitmapObject>(reinterpret_cast<HGDIOBJ>(bitmap), GdiKind::Bitmap);
}

}  // namespace plat::gfx

using namespace plat::gfx;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (!validSize(width, height) || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    // Kept for describe to report; the surface itself is 32-bit whatever the value.
    bitmap->bitsPerPixel = int(bitsPerPixel);
    bitmap->surface.allocate(width, height);
    if (bits) {
        // Device-dependent rows run top-down; a set bit of a mask is white.
        const std::ptrdiff_t stride = ddbStride(width, int(bitsPerPixel));
        DibLayout layout;
        layout.bitsPerPixel = int(bitsPerPixel);
        // 16-bit device-dependent pixels are 5-6-5, whereas readLayout takes a 16-bit BI_RGB
        // section as 5-5-5. Sharing one table would shift the colours.
        layout.masks = bitsPerPixel == 16 ? std::array<std::uint32_t, 4>{0xF800u, 0x07E0u, 0x001Fu, 0u} : kMasks32;
        const Channel r(layout.masks[0]), g(layout.masks[1]), b(layout.masks[2]);
        for (int y = 0; y < height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(bits) + y * stride;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = readBits(row, x, int(bitsPerPixel));
                Pixel& p = bitmap->surface.at(x, y);
                if (bitsPerPixel == 1) p = v ? 0x00FFFFFFu : 0;
                else if (bitsPerPixel == 16) p = makePixel(r.read(v, layout.masks[0]), g.read(v, layout.masks[1]), b.read(v, layout.masks[2]));
                else p = v;
            }
        }
    }
    return registerBitmap(std::move(bitmap));
}

// The DC is not consulted: the bitmap gets the default depth whichever DC is passed.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (!validSize(width, height)) return nullptr;
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->surface.allocate(width, height);
    return registerBitmap(std::move(bitmap));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    // Cleared before any check, so each failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    DibLayout layout;
    // Sections backed by a file mapping and palette-index colour tables are refused; the offset is
    // therefore unused.
    if (!info || usage != DIB_RGB_COLORS || section || !readLayout(*info, layout)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int width = info->bmiHeader.biWidth;
    const int height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    if (!validSize(width, height)) return nullptr;
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->dibSection = true;
    bitmap->bitsPerPixel = layout.bitsPerPixel;
    // Must come before the surface is set up, which may point into this memory. The size must not
    // change afterwards: the surface and the program both hold raw pointers to it.
    bitmap->memory.assign(std::size_t(layout.stride) * std::size_t(height), 0);
    // layout is moved from here on; read bitmap->layout instead.
    bitmap->layout = std::move(layout);
    if (viewsMemoryDirectly(bitmap->layout)) {
        bitmap->surface.view(reinterpret_cast<Pixel*>(bitmap->memory.data()), width, height, !bitmap->layout.topDown);
    } else {
        // Surface and memory are now separate, which is what makes loadFromBits and storeToBits
        // act.
        bitmap->converted = true;
        bitmap->surface.allocate(width, height);
    }
    // The alpha masks make a surface whose alpha byte counts (the device's rule for COLORREF top bytes).
    bitmap->surface.hasAlpha = bitmap->layout.masks[3] != 0;
    if (bits) *bits = bitmap->memory.data();
    return registerBitmap(std::move(bitmap));
}

int GetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto bitmap = findBitmap(handle);
    if (!bitmap || !info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The program may have written through the section's pointer since the last load.
    bitmap->loadFromBits();
    const Surface& s = bitmap->surface;
    auto& h = info->bmiHeader;
    // Without a buffer this is a query: the header is filled with a 32-bit bottom-up description,
    // and the result is 1 rather than a line count.
    if (!bits) {
        h.biWidth = s.width;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(s.width * s.height * 4);
        return 1;
    }
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biCompression != BI_RGB || h.biWidth != s.width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Scan line numbers count from the bottom for a bottom-up buffer, from the top for a top-down one.
    const bool topDown = h.biHeight < 0;
    const std::ptrdiff_t stride = dibStride(s.width, h.biBitCount);
    int copied = 0;
    for (UINT i = 0; i < lines && start + i < UINT(s.height); ++i, ++copied) {
        const int line = int(start + i);
        const int y = topDown ? line : s.height - 1 - line;
        // Offsets count from the first line asked for, so the buffer needs room for the requested
        // lines only.
        auto* out = static_cast<std::uint8_t*>(bits) + std::ptrdiff_t(i) * stride;
        for (int x = 0; x < s.width; ++x) writeBits(out, x, h.biBitCount, s.at(x, y) & (h.biBitCount == 24 ? 0x00FFFFFFu : 0xFFFFFFFFu));
    }
    return copied;
}

BOOL GdiFlush() { return TRUE; }
