// The view's off-screen surface: the page is drawn into a bitmap kept from one paint to the next and copied to the
// target in one go, so the screen never shows a half-drawn page.
#pragma once

#include "plat/AfxDC.h"

#include <array>

// The bitmap a view draws its page into, kept whole at the client area's coordinates from one paint to the next.
// Made again when the wanted size or the screen's format or density changes (a turn); freed with the view.
class CBackBuffer {
public:
    CBackBuffer() = default;
    ~CBackBuffer() { Free(); }
    CBackBuffer(const CBackBuffer&) = delete;
    CBackBuffer& operator=(const CBackBuffer&) = delete;

    // A bitmap of width x height in the target's format; nullptr for an empty size. made: whether it is new,
    // holding nothing drawn yet.
    HBITMAP For(HDC target, int width, int height, bool& made);
    void Free();

    // Whether the system colours the page was drawn with are still the system's; notes the current ones.
    bool SameColours();

private:
    HBITMAP m_hBitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    int m_dpi = 0;
    std::array<COLORREF, COLOR_STATICTEXT + 1> m_colours{};
};

// A paint of the page through its kept bitmap. Only what changed since the last paint (PageView.h) is drawn again,
// all of it, also where other windows cover the view now, so the bitmap always holds what drawing the whole page
// would give; then the target's clipping box is copied out. An area that is only uncovered (a dialog over the view
// went) is copied back without drawing.
class CMemoryDC : public CDC {
public:
    // client: the view's client area, all that the page shows.
    CMemoryDC(CDC* target, CBackBuffer& buffer, const RECT& client);
    ~CMemoryDC() override;
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    // Whether the page must be drawn: something in it changed. Drawing is clipped to what changed.
    bool Draws() const { return m_draws; }

private:
    CDC* m_pTarget;
    RECT m_rect{};  // the target's clipping box, copied out
    HGDIOBJ m_hOldBitmap = nullptr;
    bool m_draws = false;
};
