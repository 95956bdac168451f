// The text element: a text drawn in its font and colour, aligned in its content; translucent text goes through a
// 32-bit surface of its own.
#include "tessera/Elements.h"

// Draws a text whose opacity is the top byte of m_textColor: 0 draws nothing, 255 draws straight
// into the target, and values between go through m_textSurface and are blended. Changes of colour
// and size rebuild that surface, because DrawContent only uses it and gives up when it is needed
// but does not exist. The font handle belongs to the element and is made from m_logFont, which
// starts as the system font. SetTextColor repaints at once and SetText on request, while SetFont
// leaves repainting to its caller.
CTextElement::CTextElement() {
    GetObject(GetStockObject(SYSTEM_FONT), sizeof m_logFont, &m_logFont);
    m_font = CreateFontIndirectW(&m_logFont);
}

CTextElement::~CTextElement() {
    m_textSurface.Release();
    if (m_font) DeleteObject(m_font);
}

void CTextElement::SetText(LPCWSTR text, bool redraw) {
    const plat::wstring_view wanted = text ? plat::wstring_view(text) : plat::wstring_view();
    // Setting the same text again causes no repaint. Null means no text at all, but while an empty
    // text is held it counts as equal and changes nothing.
    if (m_text ? *m_text == wanted : !text) return;
    if (text)
        m_text.emplace(wanted);
    else
        m_text.reset();
    if (redraw) Invalidate();
}

void CTextElement::SetFont(const LOGFONTW& font) {
    m_logFont = font;
    if (m_font) DeleteObject(m_font);
    m_font = CreateFontIndirectW(&m_logFont);
}

void CTextElement::SetTextColor(COLORREF color) {
    m_textColor = color;
    RebuildTextSurface();
    Invalidate();
}

void CTextElement::OnSize(int width, int height) {
    // The base class handles the new size first, since the rebuild reads m_size.
    CSkinElement::OnSize(width, height);
    RebuildTextSurface();
}

void CTextElement::RebuildTextSurface() {
    m_textSurface.Release();
    const UINT opacity = m_textColor >> 24;
    // Only opacities 1 to 254 need the surface; for the others it stays released and holds no
    // memory.
    if (opacity > 0 && opacity < 255) m_textSurface.Build32(m_size.cx, m_size.cy);
}

int CTextElement::DrawContent(HDC target, int x, int y, const RECT&) {
    const UINT opacity = m_textColor >> 24;
    if (opacity == 0 || !m_text) return 0;
    const bool translucent = opacity < 255;
    if (translucent && !m_textSurface.Exists()) return 0;
    // The alignment counts cells row by row in a 3 by 3 grid: 5 gives column 2 and row 1, so right
    // and middle.
    const int column = m_textAlignment % 3, row = m_textAlignment / 3;
    UINT flags = m_format;
    if (column == 1) flags |= DT_CENTER;
    if (column == 2) flags |= DT_RIGHT;
    if (row == 1) flags |= DT_VCENTER;
    if (row == 2) flags |= DT_BOTTOM;

    const SIZE content = GetContentSize();
    const int availableWidth = content.cx - m_textPadding.left - m_textPadding.right;
    const int availableHeight = content.cy - m_textPadding.top - m_textPadding.bottom;
    RECT r{m_textPadding.left, m_textPadding.top, content.cx - m_textPadding.right, content.cy - m_textPadding.bottom};
    HDC dc = translucent ? m_textSurface.dc : target;
    HGDIOBJ previousFont = SelectObject(dc, m_font);

    // DrawTextW honours DT_VCENTER and DT_BOTTOM only for single lines, so the text is measured
    // and its rectangle placed by hand. Translucent text comes here too, because r later bounds
    // what is cleared and blended.
    if ((flags & (DT_VCENTER | DT_BOTTOM)) || translucent) {
        const bool middleAsked = flags & DT_VCENTER;
        flags ^= DT_VCENTER;
        RECT measured = r;
        DrawTextW(dc, m_text->c_str(), -1, &measured, flags | DT_CALCRECT);
        const int tw = measured.right + 1 - measured.left, th = measured.bottom - measured.top;
        // With a left padding of 4, 100 available and tw = 41, centring gives left 4 + 29 = 33 and
        // right 4 + 70 = 74, which is 41 wide again.
        if (column == 2) r.left = m_textPadding.left + availableWidth - tw, r.right = m_textPadding.left + availableWidth;
        if (column == 1)
            r.left = m_textPadding.left + (availableWidth - tw) / 2,
            r.right = m_textPadding.left + (availableWidth + tw) / 2;
        if (row == 2) r.top = m_textPadding.top + availableHeight - th, r.bottom = m_textPadding.top + availableHeight;
        else if (row == 1 && middleAsked)
            r.top = m_textPadding.top + (availableHeight - th) / 2,
            r.bottom = m_textPadding.top + (availableHeight + th) / 2;
    }

    // The clip is set on the target even for translucent text, where it limits the blend rather
    // than the drawing of the text.
    HRGN previousClip = nullptr, paddedClip = nullptr;
    if (m_textPadding.left || m_textPadding.top || m_textPadding.right || m_textPadding.bottom) {
        RECT padded{m_textPadding.left, m_textPadding.top, content.cx - m_textPadding.right,
                    content.cy - m_textPadding.bottom};
        // Padding that uses up the whole content leaves an empty clip, so nothing shows.
        if (padded.left >= padded.right || padded.top >= padded.bottom) padded = {0, 0, 0, 0};
        OffsetRect(&padded, x, y);
        previousClip = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn fills an existing region and returns 1 only if a clip is set. Otherwise
        // previousClip becomes null, which makes the SelectClipRgn at the end remove clipping
        // again.
        if (GetClipRgn(target, previousClip) != 1) DeleteObject(previousClip), previousClip = nullptr;
        paddedClip = CreateRectRgnIndirect(&padded);
        // Intersecting with the caller's clip keeps the padding from widening the area that may be
        // painted.
        if (previousClip) CombineRgn(paddedClip, paddedClip, previousClip, RGN_AND);
        SelectClipRgn(target, paddedClip);
    }

    const COLORREF color = IsDrawingOn32Bits(dc) ? m_textColor : (m_textColor & 0x00FFFFFF);
    const COLORREF previousColor = ::SetTextColor(dc, color);
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    if (translucent) {
        // The surface keeps the last text; clear the part drawn again so an old text never shows through.
        RECT inside;
        const RECT surface{0, 0, m_size.cx, m_size.cy};
        if (IntersectRect(&inside, &r, &surface)) {
            FillRect(dc, &inside, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            DrawTextW(dc, m_text->c_str(), -1, &r, flags);
            // The constant alpha scales the surface's own pixel alpha, so an opacity of 128 blends
            // at about half strength.
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, BYTE(opacity), AC_SRC_ALPHA};
            AlphaBlend(target, x + inside.left, y + inside.top, inside.right - inside.left, inside.bottom - inside.top,
                       dc, inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top, blend);
        }
    } else {
        OffsetRect(&r, x, y);
        DrawTextW(dc, m_text->c_str(), -1, &r, flags);
    }
    SetBkMode(dc, previousMode);
    ::SetTextColor(dc, previousColor);
    // The font must be out of the DC before SetFont or the destructor deletes it, as GDI does not
    // delete a selected object.
    SelectObject(dc, previousFont);
    if (paddedClip) {
        // SelectClipRgn works with a copy of the region, so both regions can be deleted right
        // after it.
        SelectClipRgn(target, previousClip);
        DeleteObject(paddedClip);
        if (previousClip) DeleteObject(previousClip);
    }
    return 1;
}
