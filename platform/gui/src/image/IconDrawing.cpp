// Drawing icons, cursors and image-list pictures on a DC: by their alpha when they have it, else through the
// mask (the mask ANDed onto the screen, then the picture, black where transparent, XORed onto it).
#include "plat/Icons.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/gfx/DeviceContext.h"
#include "plat/gfx/IconImage.h"

namespace plat::gfx {

void drawIconImage(DeviceContext& dc, const IconImage& icon, const RECT& src, const RECT& dst, bool mask,
                   bool image, std::optional<COLORREF> background) {
    if (!dc.surface()) return;
    Painter painter = dc.painter();
    if (background) painter.fillRect(dst, *background);
    if (mask && image && icon.color.hasAlpha) {
        painter.alphaBlend(dst, icon.color, src, 255, true);
        return;
    }
    if (mask) painter.blit(dst, icon.mask, src, kRopSrcAnd);
    if (image) painter.blit(dst, icon.color, src, mask ? kRopSrcInvert : kRopSrcCopy);
}

}  // namespace plat::gfx

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    const auto dc = plat::gfx::findDc(hdc);
    const auto image = plat::gfx::findIcon(icon);
    if (!dc || !image) return FALSE;
    if (!(flags & DI_NORMAL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int width = cx ? cx : image->color.width, height = cy ? cy : image->color.height;
    plat::gfx::drawIconImage(*dc, *image, image->color.bounds(), RECT{x, y, x + width, y + height},
                             (flags & DI_MASK) != 0, (flags & DI_IMAGE) != 0);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
