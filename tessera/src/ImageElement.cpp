// The image element: one frame of a strip bitmap, cropped and placed in its content by its alignment.
#include "tessera/Elements.h"

#include <algorithm>

CImageElement::CImageElement() { m_backgroundMode = BACKGROUND_NONE; }

CImageElement::~CImageElement() {
    if (m_memoryDc) {
        SelectObject(m_memoryDc, m_previous);
        DeleteDC(m_memoryDc);
    }
}

void CImageElement::SetBitmap(HBITMAP bitmap, int frameWidth, int frameHeight, bool redraw) {
    if (!m_memoryDc) {
        HDC screen = GetDC(nullptr);
        m_memoryDc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        m_previous = GetCurrentObject(m_memoryDc, OBJ_BITMAP);
    }
    BITMAP info{};
    if (bitmap && GetObject(bitmap, sizeof info, &info)) {
        if (frameWidth == 0 && frameHeight == 0) frameWidth = info.bmWidth, frameHeight = info.bmHeight;
        // A zero frame size (a progress-bar picture one pixel wide) has no frames rather than a division by zero.
        const int across = frameWidth > 0 ? info.bmWidth / frameWidth : 0;
        const int down = frameHeight > 0 ? info.bmHeight / frameHeight : 0;
        if (across != m_framesAcross || down != m_framesDown) m_frameColumn = m_frameRow = 0;
        m_framesAcross = across, m_framesDown = down;
        m_frameWidth = frameWidth, m_frameHeight = frameHeight;
        m_bitmap = bitmap;
    } else {
        m_bitmap = nullptr;
        m_framesAcross = m_framesDown = m_frameWidth = m_frameHeight = 0;
    }
    if (redraw) Invalidate();
}

void CImageElement::SetBitmap(SkinBitmapRef bitmap, int frameWidth, int frameHeight, bool redraw) {
    SetBitmap(bitmap ? bitmap->Handle() : nullptr, frameWidth, frameHeight, redraw);
    m_bitmapRef = std::move(bitmap);
}

namespace {

// Offset inside the available span and the source start of the frame, by one axis of the alignment.
void Place(int placement, int available, int drawn, int frame, int index, int& offset, int& source) {
    switch (placement) {
        case 0: offset = 0, source = frame * index; break;
        case 1: offset = (available - drawn) / 2, source = (frame - drawn) / 2 + frame * index; break;
        default: offset = available - drawn, source = (index + 1) * frame - drawn; break;
    }
}

}  // namespace

int CImageElement::DrawContent(HDC target, int x, int y, const RECT&) {
    if (!m_bitmap || m_alpha == 0 || m_frameWidth <= 0 || m_frameHeight <= 0) return 0;
    const SIZE content = GetContentSize();
    const int aw = content.cx - m_margins.left - m_margins.right;
    const int ah = content.cy - m_margins.top - m_margins.bottom;
    const int w = std::min(m_frameWidth, aw), h = std::min(m_frameHeight, ah);
    if (w <= 0 || h <= 0) return 1;
    int dx, dy, sx, sy;
    Place(m_alignment % 3, aw, w, m_frameWidth, m_frameColumn, dx, sx);
    Place(m_alignment / 3, ah, h, m_frameHeight, m_frameRow, dy, sy);
    const int left = x + m_margins.left + dx, top = y + m_margins.top + dy;
    if (m_transparent) return TransparentImage(target, left, top, w, h, m_bitmap, sx, sy, w, h, m_transparentColor), 1;
    SelectObject(m_memoryDc, m_bitmap);
    BITMAP info{};
    GetObject(m_bitmap, sizeof info, &info);
    if (info.bmBitsPixel != 32) {
        BitBlt(target, left, top, w, h, m_memoryDc, sx, sy, SRCCOPY);
    } else {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(target, left, top, w, h, m_memoryDc, sx, sy, w, h, blend);
    }
    SelectObject(m_memoryDc, m_previous);
    return 1;
}
