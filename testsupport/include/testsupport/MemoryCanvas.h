// A memory DC on a fresh bitmap filled with one colour, for tests that draw something and look at the pixels.
#pragma once

#include "plat/Gdi.h"
#include "plat/gfx/Bitmap.h"

namespace testsupport {

class MemoryCanvas {
public:
    MemoryCanvas(int width, int height, COLORREF background) {
        m_bitmap = CreateCompatibleBitmap(m_dc, width, height);
        m_previous = SelectObject(m_dc, m_bitmap);
        const HBRUSH brush = CreateSolidBrush(background);
        const RECT all{0, 0, width, height};
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }
    ~MemoryCanvas() {
        SelectObject(m_dc, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC dc() const { return m_dc; }
    const plat::gfx::Surface& surface() const { return plat::gfx::findBitmap(m_bitmap)->surface; }

private:
    HDC m_dc = CreateCompatibleDC(nullptr);
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
};

}  // namespace testsupport
