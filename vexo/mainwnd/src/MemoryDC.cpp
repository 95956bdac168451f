// The view's off-screen surface.
#include "MemoryDC.h"

#include "PageView.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Rect.h"

// Keeps the page drawn in a bitmap between paints, so that a paint only redraws what changed. The
// bitmap is reused while its size, colour depth and DPI match the target; otherwise a new one is
// made and reported through made. CMemoryDC selects it into its own DC, clips drawing to the
// changed area and clears that, and on destruction copies the target's clip box from it to the
// target.
HBITMAP CBackBuffer::For(HDC target, int width, int height, bool& made) {
    made = false;
    const int bitsPerPixel = ::GetDeviceCaps(target, BITSPIXEL);
    const int dpi = ::GetDeviceCaps(target, LOGPIXELSX);
    if (m_hBitmap && width == m_width && height == m_height && bitsPerPixel == m_bitsPerPixel && dpi == m_dpi)
        return m_hBitmap;
    Free();
    if (width <= 0 || height <= 0) return nullptr;
    m_hBitmap = ::CreateCompatibleBitmap(target, width, height);
    if (!m_hBitmap) return nullptr;
    made = true;
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bitsPerPixel;
    m_dpi = dpi;
    return m_hBitmap;
}

void CBackBuffer::Free() {
    if (m_hBitmap) ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_width = m_height = m_bitsPerPixel = m_dpi = 0;
}

// The page takes its colours from the system's at each drawing, and a change of them invalidates nothing.
bool CBackBuffer::SameColours() {
    // The loop runs to the end even after a difference, since it also stores the current colours
    // for the next comparison.
    bool same = true;
    for (int index = 0; index < int(m_colours.size()); ++index) {
        const COLORREF colour = ::GetSysColor(index);
        same = same && colour == m_colours[size_t(index)];
        m_colours[size_t(index)] = colour;
    }
    return same;
}

CMemoryDC::CMemoryDC(CDC* target, CBackBuffer& buffer, const RECT& client) : m_pTarget(target) {
    ::GetClipBox(target->m_hDC, &m_rect);
    m_hDC = ::CreateCompatibleDC(target->m_hDC);
    bool made = false;
    HBITMAP bitmap = buffer.For(target->m_hDC, client.right - client.left, client.bottom - client.top, made);
    m_hOldBitmap = ::SelectObject(m_hDC, bitmap);
    RECT changed = TakePageChanges(client);
    const bool sameColours = buffer.SameColours();
    // A new bitmap has no usable content, and a kept one in old system colours is stale
    // throughout, so either case redraws the whole client area.
    if (made || !sameColours) changed = client;
    // Without a bitmap nothing is kept: the next paint draws everything again.
    if (!bitmap) NotePageChanged(nullptr);
    // With nothing changed, m_draws is not set here, but the destructor still copies the kept
    // bitmap to the target.
    if (::IsRectEmpty(&changed)) return;
    m_draws = true;
    ::IntersectClipRect(m_hDC, changed.left, changed.top, changed.right, changed.bottom);
    HBRUSH background = ::CreateSolidBrush(::GetBkColor(target->m_hDC));
    ::FillRect(m_hDC, &changed, background);
    ::DeleteObject(background);
}

CMemoryDC::~CMemoryDC() {
    ::SelectClipRgn(m_hDC, nullptr);
    ::BitBlt(m_pTarget->m_hDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
             m_hDC, m_rect.left, m_rect.top, SRCCOPY);
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
}
