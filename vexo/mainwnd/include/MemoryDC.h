// The view's off-screen surface: everything is drawn into a bitmap at least as large as the target's clipping
// box and copied to the target in one go when the surface goes away, so the screen never shows a half-drawn page.
#pragma once

#include "plat/AfxDC.h"

// The bitmap a view draws its paints into, kept from one paint to the next: a full repaint after each dialog
// would otherwise allocate and clear a screen-sized bitmap every time. Made again when the wanted size or the
// screen's format or density changes (a turn); freed with the view.
class CBackBuffer {
public:
    CBackBuffer() = default;
    ~CBackBuffer() { Free(); }
    CBackBuffer(const CBackBuffer&) = delete;
    CBackBuffer& operator=(const CBackBuffer&) = delete;

    // A bitmap of width x height in the target's format; nullptr for an empty size.
    HBITMAP For(HDC target, int width, int height);
    void Free();

private:
    HBITMAP m_hBitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    int m_dpi = 0;
};

class CMemoryDC : public CDC {
public:
    // whole: the size of everything the target shows (the client area); the kept bitmap has that size, and each
    // paint uses the corner its clipping box needs.
    CMemoryDC(CDC* target, CBackBuffer& buffer, SIZE whole);
    ~CMemoryDC() override;
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    const RECT& GetRect() const { return m_rect; }

private:
    CDC* m_pTarget;
    RECT m_rect{};
    HGDIOBJ m_hOldBitmap = nullptr;
};
