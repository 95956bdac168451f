// Image lists: each picture kept as an icon image (colour and mask, or premultiplied colour with alpha), cut from
// the bitmaps added and drawn like an icon.
#include "plat/ImageList.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/DeviceContext.h"
#include "plat/gfx/IconImage.h"

#include "../gfx/HandleTable.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace plat::gfx {
namespace {

// Cuts bitmaps into pictures of one fixed size and keeps them, as icon images, in lists behind
// handles. Both ways of adding go through addStrip and differ only in the test that tells which
// pixels are transparent; cutPicture turns its answers into mask and colour. Drawing and icon
// extraction fetch a picture by index and then work on their share of it, outside the table's
// lock. The flags given at creation decide later whether masks and alpha are used.
constexpr int kMaxImageListSide = 256;
constexpr std::uintptr_t kImageListHandleTag = 0x6C;

struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    // The images are never changed once added, so one can be drawn while the list grows or is
    // destroyed.
    std::vector<std::shared_ptr<const IconImage>> images;
};

HandleTable<ImageList>& lists() {
    static auto* t = new HandleTable<ImageList>(kImageListHandleTag);  // outlives static destructors that still draw
    return *t;
}

// Runs f(list) under the table's lock; false (ERROR_INVALID_HANDLE) for an unknown handle.
template <class F>
bool withList(HIMAGELIST handle, F&& f) {
    return lists().with(handle, std::forward<F>(f));
}

// One picture of the strip: which of its pixels are transparent decides the mask, and those pixels turn black.
template <class Transparent>
IconImage cutPicture(const Surface& strip, int left, int cx, int cy, bool masked, Transparent&& transparent) {
    // Rows below a strip that is too low are not copied. Columns are not checked, so left + cx
    // must not exceed the strip's width; addStrip's loop sees to that.
    Surface picture(cx, cy);
    picture.hasAlpha = strip.hasAlpha;
    for (int y = 0; y < cy && y < strip.height; ++y)
        for (int x = 0; x < cx; ++x) picture.at(x, y) = strip.at(left + x, y);
    IconImage image = iconFromPicture(picture, POINT{0, 0}, false);
    // A picture with alpha already has its mask from iconFromPicture, and a list without masks
    // never asks the transparency test.
    if (!masked || image.color.hasAlpha) return image;
    for (int y = 0; y < cy && y < strip.height; ++y) {
        for (int x = 0; x < cx; ++x) {
            if (!transparent(left + x, y)) continue;
            image.mask.at(x, y) = kMaskTransparent;
            // The picture is XORed onto the screen after the mask, so black is what leaves the
            // screen unchanged here.
            image.color.at(x, y) = 0;
        }
    }
    return image;
}

// Returns the index of the first picture added, or -1 for an unknown bitmap or list. The
// transparent test is called with strip coordinates, not those of the single picture.
template <class Transparent>
int addStrip(HIMAGELIST handle, HBITMAP bitmap, Transparent&& transparent) {
    const auto source = findBitmap(bitmap);
    if (!source) return -1;
    int first = -1;
    withList(handle, [&](ImageList& list) {
        const Surface& strip = source->surface;
        const bool masked = (list.flags & ILC_MASK) != 0;
        // Leaves out the lowest bit, ILC_MASK, so a 32-bit list counts with or without masks: 0x21
        // & 0xFE is 0x20, ILC_COLOR32.
        const bool keepAlpha = (list.flags & 0xFE) == ILC_COLOR32 && strip.hasAlpha;
        Surface opaque;
        const Surface* from = &strip;
        if (strip.hasAlpha && !keepAlpha) {
            // Works on a copy, as the bitmap still belongs to the caller. With the flag off,
            // iconFromPicture makes the pixels opaque instead of multiplying them by a meaningless
            // alpha.
            opaque = strip;
            opaque.hasAlpha = false;
            from = &opaque;
        }
        first = int(list.images.size());
        // Columns left over at the right are dropped: a strip 50 wide gives three pictures of 16.
        // ImageList_Create refuses a width below 1, so the loop always advances.
        for (int left = 0; left + list.cx <= from->width; left += list.cx)
            list.images.push_back(
                std::make_shared<IconImage>(cutPicture(*from, left, list.cx, list.cy, masked, transparent)));
    });
    return first;
}

// Null for an unknown list or an index out of range. The flags are written even when only the
// index is wrong, but not for an unknown list, so callers set them beforehand.
std::shared_ptr<const IconImage> picture(HIMAGELIST handle, int i, UINT* flags = nullptr) {
    std::shared_ptr<const IconImage> found;
    withList(handle, [&](ImageList& list) {
        if (i >= 0 && i < int(list.images.size())) found = list.images[std::size_t(i)];
        if (flags) *flags = list.flags;
    });
    return found;
}

}  // namespace
}  // namespace plat::gfx

using plat::gfx::ImageList;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx < 1 || cy < 1 || cx > plat::gfx::kMaxImageListSide || cy > plat::gfx::kMaxImageListSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::gfx::lists().add<HIMAGELIST>(ImageList{cx, cy, flags, {}});
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return plat::gfx::lists().remove(list, [](const ImageList&) { return false; });
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    // Held until addStrip returns, because the test below uses a plain pointer into it.
    const auto maskBitmap = mask ? plat::gfx::findBitmap(mask) : nullptr;
    const plat::gfx::Surface* maskSurface = maskBitmap ? &maskBitmap->surface : nullptr;
    return plat::gfx::addStrip(list, image, [maskSurface](int x, int y) {
        // Non-black mask pixels are transparent. Pixels the mask doesn't reach, or all of them
        // without a mask, stay opaque.
        return maskSurface && maskSurface->contains(x, y) && (maskSurface->at(x, y) & 0xFFFFFF) != 0;
    });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    const auto source = plat::gfx::findBitmap(image);
    if (!source) return -1;
    // The top byte is cut off here and in the test, so that only red, green and blue are compared.
    const plat::gfx::Pixel key = plat::gfx::pixelFromColorRef(maskColor) & 0xFFFFFF;
    const plat::gfx::Surface& strip = source->surface;
    return plat::gfx::addStrip(list, image, [&strip, key](int x, int y) { return (strip.at(x, y) & 0xFFFFFF) == key; });
}

int ImageList_GetImageCount(HIMAGELIST list) {
    int count = 0;
    plat::gfx::withList(list, [&](ImageList& l) { count = int(l.images.size()); });
    return count;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    if (!cx || !cy) return FALSE;
    return plat::gfx::withList(list, [&](ImageList& l) { *cx = l.cx, *cy = l.cy; });
}

HICON ImageList_GetIcon(HIMAGELIST list, int i, UINT) {
    auto image = plat::gfx::picture(list, i);
    if (!image) return nullptr;
    // The icon gets its own copy and handle, so it doesn't depend on the list any more.
    return plat::gfx::registerIcon(std::make_shared<plat::gfx::IconImage>(*image));
}

BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style) {
    return ImageList_DrawEx(list, i, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST list, int i, HDC hdc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF, UINT style) {
    UINT flags = 0;
    const auto image = plat::gfx::picture(list, i, &flags);
    const auto dc = plat::gfx::findDc(hdc);
    if (!image || !dc) return FALSE;
    // Cuts but never stretches: for a picture 16 wide, dx 10 draws the left 10 columns, and both 0
    // and 40 draw all 16.
    const int width = dx > 0 ? std::min(dx, image->color.width) : image->color.width;
    const int height = dy > 0 ? std::min(dy, image->color.height) : image->color.height;
    const RECT src{0, 0, width, height}, dst{x, y, x + width, y + height};
    // Without masks the picture is drawn by itself, and neither the background nor the style plays
    // a part.
    if (!(flags & ILC_MASK)) {
        plat::gfx::drawIconImage(*dc, *image, src, dst, false, true);
        return TRUE;
    }
    // The list's own background is none, so CLR_DEFAULT draws through the mask as CLR_NONE does.
    const bool transparent = (style & ILD_TRANSPARENT) || background == CLR_NONE || background == CLR_DEFAULT;
    // A real background colour fills the rectangle first and shows where the picture is
    // transparent. ILD_TRANSPARENT wins over such a colour.
    plat::gfx::drawIconImage(*dc, *image, src, dst, true, true,
                             transparent ? std::nullopt : std::optional<COLORREF>(background));
    return TRUE;
}
