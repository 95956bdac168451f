// Helpers shared by the simple controls.
#include "ControlSupport.h"

#include "plat/Icons.h"
#include "plat/gfx/Screen.h"

namespace plat::controls {

// Gives the simple controls their common ground: class registration with room for a state pointer,
// scaling, colours, shared messages and painting. controlProc calls commonMessage before a
// control's own handler, so a handler sees only what that function leaves unanswered. When
// painting, a control builds a ControlPaint, draws with the colours from parentColors, and lets
// the destructor end the paint.
void registerControlClass(LPCWSTR name, WNDPROC proc, UINT classStyle) {
    WNDCLASS wc{};
    wc.style = classStyle | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kStateBytes;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

// The screen's density as a screen DC reports it, without making one: controls ask at every layout and paint.
int scaled(int pixelsAt96) {
    const int dpi = gfx::screenMode().dpi;
    // Adding 48, half of 96, rounds to the nearest pixel: at 144 dots per inch, 5 becomes (720 +
    // 48) / 96 = 8.
    return (pixelsAt96 * (dpi > 0 ? dpi : 96) + 48) / 96;
}

HFONT fontOrSystem(HFONT font) { return font ? font : reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

HBRUSH parentColors(HWND hwnd, HDC dc, UINT ctlColorMessage, int defaultBackground, int defaultText) {
    // Defaults go in first, so the parent's handler can replace them on the same DC.
    SetTextColor(dc, GetSysColor(defaultText));
    SetBkColor(dc, GetSysColor(defaultBackground));
    HWND parent = GetParent(hwnd);
    if (parent) {
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessage(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
        if (brush) return brush;
    }
    return GetSysColorBrush(defaultBackground);
}

std::optional<LRESULT> commonMessage(HWND hwnd, HFONT& font, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font);
        case WM_SETTEXT:
        case WM_ENABLE: {
            // The new text or enabled state must be stored before the repaint reads it.
            const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return message == WM_SETTEXT ? result : 0;
        }
        default: return std::nullopt;
    }
}

void notifyParent(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

ControlPaint::ControlPaint(HWND hwnd, HFONT font, HBRUSH background)
    : m_hwnd(hwnd), m_dc(BeginPaint(hwnd, &m_paint)) {
    GetClientRect(hwnd, &m_client);
    if (background) FillRect(m_dc, &m_client, background);
    m_oldFont = SelectObject(m_dc, fontOrSystem(font));
    SetBkMode(m_dc, TRANSPARENT);
}

ControlPaint::~ControlPaint() {
    // The control's font must leave the DC before the paint ends.
    SelectObject(m_dc, m_oldFont);
    EndPaint(m_hwnd, &m_paint);
}

}  // namespace plat::controls
