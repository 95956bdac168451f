// Elements made of parts: the icon with its caption, the progress bar over a two-state picture, the two-line text.
#include "tessera/Elements.h"

// Picture and caption both start over the whole element, with the caption centred. Layout later
// divides the area between them according to m_imageToText.
CIconTextElement::CIconTextElement() {
    m_backgroundMode = BACKGROUND_NONE;
    m_image.m_enabled = m_text.m_enabled = false;
    m_image.m_anchors = ANCHOR_ALL;
    m_text.m_backgroundMode = BACKGROUND_NONE;
    m_text.m_textAlignment = ALIGN_CENTER;
    m_text.m_anchors = ANCHOR_ALL;
}

void CIconTextElement::Init(CSkinElement* parent, const RECT* rect) {
    CSkinElement::Init(parent, rect);
    RECT local;
    // The parts live in this element's own coordinates, so the rectangle is moved to the origin:
    // {10, 20, 60, 50} becomes {0, 0, 50, 30}. Without a rectangle, local stays unset and must not
    // be passed on.
    if (rect) local = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
    m_image.Init(this, rect ? &local : nullptr);
    m_text.Init(this, rect ? &local : nullptr);
}

void CIconTextElement::Attach(CSkinElement* parent, const POINT* position, const SIZE* size) {
    if (position) m_position = *position;
    if (size) m_size = *size;
    SetParent(parent, false);
    // A null position or size is handed on as null, so the parts are told only what the caller
    // gave. Both get the full size here; dividing it is left to Layout, through SetAlignment or
    // OnSize.
    const POINT origin{0, 0};
    m_image.Attach(this, position ? &origin : nullptr, size);
    m_text.Attach(this, position ? &origin : nullptr, size);
}

void CIconTextElement::Destroy() {
    m_image.Destroy();
    m_text.Destroy();
}

void CIconTextElement::OnSize(int width, int height) {
    CSkinElement::OnSize(width, height);
    Layout(true);
}

void CIconTextElement::SetAlignment(int imageToText, bool setPartAlignments, bool redraw) {
    m_imageToText = imageToText;
    if (setPartAlignments) {
        // Indexed by the ITT_ value itself, so the order here must follow those constants. A value
        // outside ITT_LEFT to ITT_OVERLAP leaves both alignments as they were.
        static constexpr int kPartAlignment[] = {-1, ALIGN_LEFT, ALIGN_RIGHT, ALIGN_TOP, ALIGN_BOTTOM, ALIGN_CENTER};
        if (imageToText >= ITT_LEFT && imageToText <= ITT_OVERLAP)
            m_image.m_alignment = m_text.m_textAlignment = kPartAlignment[imageToText];
    }
    Layout(redraw);
}

// The picture takes one frame's width or height at its side and the caption gets the rest. With a
// content of 100 by 20 and a frame 16 wide, ITT_RIGHT puts the picture at 84 to 100 and the
// caption at 0 to 84. Other values let both cover everything. The frame size is read at the call,
// so a picture set later needs another layout.
void CIconTextElement::Layout(bool redraw) {
    const SIZE c = GetContentSize();
    const int iw = m_image.m_frameWidth, ih = m_image.m_frameHeight;
    RECT image{0, 0, c.cx, c.cy}, text{0, 0, c.cx, c.cy};
    switch (m_imageToText) {
        case ITT_LEFT: image = {0, 0, iw, c.cy}, text = {iw, 0, c.cx, c.cy}; break;
        case ITT_RIGHT: image = {c.cx - iw, 0, c.cx, c.cy}, text = {0, 0, c.cx - iw, c.cy}; break;
        case ITT_TOP: image = {0, 0, c.cx, ih}, text = {0, ih, c.cx, c.cy}; break;
        case ITT_BOTTOM: image = {0, c.cy - ih, c.cx, c.cy}, text = {0, 0, c.cx, c.cy - ih}; break;
        default: break;
    }
    m_text.SetRect(text, redraw);
    m_image.SetRect(image, redraw);
}

CProgressBarElement::CProgressBarElement() {
    for (CSkinElement* part : {static_cast<CSkinElement*>(&m_empty), static_cast<CSkinElement*>(&m_filled),
                               static_cast<CSkinElement*>(&m_text)}) {
        part->m_anchors = ANCHOR_ALL;
        part->m_enabled = false;
    }
}

// The three parts are not set up here; they get their parent and size in Attach.
void CProgressBarElement::Init(CSkinElement* parent, const RECT* rect) { CSkinElement::Init(parent, rect); }

void CProgressBarElement::Attach(CSkinElement* parent, const POINT* position, const SIZE* size) {
    if (position) m_position = *position;
    if (size) m_size = *size;
    SetParent(parent, false);
    m_backgroundMode = BACKGROUND_NONE;
    const POINT origin{0, 0};
    m_empty.Attach(this, &origin, size);
    m_filled.Attach(this, &origin, size);
    m_text.Attach(this, &origin, size);
    m_text.m_backgroundMode = BACKGROUND_NONE;
    m_text.m_textAlignment = ALIGN_CENTER;
    Layout(false);
    // Attaching starts the bar again from 0. Layout has just sized the fill from the old value, so
    // it is computed once more.
    if (m_value != 0) {
        m_value = 0;
        UpdateFill(true);
    }
}

void CProgressBarElement::Destroy() {
    m_empty.Destroy();
    m_filled.Destroy();
    m_text.Destroy();
}

void CProgressBarElement::OnSize(int width, int height) {
    CSkinElement::OnSize(width, height);
    Layout(true);
}

void CProgressBarElement::Layout(bool redraw) {
    const SIZE c = GetContentSize();
    const RECT whole{0, 0, c.cx, c.cy};
    // The parts change without drawing, and one Invalidate at the end covers them all.
    m_empty.SetRect(whole, false);
    m_text.SetRect(whole, false);
    m_filled.SetPosition(0, 0, false);
    UpdateFill(false);
    if (redraw) Invalidate();
}

// The fill's width is the value's share of the content width: 25 in a range of 0 to 100 on 80
// pixels gives 20. The product is taken in 64 bits because value times width can overflow an int.
void CProgressBarElement::UpdateFill(bool redraw) {
    const SIZE c = GetContentSize();
    const int range = m_maximum - m_minimum;
    // An empty range has no valid fill.
    const int width = range > 0 ? int(int64_t(m_value) * c.cx / range) : 0;
    m_filled.SetSize(width, c.cy, false);
    if (redraw) Invalidate();
}

void CProgressBarElement::SetBitmap(SkinBitmapRef bitmap, bool redraw) {
    BITMAP info{};
    const bool valid = bitmap && GetObject(bitmap->Handle(), sizeof info, &info);
    // The picture holds both states side by side: one 120 by 10 gives two frames of 60 by 10. A
    // missing or unreadable bitmap clears both parts.
    const int half = valid ? info.bmWidth / 2 : 0, height = valid ? info.bmHeight : 0;
    m_empty.SetBitmap(valid ? bitmap : nullptr, half, height, false);
    m_filled.SetBitmap(valid ? bitmap : nullptr, half, height, false);
    // The filled part shows the right-hand frame, chosen only when the picture really has a second
    // column.
    if (m_filled.m_framesAcross > 1 && m_filled.m_framesDown >= 1) m_filled.m_frameColumn = 1, m_filled.m_frameRow = 0;
    if (redraw) Invalidate();
}

void CProgressBarElement::SetValue(int value, bool redraw) {
    if (m_value == value) return;
    m_value = value;
    UpdateFill(redraw);
}

CTwoLineTextElement::CTwoLineTextElement() = default;

void CTwoLineTextElement::OnSize(int width, int height) {
    CSkinElement::OnSize(width, height);
    Layout(true);
}

void CTwoLineTextElement::AttachLine(CSkinElement* parent, int height) {
    m_position = {0, 0};
    // The width starts at 0; OnSize lays the lines out again once the element gets its real one.
    m_size = {0, height};
    SetParent(parent, false);
    m_backgroundMode = m_first.m_backgroundMode = m_second.m_backgroundMode = BACKGROUND_NONE;
    const POINT origin{0, 0};
    const SIZE none{0, 0};
    for (CTextElement* line : {&m_first, &m_second}) {
        line->m_enabled = false;
        line->Attach(this, &origin, &none);
    }
    Layout(false);
}

void CTwoLineTextElement::SetLineColors(COLORREF first, COLORREF second, bool redraw) {
    for (auto [line, color] : {std::pair{&m_first, first}, std::pair{&m_second, second}}) {
        // A line that already has the colour is neither changed nor redrawn.
        if (line->m_backgroundColor == color) continue;
        line->SetBackgroundColor(color);
        if (redraw) line->Invalidate();
    }
}

void CTwoLineTextElement::Layout(bool redraw) {
    const SIZE c = GetContentSize();
    // Both lines get the same height, so an odd height leaves its last row unused: 21 gives 0 to
    // 10 and 10 to 20.
    const int half = c.cy / 2;
    m_first.SetRect(RECT{0, 0, c.cx, half}, redraw);
    m_second.SetRect(RECT{0, half, c.cx, 2 * half}, redraw);
}
