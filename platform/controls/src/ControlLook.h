// What the controls share of the device look: sizes scaled from 96 dpi, the font a control draws with, and the
// notifications they send to their parent.
#pragma once

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Window.h"

namespace plat::controls {

// The screen's dots per inch; control metrics are designed at 96.
inline int screenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}
inline int scaled(int pixelsAt96) { return (pixelsAt96 * screenDpi() + 48) / 96; }

// The font given by WM_SETFONT, else the system font.
inline HFONT fontOrSystem(HFONT font) { return font ? font : reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

inline int fontHeight(HFONT font) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, fontOrSystem(font));
    TEXTMETRICW tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

// WM_COMMAND to the parent: the control's id and code in wParam, the control in lParam.
inline void notifyCommand(HWND control, int code) {
    const HWND parent = GetParent(control);
    if (!parent) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// The state object a control keeps in the first slot of its window's extra bytes.
template <typename State>
State* stateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLong(hwnd, 0));
}

// Answer to WM_GETDLGCODE for controls that take the arrow keys themselves.
constexpr LRESULT kDlgCodeWantArrows = 0x0001;
constexpr LRESULT kDlgCodeWantChars = 0x0080;

}  // namespace plat::controls
