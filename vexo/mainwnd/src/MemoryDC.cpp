// The view's off-screen surface.
#include "MemoryDC.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"

CMemoryDC::CMemoryDC(CDC* target) : m_pTarget(target) {
    ::GetClipBox(target->m_hDC, &m_rect);
    m_hDC = ::CreateCompatibleDC(target->m_hDC);
    m_hBitmap = ::CreateCompatibleBitmap(target->m_hDC, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_hOldBitmap = ::SelectObject(m_hDC, m_hBitmap);
    // Drawing keeps the target's coordinates.
    ::SetViewportOrgEx(m_hDC, -m_rect.left, -m_rect.top, nullptr);
    HBRUSH background = ::CreateSolidBrush(::GetBkColor(target->m_hDC));
    ::FillRect(m_hDC, &m_rect, background);
    ::DeleteObject(background);
}

CMemoryDC::~CMemoryDC() {
    ::SetViewportOrgEx(m_hDC, 0, 0, nullptr);
    ::BitBlt(m_pTarget->m_hDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
             m_hDC, 0, 0, SRCCOPY);
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteObject(m_hBitmap);
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
}
