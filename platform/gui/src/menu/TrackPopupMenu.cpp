// TrackPopupMenu: an open menu is a stack of popup windows (the menu and the popups opened from it), driven by a
// modal loop on the calling thread. The first window holds the stylus capture, so a tap anywhere reaches the
// menu: on an item it chooses, outside every popup it cancels. Keys reach the loop whatever window has the focus.
#include "MenuLook.h"

#include "../look/DeviceLook.h"
#include "../shell/ShellLayout.h"

#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/ModalLoop.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Window.h"

#include <map>
#include <memory>
#include <mutex>

namespace plat::menu {
namespace {

using look::scaled;

constexpr LPCWSTR kPopupClass = u"plat.PopupMenu";

struct Level {
    HMENU menu = nullptr;
    std::vector<Item> items;
    Layout layout;
    HWND hwnd = nullptr;
    int selected = -1;
};

// Where the items of open popups show, for GetMenuItemRect; any thread may ask.
struct OpenMenus {
    std::mutex lock;  // guards rows
    std::map<HMENU, std::vector<RECT>> rows;  // screen coordinates
};
OpenMenus& openMenus() {
    static auto* open = new OpenMenus;
    return *open;
}

Level* levelOf(HWND hwnd) { return reinterpret_cast<Level*>(GetWindowLong(hwnd, GWL_USERDATA)); }

SIZE screenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// Keeps a popup of this size on the screen, moving it left or up as far as needed, and down off the title bar
// unless the popup is taller than the room under it.
POINT keptOnScreen(POINT at, SIZE size) {
    const SIZE screen = screenSize();
    const LONG titleBar = shell::taskBarHidden() ? 0 : shell::titleBarHeight();
    const LONG top = size.cy <= screen.cy - titleBar ? titleBar : 0;
    at.x = std::max(0, std::min<LONG>(at.x, screen.cx - size.cx));
    at.y = std::max(top, std::min<LONG>(at.y, screen.cy - size.cy));
    return at;
}

void publishRows(const Level& level, POINT at) {
    std::vector<RECT> rows = level.layout.rows;
    for (RECT& r : rows) OffsetRect(&r, at.x, at.y);
    std::lock_guard<std::mutex> g(openMenus().lock);
    openMenus().rows[level.menu] = std::move(rows);
}

// The screen turned under an open popup: laid out again for the new screen and kept on it.
void fitTurnedScreen(HWND hwnd, Level& level) {
    level.layout = layOut(level.items, screenSize());
    RECT window;
    GetWindowRect(hwnd, &window);
    const POINT at = keptOnScreen({window.left, window.top}, level.layout.size);
    SetWindowPos(hwnd, nullptr, at.x, at.y, level.layout.size.cx, level.layout.size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    publishRows(level, at);
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(hwnd, &ps);
            if (const Level* level = levelOf(hwnd)) paintMenu(dc, level->items, level->layout, level->selected);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETTINGCHANGE:
            if (Level* level = levelOf(hwnd); level && wParam == SETTINGCHANGE_RESET) fitTurnedScreen(hwnd, *level);
            return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool registerPopupClass() {
    static const bool registered = look::registerLayerClass(kPopupClass, popupProc);
    return registered;
}

POINT aligned(UINT flags, int x, int y, SIZE size) {
    if (flags & TPM_RIGHTALIGN) x -= size.cx;
    else if (flags & TPM_CENTERALIGN) x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN) y -= size.cy;
    else if (flags & TPM_VCENTERALIGN) y -= size.cy / 2;
    return keptOnScreen({x, y}, size);
}

class Tracker {
public:
    Tracker(HWND owner, UINT flags) : m_owner(owner), m_flags(flags), m_ownerShown(IsWindowVisible(owner) != FALSE) {}
    ~Tracker() {
        while (!m_levels.empty()) closeDeepest();
    }

    bool open(HMENU menu, int x, int y) {
        return openLevel(menu, 0, [&](SIZE size) { return aligned(m_flags, x, y, size); });
    }

    // The chosen command, 0 when cancelled.
    UINT run() {
        ModalLoopOptions options;
        options.disableOwner = false;
        options.showWindow = false;
        options.preTranslate = [this](MSG& msg) { return handleInput(msg); };
        options.preTranslateFirst = true;
        options.abandoned = [this] { return ownerGone(); };
        const HWND first = m_levels.front()->hwnd;
        runModalLoop(first, options);
        if (GetCapture() == first) ReleaseCapture();
        return m_chosen;
    }

private:
    template <class Place>
    bool openLevel(HMENU menu, int indexInParent, Place&& place) {
        SendMessage(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(indexInParent, FALSE));
        auto items = snapshot(menu);
        if (!items) return false;
        auto level = std::make_unique<Level>();
        level->menu = menu;
        level->items = std::move(*items);
        level->layout = layOut(level->items, screenSize());
        const POINT at = place(level->layout.size);
        level->hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, u"", WS_POPUP, at.x, at.y,
                                     level->layout.size.cx, level->layout.size.cy, m_owner, nullptr, nullptr, nullptr);
        if (!level->hwnd) return false;
        SetWindowLong(level->hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
        ShowWindow(level->hwnd, SW_SHOWNA);
        UpdateWindow(level->hwnd);
        if (m_levels.empty()) SetCapture(level->hwnd);
        // Only a popup that shows and takes the stylus is told about, so that a tap on it arrives.
        publishRows(*level, at);
        m_levels.push_back(std::move(level));
        return true;
    }

    void closeDeepest() {
        const auto& level = *m_levels.back();
        {
            std::lock_guard<std::mutex> g(openMenus().lock);
            openMenus().rows.erase(level.menu);
        }
        // The first window holds the capture and the loop; it goes after the loop ends.
        if (m_levels.size() > 1 || !isModalLoopRunning(level.hwnd)) DestroyWindow(level.hwnd);
        m_levels.pop_back();
    }

    void closeAbove(size_t depth) {
        while (m_levels.size() > depth + 1) closeDeepest();
    }

    void select(size_t depth, int index) {
        Level& level = *m_levels[depth];
        if (level.selected == index) return;
        level.selected = index;
        InvalidateRect(level.hwnd, nullptr, FALSE);
        UpdateWindow(level.hwnd);
    }

    // Opens the popup of the selected item of the deepest level beside its row.
    void openSelectedPopup(bool selectFirst) {
        const size_t depth = m_levels.size() - 1;
        const Level& parent = *m_levels[depth];
        if (parent.selected < 0) return;
        const Item& item = parent.items[parent.selected];
        if (!item.popup || !item.enabled()) return;
        RECT row = parent.layout.rows[parent.selected], window;
        GetWindowRect(parent.hwnd, &window);
        OffsetRect(&row, window.left, window.top);
        const bool opened = openLevel(item.popup, parent.selected, [&](SIZE size) {
            POINT at{window.right - scaled(2), row.top - scaled(3)};
            if (at.x + size.cx > GetSystemMetrics(SM_CXSCREEN)) at.x = window.left - size.cx + scaled(2);
            return keptOnScreen(at, size);
        });
        if (opened && selectFirst) moveSelection(+1);
    }

    // A dialog that ended or a window that went while its menu was open takes the menu with it: nothing would be
    // left to give the menu's keys back to.
    bool ownerGone() const { return !IsWindow(m_owner) || (m_ownerShown && !IsWindowVisible(m_owner)); }

    void choose(const Item& item) {
        m_chosen = item.id;
        end();
    }
    void end() { endModalLoop(m_levels.front()->hwnd, 1); }

    // Up and down skip separators and wrap around.
    void moveSelection(int step) {
        Level& level = *m_levels.back();
        const int count = static_cast<int>(level.items.size());
        int index = level.selected;
        for (int tries = 0; tries < count; ++tries) {
            index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
            if (!level.items[index].separator()) {
                select(m_levels.size() - 1, index);
                return;
            }
        }
    }

    void handleKey(UINT vk) {
        const Level& level = *m_levels.back();
        const Item* selected = level.selected >= 0 ? &level.items[level.selected] : nullptr;
        switch (vk) {
            case VK_UP: moveSelection(-1); break;
            case VK_DOWN: moveSelection(+1); break;
            case VK_RIGHT: openSelectedPopup(true); break;
            case VK_LEFT:
                if (m_levels.size() > 1) closeDeepest();
                break;
            case VK_RETURN:
                if (selected && selected->popup) openSelectedPopup(true);
                else if (selected && selected->enabled()) choose(*selected);
                break;
            case VK_ESCAPE:
                if (m_levels.size() > 1) closeDeepest();
                else end();
                break;
            default: break;
        }
    }

    // The level and item under a screen point: depth -1 outside every popup, index -1 between items.
    std::pair<int, int> hit(POINT screen) const {
        for (int depth = int(m_levels.size()) - 1; depth >= 0; --depth) {
            const Level& level = *m_levels[depth];
            RECT window;
            GetWindowRect(level.hwnd, &window);
            if (!PtInRect(&window, screen)) continue;
            const POINT client{screen.x - window.left, screen.y - window.top};
            for (size_t i = 0; i < level.layout.rows.size(); ++i)
                if (PtInRect(&level.layout.rows[i], client)) return {depth, int(i)};
            return {depth, -1};
        }
        return {-1, -1};
    }

    void handleStylus(UINT message, POINT screen) {
        const auto [depth, index] = hit(screen);
        if (depth < 0) {
            if (message == WM_LBUTTONDOWN) end();  // a tap outside cancels
            return;
        }
        if (index < 0) return;
        const Item& item = m_levels[depth]->items[index];
        if (item.separator()) return;
        const bool popupAlreadyOpen = item.popup && size_t(depth) + 1 < m_levels.size() &&
                                      m_levels[depth + 1]->menu == item.popup;
        if (popupAlreadyOpen) return;
        closeAbove(depth);
        select(depth, index);
        if (item.popup) openSelectedPopup(false);
        else if (message == WM_LBUTTONUP && item.enabled()) choose(item);
    }

    bool handleInput(MSG& msg) {
        switch (msg.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: handleKey(static_cast<UINT>(msg.wParam)); return true;
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR: return true;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_LBUTTONUP:
            case WM_MOUSEMOVE: {
                POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
                ClientToScreen(msg.hwnd, &screen);
                if (msg.message == WM_MOUSEMOVE && !(msg.wParam & MK_LBUTTON)) return true;
                handleStylus(msg.message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg.message, screen);
                return true;
            }
            default: return false;
        }
    }

    const HWND m_owner;
    const UINT m_flags;
    const bool m_ownerShown;
    std::vector<std::unique_ptr<Level>> m_levels;
    UINT m_chosen = 0;
};

}  // namespace
}  // namespace plat::menu

using namespace plat;
using namespace plat::menu;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!registerPopupClass()) return FALSE;
    UINT chosen = 0;
    {
        Tracker tracker(owner, flags);
        if (!tracker.open(menu, x, y)) return FALSE;
        chosen = tracker.run();
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen) PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, LPRECT rect) {
    std::lock_guard<std::mutex> g(openMenus().lock);
    const auto found = openMenus().rows.find(menu);
    if (found == openMenus().rows.end() || position >= found->second.size() || !rect) return FALSE;
    *rect = found->second[position];
    return TRUE;
}
