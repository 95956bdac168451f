// The GDI calls that fill and copy pixels: FillRect, the blits, gradients and single pixels. Each finds its DCs
// and hands the work to the painter.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"
#include "plat/gfx/PenBrush.h"

#include "DcAccess.h"

#include <algorithm>

namespace plat::gfx {

std::optional<COLORREF> brushColor(HBRUSH handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value > 0 && value <= COLOR_STATICTEXT + 1) return GetSysColor(int(value - 1));
    auto brush = findBrush(handle);
    if (!brush || brush->null) return std::nullopt;
    return brush->color;
}

std::optional<COLORREF> selectedBrushColor(DeviceContext& dc) {
    auto* brush = static_cast<BrushObject*>(dc.state.brush.get());
    if (!brush || brush->null) return std::nullopt;
    return brush->color;
}

namespace {

RECT sourceRect(DrawAccess& src, int x, int y, int width, int height) {
    const POINT p = src.toSurface(x, y);
    return RECT{p.x, p.y, p.x + width, p.y + height};
}

// The surface a TransparentImage source names: a DC or a bitmap.
struct ImageSource {
    std::optional<DrawAccess> dc;
    std::shared_ptr<BitmapObject> bitmap;
    const Surface* surface = nullptr;
    POINT offset{0, 0};
};

void openImageSource(HANDLE handle, const DrawAccess& dst, ImageSource& out) {
    if (findGdiObject(reinterpret_cast<HGDIOBJ>(handle))) {
        out.bitmap = findBitmap(reinterpret_cast<HBITMAP>(handle));
        if (!out.bitmap) return;
        out.bitmap->loadFromBits();
        out.surface = &out.bitmap->surface;
        return;
    }
    out.dc.emplace(reinterpret_cast<HDC>(handle), false, &dst);
    if (!*out.dc) return;
    out.surface = &out.dc->surface();
    out.offset = out.dc->toSurface(0, 0);
}

BOOL fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DrawAccess access(hdc);
    const auto color = brushColor(brush);
    if (!access || !rect || !color) return FALSE;
    access.painter().fillRect(*rect, *color);
    return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    DrawAccess access(hdc);
    if (!access) return FALSE;
    access.painter().patternBlit(RECT{x, y, x + width, y + height}, rop, selectedBrushColor(access.dc()).value_or(0));
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    DrawAccess to(dst);
    if (!to || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return fail();
    const COLORREF pattern = selectedBrushColor(to.dc()).value_or(0);
    const RECT target{x, y, x + width, y + height};
    if (!src) {
        to.painter().patternBlit(target, rop, pattern);
        return TRUE;
    }
    DrawAccess from(src, false, &to);
    if (!from) return fail();
    to.painter().blit(target, from.surface(), sourceRect(from, srcX, srcY, srcWidth, srcHeight), rop, pattern);
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return fail();
    DrawAccess to(dst);
    if (!to) return fail();
    DrawAccess from(src, false, &to);
    if (!from) return fail();
    to.painter().alphaBlend(RECT{x, y, x + width, y + height}, from.surface(),
                            sourceRect(from, srcX, srcY, srcWidth, srcHeight), blend.SourceConstantAlpha,
                            (blend.AlphaFormat & AC_SRC_ALPHA) != 0);
    return TRUE;
}

BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF transparent) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return fail();
    DrawAccess to(dst);
    if (!to) return fail();
    ImageSource source;
    openImageSource(src, to, source);
    if (!source.surface) return fail();
    const RECT from{srcX + source.offset.x, srcY + source.offset.y, srcX + source.offset.x + srcWidth,
                    srcY + source.offset.y + srcHeight};
    to.painter().transparentBlit(RECT{x, y, x + width, y + height}, *source.surface, from, transparent);
    return TRUE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparent) {
    return TransparentImage(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, transparent);
}

BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode) {
    if (!vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return fail();
    DrawAccess access(hdc);
    if (!access) return fail();
    auto colorOf = [](const TRIVERTEX& v) {
        return makePixel(v.Red >> 8, v.Green >> 8, v.Blue >> 8, v.Alpha >> 8);
    };
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) return fail();
        const TRIVERTEX& a = vertices[rects[i].UpperLeft];
        const TRIVERTEX& b = vertices[rects[i].LowerRight];
        // The colours belong to the vertices, wherever they lie.
        const bool vertical = mode == GRADIENT_FILL_RECT_V;
        const bool swapped = vertical ? a.y > b.y : a.x > b.x;
        const RECT area{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        access.painter().gradientRect(area, colorOf(swapped ? b : a), colorOf(swapped ? a : b), vertical);
    }
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DrawAccess access(hdc);
    if (!access) return CLR_INVALID;
    access.painter().setPixel(x, y, color);
    return access.painter().getPixel(x, y);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DrawAccess access(hdc, false);
    if (!access) return CLR_INVALID;
    return access.painter().getPixel(x, y);
}
