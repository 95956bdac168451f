// Messages that hand the receiver a menu, a device context, a font or a window to act on: one whose handle names
// nothing of that kind never reaches a window procedure, whoever sent or posted it. The handles that only name
// the other party of a focus, activation or capture change are news, not work, and pass as they are; so does
// WM_COMMAND's lParam, which programs also use to lend data within the process (another process may give it only
// as 0).
#include "WindowTable.h"

#include "plat/Gdi.h"
#include "plat/Menu.h"
#include "plat/Messages.h"

#include <algorithm>
#include <array>

namespace plat {
namespace {

enum class Kind { Menu, DeviceContext, Font, Window };
enum class In { WParam, LParam };

struct HandleParameter {
    UINT message;
    In in;
    Kind kind;
    bool mayBeNull;
};

constexpr HandleParameter kHandleParameters[] = {
    {WM_ERASEBKGND, In::WParam, Kind::DeviceContext, false},
    {WM_PAINT, In::WParam, Kind::DeviceContext, true},
    {WM_SETFONT, In::WParam, Kind::Font, true},
    {WM_INITMENUPOPUP, In::WParam, Kind::Menu, false},
    {WM_MENUSELECT, In::LParam, Kind::Menu, true},
    {WM_CTLCOLORMSGBOX, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLOREDIT, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORLISTBOX, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORBTN, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORDLG, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORSCROLLBAR, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORSTATIC, In::WParam, Kind::DeviceContext, false},
    {WM_CTLCOLORMSGBOX, In::LParam, Kind::Window, false},
    {WM_CTLCOLOREDIT, In::LParam, Kind::Window, false},
    {WM_CTLCOLORLISTBOX, In::LParam, Kind::Window, false},
    {WM_CTLCOLORBTN, In::LParam, Kind::Window, false},
    {WM_CTLCOLORDLG, In::LParam, Kind::Window, false},
    {WM_CTLCOLORSCROLLBAR, In::LParam, Kind::Window, false},
    {WM_CTLCOLORSTATIC, In::LParam, Kind::Window, false},
    {WM_HSCROLL, In::LParam, Kind::Window, true},
    {WM_VSCROLL, In::LParam, Kind::Window, true},
    {WM_CONTEXTMENU, In::WParam, Kind::Window, false},
    {WM_VKEYTOITEM, In::LParam, Kind::Window, false},
    {WM_CHARTOITEM, In::LParam, Kind::Window, false},
};

// Which messages the table names, so that every other message passes without a walk through it.
constexpr UINT kLastListed = [] {
    UINT last = 0;
    for (const HandleParameter& p : kHandleParameters) last = std::max(last, p.message);
    return last;
}();
constexpr std::array<bool, kLastListed + 1> kListed = [] {
    std::array<bool, kLastListed + 1> listed{};
    for (const HandleParameter& p : kHandleParameters) listed[p.message] = true;
    return listed;
}();

bool names(Kind kind, UINT_PTR value) {
    switch (kind) {
        case Kind::Menu: return IsMenu(reinterpret_cast<HMENU>(value));
        case Kind::Font: return GetObjectTypeOfHandle(reinterpret_cast<HGDIOBJ>(value)) == OBJ_FONT;
        case Kind::DeviceContext: {
            const DWORD type = GetObjectTypeOfHandle(reinterpret_cast<HGDIOBJ>(value));
            return type == OBJ_DC || type == OBJ_MEMDC;
        }
        case Kind::Window: {
            const HWND hwnd = reinterpret_cast<HWND>(value);
            return isLocalWindowHandle(hwnd) && findWindow(hwnd) != nullptr;
        }
    }
    return false;
}

bool namesOrIsNull(Kind kind, UINT_PTR value, bool mayBeNull) {
    return value == 0 ? mayBeNull : names(kind, value);
}

// The messages whose handle depends on another parameter: a control made or destroyed, focus given to a control.
bool conditionalHandlesName(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PARENTNOTIFY: {
            const UINT event = LOWORD(wParam);
            const bool carriesWindow = event == WM_CREATE || event == WM_DESTROY;
            return !carriesWindow || names(Kind::Window, static_cast<UINT_PTR>(lParam));
        }
        case WM_NEXTDLGCTL:
            return LOWORD(lParam) == 0 || names(Kind::Window, wParam);
        default:
            return true;
    }
}

}  // namespace

bool handlesNameTheirObjects(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message <= kLastListed && kListed[message]) {
        for (const HandleParameter& p : kHandleParameters) {
            if (p.message != message) continue;
            const UINT_PTR value = p.in == In::WParam ? wParam : static_cast<UINT_PTR>(lParam);
            if (!namesOrIsNull(p.kind, value, p.mayBeNull)) return false;
        }
    }
    return conditionalHandlesName(message, wParam, lParam);
}

}  // namespace plat
