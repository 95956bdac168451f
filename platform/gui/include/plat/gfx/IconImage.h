// What stands behind an HICON or HCURSOR, for the calls that draw icons and for image lists.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/gfx/Surface.h"

#include <memory>
#include <optional>

namespace plat::gfx {

inline constexpr Pixel kMaskTransparent = 0xFFFFFFFF;

struct IconImage {
    // With hasAlpha: premultiplied pixels drawn by their alpha. Without: opaque pixels drawn through the mask, and
    // 0 wherever the mask is transparent, so that inverting it onto the screen leaves the screen.
    Surface color;
    // The same size: 0 where the icon covers, all ones where it is transparent (so ANDing it onto a surface with
    // alpha keeps that alpha too).
    Surface mask;
    POINT hotspot{0, 0};
    bool cursor = false;
};

// From a picture of straight ARGB pixels: transparent where its alpha is below half.
IconImage iconFromPicture(const Surface& picture, POINT hotspot, bool cursor);

// A new handle for the image; shared icons (loaded ones) are never destroyed.
HICON registerIcon(std::shared_ptr<const IconImage> image, bool shared = false);
// Null (and ERROR_INVALID_HANDLE) for a handle that is no icon or cursor.
std::shared_ptr<const IconImage> findIcon(HICON icon);
// The cursor SetCursor chose last.
HCURSOR currentCursor();

class DeviceContext;
// Draws the part src of the icon into dst (logical coordinates of the DC, stretched when the sizes differ).
// mask/image: which halves to draw (both: the icon as it shows). background: fills the icon's transparent
// pixels with that colour instead of leaving what is there.
void drawIconImage(DeviceContext& dc, const IconImage& icon, const RECT& src, const RECT& dst, bool mask,
                   bool image, std::optional<COLORREF> background = std::nullopt);

// The system's pictures (straight ARGB), drawn at size x size; empty for an unknown id.
Surface systemIconPicture(int id, int size);
Surface systemCursorPicture(int id, int size, POINT& hotspot);

}  // namespace plat::gfx
