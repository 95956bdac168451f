// The command bar: an invisible child of the frame that keeps the frame's menu, as high as the menu bar that
// shows the soft keys in its place.
#include "ShellLayout.h"

#include "../look/DeviceLook.h"
#include "plat/Menu.h"
#include "plat/Shell.h"

namespace plat::shell {
namespace {

// Keeps a menu handle in the user data of a zero-size child window created without WS_VISIBLE.
// CommandBar_Create makes the window, CommandBar_InsertMenubar stores a loaded menu in it, and
// destroying the window destroys the menu. Calls that take a bar check its window class first, so
// another window's handle gives FALSE, null or 0 and its user data is never read as a menu.
constexpr LPCWSTR kCommandBarClass = u"plat.CommandBar";

LRESULT commandBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        if (const auto menu = reinterpret_cast<HMENU>(GetWindowLong(hwnd, GWL_USERDATA))) DestroyMenu(menu);
        SetWindowLong(hwnd, GWL_USERDATA, 0);
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool isCommandBar(HWND hwnd) {
    WCHAR name[32] = {};
    return IsWindow(hwnd) && GetClassName(hwnd, name, 32) && wstring_view(name) == kCommandBarClass;
}

}  // namespace
}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

HWND CommandBar_Create(HINSTANCE, HWND parent, int id) {
    // Registration runs once, at the first call; if it failed, each later call returns null too.
    static const bool registered = look::registerLayerClass(kCommandBarClass, commandBarProc);
    if (!registered || !IsWindow(parent)) return nullptr;
    return CreateWindowEx(0, kCommandBarClass, u"", WS_CHILD, 0, 0, 0, 0, parent,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD) {
    if (!isCommandBar(bar)) return FALSE;
    const HMENU menu = LoadMenu(instance, MAKEINTRESOURCE(menuId));
    if (!menu) return FALSE;
    // The old menu is destroyed only after the new one has loaded, so a failed load leaves the bar
    // as it was.
    if (const auto old = reinterpret_cast<HMENU>(GetWindowLong(bar, GWL_USERDATA))) DestroyMenu(old);
    SetWindowLong(bar, GWL_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    return TRUE;
}

BOOL CommandBar_AddAdornments(HWND bar, DWORD, DWORD) { return isCommandBar(bar); }

HMENU CommandBar_GetMenu(HWND bar, WORD) {
    return isCommandBar(bar) ? reinterpret_cast<HMENU>(GetWindowLong(bar, GWL_USERDATA)) : nullptr;
}

int CommandBar_Height(HWND bar) { return isCommandBar(bar) ? menuBarHeight() : 0; }

BOOL CommandBar_Show(HWND bar, BOOL) { return isCommandBar(bar); }
