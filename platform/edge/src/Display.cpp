// The flip goes through the window's DC, so the frame reaches the screen the way every other window's painting
// does and the display back-end presents it.
#include "plat/edge/Display.h"

#include "plat/Gdi.h"
#include "plat/gfx/Bitmap.h"

#include <algorithm>

namespace plat::edge {

Display::~Display() {
    Close();
}

bool Display::Open(HWND window, int width, int height, int scale) {
    Close();
    if (scale < 1 || !m_backBuffer.Create(width, height)) return false;
    m_scale = scale;
    m_frontBitmap = gfx::createBitmapFromSurface(gfx::Surface(width * scale, height * scale));
    m_window = window;
    return m_frontBitmap != nullptr;
}

void Display::Close() {
    if (m_frontBitmap) DeleteObject(m_frontBitmap);
    m_frontBitmap = nullptr;
    m_window = nullptr;
}

void Display::Flip(const RECT* rect) {
    auto front = gfx::findBitmap(m_frontBitmap);
    if (!front || !m_window) return;
    RECT r = rect ? *rect : RECT{0, 0, Width(), Height()};
    r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, Width()), r.bottom = std::min<LONG>(r.bottom, Height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int k = m_scale;
    for (int y = r.top; y < r.bottom; ++y) {
        const gfx::Pixel* source = m_backBuffer.Pixels().row(y);
        for (int dy = 0; dy < k; ++dy) {
            gfx::Pixel* target = front->surface.row(y * k + dy);
            for (int x = r.left; x < r.right; ++x) std::fill_n(target + x * k, k, source[x]);
        }
    }
    r = RECT{r.left * k, r.top * k, r.right * k, r.bottom * k};
    HDC windowDc = GetDC(m_window);
    HDC frameDc = CreateCompatibleDC(windowDc);
    HGDIOBJ old = SelectObject(frameDc, m_frontBitmap);
    BitBlt(windowDc, r.left, r.top, r.right - r.left, r.bottom - r.top, frameDc, r.left, r.top, SRCCOPY);
    SelectObjectHandle(frameDc, old);
    DeleteDC(frameDc);
    ReleaseDC(m_window, windowDc);
}

}  // namespace plat::edge
