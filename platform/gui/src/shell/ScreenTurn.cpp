// Turning the screen: the sides swap, the windows that sit against the screen's edges, the title bar or the menu
// bar keep to them, and every top-level window hears of it as the device tells it, with SETTINGCHANGE_RESET.
#include "ShellLayout.h"

#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/WindowSystem.h"

#include <algorithm>

namespace plat {
namespace {

// A window that does not answer within this time is left to hear of the turn when it wakes.
constexpr UINT kSettingChangeWaitMs = 5000;

// Lines counted from the bottom of the screen: its edge, the menu bar's top, the input panel's top.
LONG keepFromBottom(LONG edge, int oldHeight, int newHeight) {
    const int menu = shell::menuBarHeight();
    for (int fromBottom : {0, menu, menu + shell::inputPanelHeight()})
        if (edge == oldHeight - fromBottom) return newHeight - fromBottom;
    return edge;
}

// Edges on the right or the bottom lines move with them; a window that sits against none keeps its size and is
// moved back onto the screen.
RECT followTurn(RECT r, const gfx::ScreenMode& before, const gfx::ScreenMode& after) {
    if (r.right == before.width) r.right = after.width;
    const LONG top = keepFromBottom(r.top, before.height, after.height);
    LONG bottom = keepFromBottom(r.bottom, before.height, after.height);
    if (top != r.top && bottom == r.bottom) bottom += top - r.top;  // a bar above the bottom keeps its height
    r.top = top;
    r.bottom = bottom;
    if (r.right > after.width) OffsetRect(&r, std::max<LONG>(after.width - r.right, -r.left), 0);
    if (r.bottom > after.height) OffsetRect(&r, 0, std::max<LONG>(after.height - r.bottom, -r.top));
    return r;
}

void moveWithTheScreen(HWND hwnd, const gfx::ScreenMode& before, const gfx::ScreenMode& after) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return;
    const RECT moved = followTurn(r, before, after);
    if (EqualRect(&moved, &r)) return;
    SetWindowPos(hwnd, nullptr, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool turnScreen(gfx::Orientation to) {
    const gfx::ScreenMode before = gfx::screenMode();
    if (!gfx::setScreenOrientation(to)) return false;
    const gfx::ScreenMode after = gfx::screenMode();
    setScreenSize(after.width, after.height);
    const std::vector<HWND> windows = localTopLevelHandles();
    for (HWND hwnd : windows) moveWithTheScreen(hwnd, before, after);
    for (HWND hwnd : windows) {
        DWORD_PTR ignored = 0;
        SendMessageTimeout(hwnd, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0, SMTO_ABORTIFHUNG, kSettingChangeWaitMs,
                           &ignored);
    }
    // The screen starts again as the bare desktop: every window paints itself anew.
    for (HWND hwnd : localTopLevelHandles())
        if (IsWindowVisible(hwnd))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return true;
}

}  // namespace plat
