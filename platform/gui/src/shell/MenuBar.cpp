// The soft-key menu bar: a strip along the bottom of the screen whose buttons (two on the device) send a command
// to the bar's parent or open a popup of the bar's menu above themselves. F1 and F2 press them.
#include "ShellLayout.h"

#include "../look/DeviceLook.h"
#include "plat/AddressMessages.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Menu.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/ResourceTemplates.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <map>
#include <memory>
#include <mutex>

namespace plat::shell {
namespace {

constexpr LPCWSTR kBarClass = u"plat.MenuBar";
// How long a tool waits for a bar's thread to tell its keys.
constexpr UINT kAskBarMs = 2000;

struct Button {
    int command = 0;
    int image = I_IMAGENONE;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    wstring text;
    HMENU popup = nullptr;  // a popup of the bar's menu
    WORD popupIndex = NOMENU;  // which popup of the resource's menu, taken when the menu is first made
    DWORD_PTR data = 0;
};

struct Bar {
    HWND parent = nullptr;
    HMENU menu = nullptr;  // owned
    // The resource's menu is made when a key first opens one of its popups: most bars close unopened.
    HINSTANCE menuInstance = nullptr;
    UINT menuId = 0;
    std::vector<Button> buttons;
    int pressed = -1;
};

// The bar of each parent, for SHFindMenuBar and the soft keys.
struct Bars {
    std::mutex lock;  // guards byParent
    std::map<HWND, HWND> byParent;
};
Bars& bars() {
    static auto* b = new Bars;
    return *b;
}

Bar* barOf(HWND hwnd) { return reinterpret_cast<Bar*>(GetWindowLong(hwnd, GWL_USERDATA)); }

RECT buttonRect(HWND hwnd, const Bar& bar, size_t index) {
    RECT client;
    GetClientRect(hwnd, &client);
    const LONG count = std::max<LONG>(1, LONG(bar.buttons.size()));
    return {client.right * LONG(index) / count, client.top, client.right * LONG(index + 1) / count, client.bottom};
}

void paintBar(HWND hwnd, HDC dc, const Bar& bar) {
    RECT client;
    GetClientRect(hwnd, &client);
    look::fill(dc, client, COLOR_3DFACE);
    look::fill(dc, {client.left, client.top, client.right, client.top + 1}, COLOR_3DSHADOW);
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < bar.buttons.size(); ++i) {
        const Button& b = bar.buttons[i];
        if (b.state & TBSTATE_HIDDEN) continue;
        RECT r = buttonRect(hwnd, bar, i);
        if (i > 0) look::fill(dc, {r.left, r.top + look::scaled(4), r.left + 1, r.bottom - look::scaled(4)}, COLOR_3DSHADOW);
        const bool pressed = int(i) == bar.pressed || (b.state & TBSTATE_PRESSED);
        if (pressed) look::fill(dc, {r.left + 1, r.top + 1, r.right, r.bottom}, COLOR_HIGHLIGHT);
        SetTextColor(dc, GetSysColor(!(b.state & TBSTATE_ENABLED) ? COLOR_GRAYTEXT
                                     : pressed                    ? COLOR_HIGHLIGHTTEXT
                                                                  : COLOR_BTNTEXT));
        DrawText(dc, b.text.c_str(), int(b.text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    SelectObject(dc, oldFont);
}

void redraw(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

// The resource's menu and the popups of its keys, made once when first needed.
void takePopups(Bar& bar) {
    if (bar.menu || !bar.menuId) return;
    bar.menu = LoadMenu(bar.menuInstance, MAKEINTRESOURCE(bar.menuId));
    if (!bar.menu) return;
    for (Button& b : bar.buttons)
        if (b.popupIndex != NOMENU) b.popup = GetSubMenu(bar.menu, int(b.popupIndex));
}

// A plain button posts its command to the parent; a drop-down button opens its popup above itself, whose
// choice reaches the parent the same way.
void activate(HWND hwnd, Bar& bar, size_t index) {
    if (index >= bar.buttons.size()) return;
    // A modal window without a bar of its own (a message box) is over the bar's window: the key is that window's.
    const HWND modal = GetActiveWindow();
    if (!IsWindowEnabled(bar.parent) && modal && modal != bar.parent) {
        SendMessage(modal, WM_KEYDOWN, index == 0 ? VK_TSOFT1 : VK_TSOFT2, 0);
        return;
    }
    if (!(bar.buttons[index].state & TBSTATE_ENABLED) || (bar.buttons[index].state & TBSTATE_HIDDEN)) return;
    takePopups(bar);
    const Button b = bar.buttons[index];
    if (!b.popup) {
        PostMessage(bar.parent, WM_COMMAND, MAKEWPARAM(b.command, 0), reinterpret_cast<LPARAM>(hwnd));
        return;
    }
    RECT r = buttonRect(hwnd, bar, index), window;
    GetWindowRect(hwnd, &window);
    OffsetRect(&r, window.left, window.top);
    const bool rightHalf = index > 0 && index + 1 == bar.buttons.size();
    bar.pressed = int(index);
    redraw(hwnd);
    TrackPopupMenuEx(b.popup, TPM_BOTTOMALIGN | (rightHalf ? TPM_RIGHTALIGN : TPM_LEFTALIGN),
                     rightHalf ? r.right : r.left, r.top, bar.parent, nullptr);
    if (IsWindow(hwnd)) {
        bar.pressed = -1;
        redraw(hwnd);
    }
}

int findButton(const Bar& bar, WPARAM which, DWORD mask) {
    if (mask & TBIF_BYINDEX) return which < bar.buttons.size() ? int(which) : -1;
    for (size_t i = 0; i < bar.buttons.size(); ++i)
        if (bar.buttons[i].command == int(which)) return int(i);
    return -1;
}

LRESULT getButtonInfo(const Bar& bar, WPARAM which, TBBUTTONINFO* info) {
    const int index = info ? findButton(bar, which, info->dwMask) : -1;
    if (index < 0) return -1;
    const Button& b = bar.buttons[index];
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
    if (info->dwMask & TBIF_STATE) info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        const size_t n = std::min(b.text.size(), size_t(info->cchText - 1));
        std::copy_n(b.text.begin(), n, info->pszText);
        info->pszText[n] = 0;
    }
    return index;
}

bool looksAlike(const Button& a, const Button& b) {
    return a.image == b.image && a.state == b.state && a.style == b.style && a.text == b.text;
}

LRESULT setButtonInfo(HWND hwnd, Bar& bar, WPARAM which, const TBBUTTONINFO* info) {
    const int index = info ? findButton(bar, which, info->dwMask) : -1;
    if (index < 0) return FALSE;
    Button& b = bar.buttons[index];
    const Button before = b;
    if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
    if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
    if (info->dwMask & TBIF_STATE) b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
    if (info->dwMask & TBIF_TEXT) b.text = info->pszText ? wstring(view(info->pszText)) : wstring();
    // The frame's idle pass writes every key's state whenever the queue runs empty: only a change is painted.
    if (!looksAlike(before, b)) redraw(hwnd);
    return TRUE;
}

int buttonAt(HWND hwnd, const Bar& bar, LPARAM lParam) {
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    for (size_t i = 0; i < bar.buttons.size(); ++i) {
        const RECT r = buttonRect(hwnd, bar, i);
        if (PtInRect(&r, p)) return int(i);
    }
    return -1;
}

void forget(HWND hwnd, const Bar& bar) {
    std::lock_guard<std::mutex> g(bars().lock);
    const auto found = bars().byParent.find(bar.parent);
    if (found != bars().byParent.end() && found->second == hwnd) bars().byParent.erase(found);
}

LRESULT barProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Bar* bar = barOf(hwnd);
    if (!bar) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            paintBar(hwnd, BeginPaint(hwnd, &ps), *bar);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            bar->pressed = buttonAt(hwnd, *bar, lParam);
            SetCapture(hwnd);
            redraw(hwnd);
            return 0;
        case WM_LBUTTONUP: {
            const int pressed = bar->pressed;
            bar->pressed = -1;
            ReleaseCapture();
            redraw(hwnd);
            if (pressed >= 0 && pressed == buttonAt(hwnd, *bar, lParam)) activate(hwnd, *bar, size_t(pressed));
            return 0;
        }
        case WM_KEYDOWN:
            // The soft keys of the active window come here, wherever its focus is.
            if (wParam == VK_TSOFT1 || wParam == VK_TSOFT2) activate(hwnd, *bar, wParam == VK_TSOFT1 ? 0 : 1);
            return 0;
        case TB_GETBUTTONINFO: return getButtonInfo(*bar, wParam, reinterpret_cast<TBBUTTONINFO*>(lParam));
        case TB_SETBUTTONINFO: return setButtonInfo(hwnd, *bar, wParam, reinterpret_cast<TBBUTTONINFO*>(lParam));
        case WM_NCDESTROY: {
            forget(hwnd, *bar);
            SetWindowLong(hwnd, GWL_USERDATA, 0);
            if (bar->menu) DestroyMenu(bar->menu);
            delete bar;
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool registerBarClass() {
    static const bool registered = [] {
        declareAddressMessages({TB_GETBUTTONINFO, TB_SETBUTTONINFO});
        return look::registerLayerClass(kBarClass, barProc);
    }();
    return registered;
}

wstring loadText(HINSTANCE instance, UINT id) {
    WCHAR text[256] = {};
    LoadString(instance, id, text, 256);
    return text;
}

// The buttons of a SHMENUBAR resource, with their texts and popups from the bar's menu.
bool fromResource(Bar& bar, HINSTANCE instance, UINT id) {
    const auto bytes = res::resourceBytes(instance, MAKEINTRESOURCE(id), RT_RCDATA);
    if (bytes.empty()) return false;
    const auto resource = res::parseMenuBarResource(bytes);
    if (!resource) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    if (resource->menuId) {
        // A menu that would not load fails the bar now, as LoadMenu would; it is made at its first use.
        const auto menuBytes = res::resourceBytes(instance, MAKEINTRESOURCE(resource->menuId), RT_MENU);
        if (menuBytes.empty()) return false;
        if (!res::parseMenuTemplate(menuBytes)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        bar.menuInstance = instance;
        bar.menuId = resource->menuId;
    }
    for (const res::MenuBarButton& r : resource->buttons) {
        Button b;
        b.command = r.command;
        b.image = r.image;
        b.state = r.state;
        b.style = r.style;
        b.text = loadText(instance, r.stringId);
        if (resource->menuId) b.popupIndex = r.popupIndex;
        bar.buttons.push_back(std::move(b));
    }
    return true;
}

// With SHCMBF_HMENU every popup of the menu is a drop-down button named after it.
bool fromMenu(Bar& bar, HINSTANCE instance, UINT id) {
    bar.menu = LoadMenu(instance, MAKEINTRESOURCE(id));
    if (!bar.menu) return false;
    for (int i = 0; i < GetMenuItemCount(bar.menu); ++i) {
        Button b;
        b.style = TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE;
        b.popup = GetSubMenu(bar.menu, i);
        WCHAR text[256] = {};
        GetMenuString(bar.menu, UINT(i), text, 256, MF_BYPOSITION);
        b.text = text;
        bar.buttons.push_back(std::move(b));
    }
    return true;
}

// The bar's window along the bottom of the screen, owned by the parent and found by it; the bar is freed with the
// window, or here when no window could be made.
HWND showBar(std::unique_ptr<Bar> bar, bool visible) {
    const HWND parent = bar->parent;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = menuBarHeight();
    const DWORD style = WS_POPUP | (visible ? WS_VISIBLE : 0);
    const HWND hwnd = CreateWindowEx(WS_EX_NOACTIVATE, kBarClass, u"", style, 0, GetSystemMetrics(SM_CYSCREEN) - height,
                                     width, height, parent, nullptr, nullptr, nullptr);
    if (!hwnd) {
        if (bar->menu) DestroyMenu(bar->menu);
        return nullptr;
    }
    SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(bar.release()));
    {
        std::lock_guard<std::mutex> g(bars().lock);
        bars().byParent[parent] = hwnd;
    }
    redraw(hwnd);
    return hwnd;
}

}  // namespace

HWND createSoftKeys(HWND parent, const std::vector<SoftKey>& keys) {
    if (!IsWindow(parent) || !registerBarClass()) return nullptr;
    auto bar = std::make_unique<Bar>();
    bar->parent = parent;
    for (const SoftKey& key : keys) {
        Button b;
        b.command = key.command;
        b.text = key.text;
        bar->buttons.push_back(std::move(b));
    }
    return showBar(std::move(bar), true);
}

void pressSoftKey(HWND hwnd, int index) {
    const HWND bar = SHFindMenuBar(hwnd);
    if (Bar* b = bar ? barOf(bar) : nullptr) activate(bar, *b, size_t(index));
}

HWND softKeyBarOf(HWND hwnd) {
    HWND bar = nullptr;
    {
        std::lock_guard<std::mutex> g(bars().lock);
        const auto found = bars().byParent.find(hwnd);
        if (found != bars().byParent.end()) bar = found->second;
    }
    return bar && IsWindowVisible(bar) ? bar : nullptr;
}

std::vector<wstring> frontSoftKeys() {
    std::vector<wstring> texts;
    for (HWND hwnd : localTopLevelHandles()) {
        WCHAR className[32] = {};
        if (!IsWindowVisible(hwnd) || !GetClassName(hwnd, className, 32) || wstring_view(className) != kBarClass)
            continue;
        for (WPARAM index = 0;; ++index) {
            WCHAR text[256] = {};
            TBBUTTONINFO info{};
            info.cbSize = sizeof info;
            info.dwMask = TBIF_BYINDEX | TBIF_STATE | TBIF_TEXT;
            info.pszText = text;
            info.cchText = 256;
            DWORD_PTR found = 0;
            if (!SendMessageTimeout(hwnd, TB_GETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info), SMTO_ABORTIFHUNG,
                                    kAskBarMs, &found) ||
                LRESULT(found) < 0)
                break;
            if (!(info.fsState & TBSTATE_HIDDEN)) texts.emplace_back(text);
        }
        break;
    }
    return texts;
}

}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hwndMB = nullptr;
    if (!registerBarClass()) return FALSE;
    ensureTitleBar();
    auto bar = std::make_unique<Bar>();
    bar->parent = info->hwndParent;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        const bool built = (info->dwFlags & SHCMBF_HMENU) ? fromMenu(*bar, info->hInstRes, info->nToolBarId)
                                                          : fromResource(*bar, info->hInstRes, info->nToolBarId);
        if (!built) {
            if (bar->menu) DestroyMenu(bar->menu);
            return FALSE;
        }
    }
    const HWND hwnd = showBar(std::move(bar), !(info->dwFlags & SHCMBF_HIDDEN));
    if (!hwnd) return FALSE;
    info->hwndMB = hwnd;
    return TRUE;
}

HWND SHFindMenuBar(HWND hwnd) {
    for (HWND w = hwnd; w; w = GetParent(w)) {
        std::lock_guard<std::mutex> g(bars().lock);
        const auto found = bars().byParent.find(w);
        if (found != bars().byParent.end()) return found->second;
    }
    return nullptr;
}
