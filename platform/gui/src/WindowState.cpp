// Window data, the parent/child and owner trees, enabling, and window text.
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat {
namespace {

// Reads and changes the data kept in window records and walks the links between them: parent and
// children, owner, and the top-level list. Lookups and tree changes happen under windowLock(),
// while styles, enabling and text go through messages sent without it, so the window procedure can
// take part. Several functions pass handles that are not local to remoteWindowHandler().
// Enumeration copies the handles first and calls back without the lock, so a callback is free to
// create or destroy windows.
bool readExtra(const std::vector<BYTE>& extra, int index, LONG_PTR& value) {
    if (index < 0) return false;
    const size_t at = static_cast<size_t>(index);
    // With an 8-byte LONG_PTR and 12 extra bytes, index 0 reads 8 bytes, index 8 falls through to
    // the 4-byte slot below, and index 9 fails. memcpy is used because an index need not be
    // aligned.
    if (at + sizeof(LONG_PTR) <= extra.size()) {
        std::memcpy(&value, extra.data() + at, sizeof(LONG_PTR));
        return true;
    }
    if (at + sizeof(LONG) <= extra.size()) {  // a 32-bit slot at the end of a small extra area
        LONG small;
        std::memcpy(&small, extra.data() + at, sizeof small);
        value = small;
        return true;
    }
    return false;
}

// Uses the same width rules as readExtra, so a value is read back at the width it was written. In
// the 32-bit slot the upper half is cut off.
bool writeExtra(std::vector<BYTE>& extra, int index, LONG_PTR value) {
    if (index < 0) return false;
    const size_t at = static_cast<size_t>(index);
    if (at + sizeof(LONG_PTR) <= extra.size()) {
        std::memcpy(extra.data() + at, &value, sizeof(LONG_PTR));
        return true;
    }
    if (at + sizeof(LONG) <= extra.size()) {
        const LONG small = static_cast<LONG>(value);
        std::memcpy(extra.data() + at, &small, sizeof small);
        return true;
    }
    return false;
}

// Gives the procedure a say in a style change: WM_STYLECHANGING may edit styleNew, and what it
// leaves there is stored. Only the bits change; showing, repainting or moving the window between
// parent lists is not done here.
LONG_PTR setStyle(const std::shared_ptr<Window>& window, int index, LONG_PTR value) {
    STYLESTRUCT change{};
    {
        std::lock_guard<std::mutex> g(windowLock());
        change.styleOld = index == GWL_STYLE ? window->style : window->exStyle;
    }
    change.styleNew = static_cast<DWORD>(value);
    SendMessage(window->handle, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
    {
        std::lock_guard<std::mutex> g(windowLock());
        (index == GWL_STYLE ? window->style : window->exStyle) = change.styleNew;
    }
    SendMessage(window->handle, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
    return static_cast<LONG_PTR>(change.styleOld);
}

}  // namespace
}  // namespace plat

using namespace plat;

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, message, wParam, lParam);
}

LONG_PTR GetWindowLong(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd, kNotTheDesktop);
    if (!w) return 0;
    switch (index) {
        case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_HWNDPARENT: {
            // A child answers with its parent and a top-level window with its owner.
            Window* up = w->parent ? w->parent : w->owner;
            return reinterpret_cast<LONG_PTR>(up ? up->handle : nullptr);
        }
        case GWL_ID: return w->id;
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWL_USERDATA: return w->userData;
        default: break;
    }
    LONG_PTR value = 0;
    if (!readExtra(w->extra, index, value)) SetLastError(ERROR_INVALID_INDEX);
    return value;
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
    auto window = findOrFail(hwnd, kNotTheDesktop);
    if (!window) return 0;
    // Handled before the lock is taken, because setStyle locks for itself and sends messages.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) return setStyle(window, index, value);
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = window.get();
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(value)));
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(std::exchange(w->instance, reinterpret_cast<HINSTANCE>(value)));
        case GWL_ID: return std::exchange(w->id, value);
        case GWL_USERDATA: return std::exchange(w->userData, value);
        case GWL_HWNDPARENT: {
            Window* old = w->parent ? w->parent : w->owner;
            // For a window with a parent the value is ignored; SetParent is the way to move it. An
            // owner is stored as the top-level window around the handle given, and the desktop or
            // an unknown handle clears it.
            if (!w->parent) {
                Window* newOwner = findLocked(reinterpret_cast<HWND>(value));
                w->owner = newOwner && !newOwner->isDesktop ? topLevelOfLocked(newOwner) : nullptr;
            }
            return reinterpret_cast<LONG_PTR>(old ? old->handle : nullptr);
        }
        default: break;
    }
    LONG_PTR old = 0;
    // The read comes first both to fetch the old value and to check the index, so a bad index
    // writes nothing.
    if (!readExtra(w->extra, index, old) || !writeExtra(w->extra, index, value)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return old;
}

BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (!isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        return remote && remote->isWindow(hwnd) ? TRUE : FALSE;
    }
    std::lock_guard<std::mutex> g(windowLock());
    return findLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* p = findLocked(parent);
    Window* w = findLocked(hwnd);
    return p && w && isDescendantLocked(p, w) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return nullptr;
    if (w->parent) return w->parent->handle;
    // An owner is reported only for WS_POPUP windows; other owned windows get null here and need
    // GW_OWNER.
    if ((w->style & WS_POPUP) && w->owner) return w->owner->handle;
    return nullptr;
}

// Returns the former parent, or the desktop for a window that was top-level, so null means
// failure. A null or desktop parent turns the window into a top-level one. The WS_CHILD bit is
// left as it was.
HWND SetParent(HWND hwnd, HWND newParent) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    Window* np = newParent ? findLocked(newParent) : nullptr;
    if (!w || w->isDesktop || (newParent && !np)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (np && np->isDesktop) np = nullptr;
    // A window placed below itself would make a loop in the tree.
    if (np == w || (np && isDescendantLocked(w, np))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Window* old = w->parent;
    // Must run before w->parent changes, since the parent decides which sibling list the window is
    // in.
    std::erase(siblingsLocked(w), w);
    w->parent = np;
    if (np) {
        // A child has a parent instead of an owner. It enters at the front, whereas CreateWindowEx
        // adds children at the back.
        w->owner = nullptr;
        np->children.insert(np->children.begin(), w);
    } else {
        topLevelsLocked().push_back(w);
        bringToFrontLocked(w);
    }
    return old ? old->handle : desktopLocked().handle;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) {
        auto& list = w->isDesktop ? topLevelsLocked() : w->children;
        return list.empty() ? nullptr : list.front()->handle;
    }
    if (cmd == GW_OWNER) return w->owner ? w->owner->handle : nullptr;
    if (w->isDesktop) return nullptr;
    auto& list = siblingsLocked(w);
    auto at = std::find(list.begin(), list.end(), w);
    switch (cmd) {
        case GW_HWNDFIRST: return list.front()->handle;
        case GW_HWNDLAST: return list.back()->handle;
        // Next means further back and previous means nearer the front; stepping past either end
        // gives null without an error.
        case GW_HWNDNEXT: return at + 1 != list.end() ? (*(at + 1))->handle : nullptr;
        case GW_HWNDPREV: return at != list.begin() ? (*(at - 1))->handle : nullptr;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || w->isDesktop) return nullptr;
    switch (flags) {
        case GA_PARENT: return w->parent ? w->parent->handle : desktopLocked().handle;
        case GA_ROOT: return topLevelOfLocked(w)->handle;
        // Climbs to the top-level window and then along the owners: from a button in a dialog
        // owned by a main window, GA_ROOT gives the dialog and this gives the main window.
        case GA_ROOTOWNER: {
            Window* root = topLevelOfLocked(w);
            while (root->owner) root = root->owner;
            return root->handle;
        }
        default: return nullptr;
    }
}

HWND GetDesktopWindow() {
    std::lock_guard<std::mutex> g(windowLock());
    return desktopLocked().handle;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* p = findOrFailLocked(parent);
    if (!p) return nullptr;
    // Searches direct children only; if several share an id, the one nearest the front wins.
    for (Window* child : p->children)
        if (child->id == id && child->stage != WindowStage::Dead) return child->handle;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return 0;
    return static_cast<int>(w->id);
}

// Returns TRUE even when the callback stops the walk early. Each handle is checked again just
// before its call, as an earlier callback may have destroyed the window.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (!proc) return FALSE;
    for (HWND h : localTopLevelHandles())
        if (IsWindow(h) && !proc(h, param)) break;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    if (!proc) return FALSE;
    std::vector<HWND> handles;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* p = findLocked(parent);
        if (!p) return FALSE;
        std::vector<Window*> tree;
        collectSubtreeLocked(p, tree);
        // Entry 0 is the parent itself, which is not one of its children.
        for (size_t i = 1; i < tree.size(); ++i) handles.push_back(tree[i]->handle);
    }
    for (HWND h : handles)
        if (IsWindow(h) && !proc(h, param)) break;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        auto summary = remote ? remote->describe(hwnd) : std::nullopt;
        if (!summary) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (processId) *processId = summary->processId;
        return summary->threadId;
    }
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd, kNotTheDesktop);
    if (!w) return 0;
    if (processId) *processId = currentProcessId();
    return w->threadId;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        auto summary = remote ? remote->describe(hwnd) : std::nullopt;
        return summary && summary->visible ? TRUE : FALSE;
    }
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    return w && isVisibleLocked(w) ? TRUE : FALSE;
}

// Looks at the window's own bit only, so a child of a disabled window can still count as enabled.
BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND) { return FALSE; }

BOOL IsZoomed(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, so FALSE can mean that it was enabled or that
// the call failed. Messages are sent only on an actual change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto window = findWindow(hwnd);
    if (!window || window->isDesktop) return FALSE;
    LRESULT wasDisabled = 0;
    auto change = [&]() -> LRESULT {
        bool disabled;
        {
            std::lock_guard<std::mutex> g(windowLock());
            disabled = (window->style & WS_DISABLED) != 0;
        }
        if (enable && disabled) {
            {
                std::lock_guard<std::mutex> g(windowLock());
                window->style &= ~WS_DISABLED;
            }
            SendMessage(hwnd, WM_ENABLE, TRUE, 0);
        } else if (!enable && !disabled) {
            // Sent while the window is still enabled, so that it can end a mode such as a drag
            // before input stops.
            SendMessage(hwnd, WM_CANCELMODE, 0, 0);
            {
                std::lock_guard<std::mutex> g(windowLock());
                window->style |= WS_DISABLED;
            }
            const HWND focus = GetFocus();
            // A disabled window must not keep the focus, whether it has it directly or through a
            // child.
            if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
            SendMessage(hwnd, WM_ENABLE, FALSE, 0);
        }
        return disabled ? TRUE : FALSE;
    };
    if (!callOnThread(window->queue, change, wasDisabled)) return FALSE;
    return static_cast<BOOL>(wasDisabled);
}

// The text is handed to the window procedure through WM_SETTEXT, so the window decides what to do
// with it; nothing is stored here.
BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        LRESULT result = 0;
        if (!remote || !remote->send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, INFINITE, result))
            return FALSE;
        return static_cast<BOOL>(result);
    }
    if (!findWindow(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Cleared first so that a later failure leaves an empty string in the buffer.
    buffer[0] = 0;
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        auto summary = remote ? remote->describe(hwnd) : std::nullopt;
        if (!summary) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // One place is kept for the terminator, which copy() does not write: with maxCount 5 the
        // title Editor gives Edit and a count of 4.
        const size_t count = std::min(summary->title.size(), static_cast<size_t>(maxCount - 1));
        summary->title.copy(buffer, count);
        buffer[count] = 0;
        return static_cast<int>(count);
    }
    if (!findWindow(hwnd)) return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

// A remote title is measured from its description without a message, while a local window is asked
// through WM_GETTEXTLENGTH.
int GetWindowTextLength(HWND hwnd) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        auto summary = remote ? remote->describe(hwnd) : std::nullopt;
        return summary ? static_cast<int>(summary->title.size()) : 0;
    }
    if (!findWindow(hwnd)) return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
