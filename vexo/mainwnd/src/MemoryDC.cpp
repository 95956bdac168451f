// The view's off-screen surface.
#include "MemoryDC.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"

#include <algorithm>

HBITMAP CBackBuffer::For(HDC target, int width, int height) {
    const int bitsPerPixel = ::GetDeviceCaps(target, BITSPIXEL);
    const int dpi = ::GetDeviceCaps(target, LOGPIXELSX);
    if (m_hBitmap && width == m_width && height == m_height && bitsPerPixel == m_bitsPerPixel && dpi == m_dpi)
        return m_hBitmap;
    Free();
    if (width <= 0 || height <= 0) return nullptr;
    m_hBitmap = ::CreateCompatibleBitmap(target, width, height);
    if (!m_hBitmap) return nullptr;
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

CMemoryDC::CMemoryDC(CDC* target, CBackBuffer& buffer, SIZE whole) : m_pTarget(target) {
    ::GetClipBox(target->m_hDC, &m_rect);
    m_hDC = ::CreateCompatibleDC(target->m_hDC);
    // A clipping box never passes the client area; should one, the bitmap grows to it rather than cut it off.
    const int width = std::max<int>(whole.cx, m_rect.right - m_rect.left);
    const int height = std::max<int>(whole.cy, m_rect.bottom - m_rect.top);
    m_hOldBitmap = ::SelectObject(m_hDC, buffer.For(target->m_hDC, width, height));
    // Drawing keeps the target's coordinates.
    ::SetViewportOrgEx(m_hDC, -m_rect.left, -m_rect.top, nullptr);
    // The kept bitmap still holds the last paint: all of the clipping box is filled, and only it is copied out.
    HBRUSH background = ::CreateSolidBrush(::GetBkColor(target->m_hDC));
    ::FillRect(m_hDC, &m_rect, background);
    ::DeleteObject(background);
}

CMemoryDC::~CMemoryDC() {
    ::SetViewportOrgEx(m_hDC, 0, 0, nullptr);
    ::BitBlt(m_pTarget->m_hDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
             m_hDC, 0, 0, SRCCOPY);
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
}
