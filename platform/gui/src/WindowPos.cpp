// Window geometry: rectangles, coordinate mapping, moving and sizing, z-order, showing and hiding, hit tests.
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Rect.h"
#include "plat/SystemMetrics.h"

#include <algorithm>

namespace plat {
namespace {

// Changes and answers questions about window geometry: position, size, stacking, visibility and
// which window lies under a point. SetWindowPos and ShowWindow hand their work to the window's own
// thread, where setWindowPosHere asks the procedure, changes the record, reports the result by
// message and then tells the observers. Sibling lists run from front to back, so the first hit in
// a search is the one on top. A child's rectangle is relative to its parent's client area, a
// top-level one to the screen. windowLock() is held for reading and changing records but not while
// a window procedure runs.
bool isMinimizeCommand(int cmd) {
    return cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE || cmd == SW_FORCEMINIMIZE;
}

bool isActivatingCommand(int cmd) {
    return cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE ||
           cmd == SW_SHOWDEFAULT;
}

// Under windowLock(): true when the order changed.
bool reorderLocked(Window* w, HWND after) {
    auto& list = siblingsLocked(w);
    // The old order is kept for comparison, so a call that puts the window back where it was, or
    // that only flips WS_EX_TOPMOST, reports no change.
    const std::vector<Window*> before = list;
    if (after == HWND_TOPMOST && !w->isChild()) {
        w->exStyle |= WS_EX_TOPMOST;
        bringToFrontLocked(w);
    } else if (after == HWND_NOTOPMOST && !w->isChild()) {
        w->exStyle &= ~WS_EX_TOPMOST;
        bringToFrontLocked(w);
    } else if (after == HWND_TOP) {
        bringToFrontLocked(w);
    } else if (after == HWND_BOTTOM) {
        // A top-level window sent to the bottom stops being topmost; for a child the mask ~0u
        // leaves the style untouched.
        w->exStyle &= w->isChild() ? ~0u : ~static_cast<DWORD>(WS_EX_TOPMOST);
        std::erase(list, w);
        list.push_back(w);
    } else if (Window* ref = findLocked(after); ref && ref != w && &siblingsLocked(ref) == &list) {
        // Reached only for a reference in the same sibling list; any other handle leaves the order
        // alone. The position is looked up after the erase because that shifts the entries: moving
        // A behind B in A, B, C gives B, C and then B, A, C.
        std::erase(list, w);
        list.insert(std::find(list.begin(), list.end(), ref) + 1, w);
    }
    return before != list;
}

bool isTopLevelOnThisThread(const std::shared_ptr<Window>& w) {
    std::lock_guard<std::mutex> g(windowLock());
    return !w->isChild() && !w->isDesktop;
}

}  // namespace

// Hands the procedure a copy of the window rectangle and takes what it cuts off each side as the
// inset. From 100,100,400,300 an answer of 104,130,396,296 gives 4, 30, 4 and 4. A side pushed
// outwards counts as 0, so an inset is never negative.
void recomputeInset(const std::shared_ptr<Window>& window) {
    RECT r;
    {
        std::lock_guard<std::mutex> g(windowLock());
        r = window->rect;
    }
    const RECT outer = r;
    callWindowProcedure(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    std::lock_guard<std::mutex> g(windowLock());
    window->inset = RECT{std::max<LONG>(0, r.left - outer.left), std::max<LONG>(0, r.top - outer.top),
                         std::max<LONG>(0, outer.right - r.right), std::max<LONG>(0, outer.bottom - r.bottom)};
}

// Width and height travel as 16-bit halves of lParam, width in the low one.
void sendSize(const std::shared_ptr<Window>& window) {
    RECT client;
    bool maximized;
    {
        std::lock_guard<std::mutex> g(windowLock());
        client = clientRectLocked(window.get());
        maximized = (window->style & WS_MAXIMIZE) != 0;
    }
    callWindowProcedure(window, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                        MAKELPARAM(client.right, client.bottom));
}

// Reports the corner of the client area, not of the window: a window at 100,100 with an inset of
// 4,30 sends 104,130.
void sendMove(const std::shared_ptr<Window>& window) {
    POINT origin;
    {
        std::lock_guard<std::mutex> g(windowLock());
        origin = POINT{window->rect.left + window->inset.left, window->rect.top + window->inset.top};
    }
    callWindowProcedure(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
}

void sendSizeAndMove(const std::shared_ptr<Window>& window) {
    sendSize(window);
    sendMove(window);
}

// SetWindowPos on the window's own thread.
BOOL setWindowPosHere(const std::shared_ptr<Window>& window, HWND insertAfter, int x, int y, int cx, int cy,
                      UINT flags) {
    WINDOWPOS pos{window->handle, insertAfter, x, y, cx, cy, flags};
    {
        std::lock_guard<std::mutex> g(windowLock());
        const RECT& r = window->rect;
        // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers mean nothing, so the handler is shown
        // the current ones.
        if (flags & SWP_NOMOVE) pos.x = r.left, pos.y = r.top;
        if (flags & SWP_NOSIZE) pos.cx = r.right - r.left, pos.cy = r.bottom - r.top;
    }
    if (!(flags & SWP_NOSENDCHANGING))
        callWindowProcedure(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler may have rewritten pos, flags included, and its version is what counts from here
    // on.
    flags = pos.flags;

    bool moved = false, sized = false, reordered = false, shown = false, hidden = false, topLevel = false;
    {
        std::lock_guard<std::mutex> g(windowLock());
        // The lock was free while the handler ran, so the window may be gone by now.
        if (window->stage == WindowStage::Dead) return FALSE;
        RECT& r = window->rect;
        const int width = std::max(0, pos.cx), height = std::max(0, pos.cy);
        moved = !(flags & SWP_NOMOVE) && (pos.x != r.left || pos.y != r.top);
        sized = !(flags & SWP_NOSIZE) && (width != r.right - r.left || height != r.bottom - r.top);
        // Move first, then size: the right and bottom edges are worked out from the new left and
        // top.
        if (!(flags & SWP_NOMOVE)) OffsetRect(&r, pos.x - r.left, pos.y - r.top);
        if (!(flags & SWP_NOSIZE)) r.right = r.left + width, r.bottom = r.top + height;
        if (!(flags & SWP_NOZORDER)) reordered = reorderLocked(window.get(), pos.hwndInsertAfter);
        if ((flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE)) window->style |= WS_VISIBLE, shown = true;
        if ((flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) window->style &= ~WS_VISIBLE, hidden = true;
        topLevel = !window->isChild();
        if (!(flags & SWP_NOREDRAW) && (moved || sized || shown || (flags & SWP_FRAMECHANGED))) {
            invalidateFrameLocked(window.get());
            invalidateLocked(window.get(), nullptr, true, true);
        }
        // The parent has to repaint what the window covered before it was hidden, moved or
        // resized.
        if ((hidden || moved || sized) && window->parent) invalidateLocked(window->parent, nullptr, true, false);
    }
    if (sized || (flags & SWP_FRAMECHANGED)) recomputeInset(window);
    // Handlers learn what really changed: a move to the same spot is reported with SWP_NOMOVE even
    // though the caller asked for one.
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;
    if (!reordered) pos.flags |= SWP_NOZORDER;
    {
        // Read again because recomputeInset ran the procedure without the lock, and a nested call
        // may have changed the rectangle.
        std::lock_guard<std::mutex> g(windowLock());
        pos.x = window->rect.left, pos.y = window->rect.top;
        pos.cx = window->rect.right - window->rect.left, pos.cy = window->rect.bottom - window->rect.top;
    }
    if (moved || sized || reordered || shown || hidden || (flags & SWP_FRAMECHANGED))
        callWindowProcedure(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));

    const HWND hwnd = window->handle;
    if (hidden && topLevel && GetActiveWindow() == hwnd) activateAfterLoss(hwnd);
    // A call without SWP_NOACTIVATE activates a visible top-level window, even if it only moves
    // it.
    if (topLevel && !hidden && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) SetActiveWindow(hwnd);
    if (moved || sized) notifyObservers(WindowEvent::Moved, hwnd);
    if (reordered) notifyObservers(WindowEvent::ZOrderChanged, hwnd);
    if (shown) notifyObservers(WindowEvent::Shown, hwnd);
    if (hidden) notifyObservers(WindowEvent::Hidden, hwnd);
    return TRUE;
}

// Visibility changes through setWindowPosHere with move, size, order and activation switched off;
// activation is decided at the end from the command.
BOOL showWindowHere(const std::shared_ptr<Window>& window, int cmd) {
    const HWND hwnd = window->handle;
    bool wasVisible;
    {
        std::lock_guard<std::mutex> g(windowLock());
        wasVisible = (window->style & WS_VISIBLE) != 0;
    }
    // Minimizing is treated as hiding; there is no iconic state, and IsIconic always answers
    // FALSE.
    const bool show = cmd != SW_HIDE && !isMinimizeCommand(cmd);
    if (show != wasVisible) {
        callWindowProcedure(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        // The WM_SHOWWINDOW handler may destroy the window.
        if (!IsWindow(hwnd)) return wasVisible ? TRUE : FALSE;
        if (!show) {
            // The focus goes back to the parent of a hidden child.
            const HWND focus = GetFocus();
            if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
                HWND parent;
                {
                    std::lock_guard<std::mutex> g(windowLock());
                    parent = window->parent ? window->parent->handle : nullptr;
                }
                SetFocus(parent);
            }
        }
        setWindowPosHere(window, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                             (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    const bool topLevel = isTopLevelOnThisThread(window);
    if (cmd == SW_SHOWMAXIMIZED && topLevel) {
        {
            std::lock_guard<std::mutex> g(windowLock());
            // Set before the resize so that handlers called during it already find the window
            // maximized.
            window->style |= WS_MAXIMIZE;
        }
        setWindowPosHere(window, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (show && topLevel && isActivatingCommand(cmd) && IsWindowEnabled(hwnd)) {
        SetActiveWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

// The deepest visible child under a screen point, starting from a top-level window; stops at a disabled one.
// Transparent children let the stylus through to the siblings beneath them.
Window* descendLocked(Window* top, POINT screen) {
    Window* current = top;
    for (;;) {
        Window* next = nullptr;
        const POINT origin = clientOriginOnScreenLocked(current);
        for (Window* child : current->children) {
            if (!(child->style & WS_VISIBLE) || child->stage != WindowStage::Alive) continue;
            if (child->exStyle & WS_EX_TRANSPARENT) continue;
            RECT r = child->rect;
            OffsetRect(&r, origin.x, origin.y);
            if (!PtInRect(&r, screen)) continue;
            next = child;
            break;
        }
        // A disabled child takes no hit itself: the search ends at its parent rather than trying
        // the siblings beneath the child.
        if (!next || (next->style & WS_DISABLED)) return current;
        current = next;
    }
}

Window* topLevelAtLocked(POINT screen) {
    for (Window* top : topLevelsLocked()) {
        if (!(top->style & WS_VISIBLE) || top->stage != WindowStage::Alive) continue;
        if (PtInRect(&top->rect, screen)) return top;
    }
    return nullptr;
}

}  // namespace plat

using namespace plat;

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return FALSE;
    if (w->isDesktop) return SetRect(rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // A child's stored rectangle is relative to its parent, so only its size is taken from there
    // and the corner comes from the screen origin.
    const POINT origin = windowOriginOnScreenLocked(w);
    *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left), origin.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return FALSE;
    if (w->isDesktop) return SetRect(rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    *rect = clientRectLocked(w);
    return TRUE;
}

// Shifts the points by the difference of two client origins, with null and the desktop standing
// for the screen at 0,0. From a window whose client area starts at 104,130 to the screen, 10,10
// becomes 114,140. The shift is returned with x in the low word and y in the high word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT fromOrigin{0, 0}, toOrigin{0, 0};
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* f = from ? findLocked(from) : nullptr;
        Window* t = to ? findLocked(to) : nullptr;
        if ((from && !f) || (to && !t)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (f && !f->isDesktop) fromOrigin = clientOriginOnScreenLocked(f);
        if (t && !t->isDesktop) toOrigin = clientOriginOnScreenLocked(t);
    }
    const LONG dx = fromOrigin.x - toOrigin.x, dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A return of 0 can mean failure or no shift, so the last error is cleared on success to tell
    // them apart.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    MapWindowPoints(hwnd, nullptr, point, 1);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    MapWindowPoints(nullptr, hwnd, point, 1);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto window = findWindow(hwnd);
    if (!window || window->isDesktop) return FALSE;
    LRESULT result = FALSE;
    if (!callOnThread(window->queue, [&] { return static_cast<LRESULT>(setWindowPosHere(window, insertAfter, x, y, cx, cy, flags)); },
                      result))
        return FALSE;
    return static_cast<BOOL>(result);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Gives the visibility from before the call, so FALSE covers both a window that was hidden and a
// call that failed.
BOOL ShowWindow(HWND hwnd, int cmd) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        bool wasVisible = false;
        if (!remote || !remote->showWindow(hwnd, cmd, wasVisible)) return FALSE;
        return wasVisible ? TRUE : FALSE;
    }
    auto window = findWindow(hwnd);
    if (!window || window->isDesktop) return FALSE;
    LRESULT result = FALSE;
    if (!callOnThread(window->queue, [&] { return static_cast<LRESULT>(showWindowHere(window, cmd)); }, result))
        return FALSE;
    return static_cast<BOOL>(result);
}

HWND WindowFromPoint(POINT point) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* top = topLevelAtLocked(point);
    if (!top) return desktopLocked().handle;
    return descendLocked(top, point)->handle;
}

// Looks one level down only. The point is in the parent's client coordinates, or in screen
// coordinates for the desktop. A point outside the client area gives null, while one inside that
// hits no child gives the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* p = findOrFailLocked(parent);
    if (!p) return nullptr;
    if (p->isDesktop) {
        for (Window* top : topLevelsLocked()) {
            if ((flags & CWP_SKIPINVISIBLE) && !(top->style & WS_VISIBLE)) continue;
            if ((flags & CWP_SKIPDISABLED) && (top->style & WS_DISABLED)) continue;
            if (PtInRect(&top->rect, point)) return top->handle;
        }
        return p->handle;
    }
    const RECT client = clientRectLocked(p);
    if (!PtInRect(&client, point)) return nullptr;
    for (Window* child : p->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (child->exStyle & WS_EX_TRANSPARENT)) continue;
        if (PtInRect(&child->rect, point)) return child->handle;
    }
    return p->handle;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }
