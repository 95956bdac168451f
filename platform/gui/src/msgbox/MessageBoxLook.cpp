// The device's message box look: a one-pixel frame, the caption on the caption colour, the icon left of the text,
// flat buttons with a thicker frame on the one that Enter chooses.
#include "MessageBoxLook.h"

#include "../look/DeviceLook.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Icons.h"
#include "plat/MessageBox.h"
#include "plat/Rect.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include <algorithm>

namespace plat::msgbox {
namespace {

using look::fill;
using look::frame;
using look::scaled;

constexpr int kBorder = 1;
constexpr int kMargin96 = 6, kPad96 = 8, kCaption96 = 20, kIcon96 = 32, kButtonHeight96 = 22, kButtonWidth96 = 56,
              kButtonGap96 = 6, kMaxWidth96 = 300;
// Wrapped at spaces; a word longer than a line (a folder's path) is broken where it must, never cut off.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL;

LPCWSTR iconName(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return IDI_HAND;
        case MB_ICONQUESTION: return IDI_QUESTION;
        case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
        case MB_ICONASTERISK: return IDI_ASTERISK;
        default: return nullptr;
    }
}

void drawText(HDC dc, wstring_view text, RECT r, UINT format, int sysColor) {
    SetTextColor(dc, GetSysColor(sysColor));
    DrawText(dc, text.data(), int(text.size()), &r, format | DT_NOPREFIX);
}

void layOutButtons(BoxLook& look, const look::Measure& measure, int top, int width) {
    const auto ids = messageBoxButtons(look.type);
    int buttonWidth = scaled(kButtonWidth96);
    for (int id : ids) buttonWidth = std::max<int>(buttonWidth, measure.text(buttonText(id)).cx + scaled(16));
    const int gap = scaled(kButtonGap96);
    const int total = int(ids.size()) * buttonWidth + (int(ids.size()) - 1) * gap;
    int x = (width - total) / 2;
    for (int id : ids) {
        look.buttons.push_back({id, {x, top, x + buttonWidth, top + scaled(kButtonHeight96)}});
        x += buttonWidth + gap;
    }
    const int wanted = messageBoxDefaultButton(look.type);
    for (size_t i = 0; i < look.buttons.size(); ++i)
        if (look.buttons[i].id == wanted) look.focused = int(i);
}

// Every part paints in the system font with a transparent background.
class PartDc {
public:
    explicit PartDc(HDC dc) : m_dc(dc), m_oldFont(SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT))) {
        SetBkMode(dc, TRANSPARENT);
    }
    ~PartDc() { SelectObject(m_dc, m_oldFont); }
    PartDc(const PartDc&) = delete;
    PartDc& operator=(const PartDc&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_oldFont;
};

RECT sizeOf(const RECT& r) { return {0, 0, r.right - r.left, r.bottom - r.top}; }

}  // namespace

BoxLook layOutBox(wstring text, wstring caption, UINT type) {
    BoxLook look;
    look.text = std::move(text);
    look.caption = std::move(caption);
    look.type = type;
    const look::Measure measure;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int width = std::min(screenWidth - 2 * scaled(kMargin96), scaled(kMaxWidth96));
    const int pad = scaled(kPad96);
    look.captionStrip = {kBorder, kBorder, width - kBorder, kBorder + scaled(kCaption96)};

    int left = kBorder + pad;
    const int top = look.captionStrip.bottom + pad;
    if (iconName(type)) {
        look.icon = {left, top, left + scaled(kIcon96), top + scaled(kIcon96)};
        left = look.icon.right + pad;
    }
    const int textWidth = width - kBorder - pad - left;
    const SIZE textSize = measure.text(look.text, textWidth, kTextFormat);
    look.textArea = {left, top, left + textWidth, top + textSize.cy};
    const int bodyBottom = std::max(look.textArea.bottom, look.icon.bottom);

    layOutButtons(look, measure, bodyBottom + pad, width);
    const int height = std::min<int>(look.buttons.back().rect.bottom + pad + kBorder, screenHeight);
    const int x = (screenWidth - width) / 2, y = std::max(0, (screenHeight - height) / 2);
    look.window = {x, y, x + width, y + height};
    return look;
}

void paintBox(HDC dc, const BoxLook& look) {
    const RECT all = sizeOf(look.window);
    fill(dc, all, COLOR_WINDOW);
    frame(dc, all, COLOR_WINDOWFRAME);
    fill(dc, look.captionStrip, COLOR_ACTIVECAPTION);

    const PartDc part(dc);
    RECT captionText = look.captionStrip;
    captionText.left += scaled(kPad96) / 2;
    drawText(dc, look.caption, captionText, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, COLOR_CAPTIONTEXT);
    if (const LPCWSTR name = iconName(look.type))
        DrawIconEx(dc, look.icon.left, look.icon.top, LoadIcon(nullptr, name), look.icon.right - look.icon.left,
                   look.icon.bottom - look.icon.top, 0, nullptr, DI_NORMAL);
}

void paintText(HDC dc, const BoxLook& look) {
    const RECT area = sizeOf(look.textArea);
    fill(dc, area, COLOR_WINDOW);
    const PartDc part(dc);
    drawText(dc, look.text, area, kTextFormat, COLOR_WINDOWTEXT);
}

void paintButton(HDC dc, const BoxLook& look, size_t index) {
    const BoxButton& b = look.buttons.at(index);
    const RECT area = sizeOf(b.rect);
    const bool pressed = int(index) == look.pressed;
    fill(dc, area, pressed ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    frame(dc, area, COLOR_WINDOWFRAME, int(index) == look.focused ? 2 : 1);
    const PartDc part(dc);
    drawText(dc, buttonText(b.id), area, DT_SINGLELINE | DT_VCENTER | DT_CENTER,
             pressed ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
}

wstring_view buttonText(int id) {
    switch (id) {
        case IDOK: return u"OK";
        case IDCANCEL: return u"Cancel";
        case IDABORT: return u"Abort";
        case IDRETRY: return u"Retry";
        case IDIGNORE: return u"Ignore";
        case IDYES: return u"Yes";
        case IDNO: return u"No";
        default: return u"";
    }
}

}  // namespace plat::msgbox
