// Window hooks: one map from a window to its newest hook; the hooks of a window chain through m_next.
#include "SubclassWnd.h"

#include "plat/Messages.h"

#include <unordered_map>

// Routes a window's messages through a chain of hook objects before its own procedure. Hooking
// puts the object at the head of the window's chain, and the first hook also swaps the window
// procedure for HookWndProc, which looks up the newest hook and calls it. Each hook passes a
// message on through m_next, and the last one calls the original procedure. Unhooking relinks the
// chain and restores that procedure when the last hook goes.
IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

namespace {

// Window thread only, as the windows it names.
std::unordered_map<HWND, CSubclassWnd*>& hookMap() {
    static std::unordered_map<HWND, CSubclassWnd*> map;
    return map;
}

CSubclassWnd* newestHook(HWND hwnd) {
    auto it = hookMap().find(hwnd);
    return it == hookMap().end() ? nullptr : it->second;
}

}  // namespace

CSubclassWnd::~CSubclassWnd() {
    if (m_hWnd) {
        unhook();
        m_hWnd = nullptr;
    }
}

BOOL CSubclassWnd::HookWindow(HWND hwnd) {
    if (hwnd) {
        addTo(hwnd);
    } else if (m_hWnd) {
        unhook();
        m_oldWndProc = nullptr;
    }
    m_hWnd = hwnd;
    return TRUE;
}

void CSubclassWnd::addTo(HWND hwnd) {
    m_next = newestHook(hwnd);
    hookMap()[hwnd] = this;
    if (m_next) {
        // The window already runs HookWndProc here, so the original is copied from the hook below;
        // reading it from the window would make the chain call itself.
        m_oldWndProc = m_next->m_oldWndProc;
    } else {
        m_oldWndProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndProc)));
    }
}

void CSubclassWnd::unhook() {
    auto it = hookMap().find(m_hWnd);
    if (it == hookMap().end()) return;
    if (it->second == this) {
        if (m_next) {
            it->second = m_next;
        } else {
            hookMap().erase(it);
            ::SetWindowLong(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldWndProc));
        }
    } else {
        // An older hook is not in the map, so the chain is walked from the newest to find the one
        // that points here.
        for (CSubclassWnd* hook = it->second; hook; hook = hook->m_next)
            if (hook->m_next == this) {
                hook->m_next = m_next;
                break;
            }
    }
    m_next = nullptr;
}

void CSubclassWnd::removeAllHooks(HWND hwnd) {
    while (CSubclassWnd* hook = newestHook(hwnd)) hook->HookWindow(nullptr);
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_next) return m_next->WindowProc(message, wParam, lParam);
    return ::CallWindowProc(m_oldWndProc, m_hWnd, message, wParam, lParam);
}

LRESULT HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CSubclassWnd* hook = newestHook(hwnd);
    if (!hook) return ::DefWindowProc(hwnd, message, wParam, lParam);
    // The window's last message: its own procedure gets it after the hooks are gone, so that it can finish.
    if (message == WM_NCDESTROY) {
        // Read before the removal, because HookWindow(nullptr) clears m_oldWndProc.
        const WNDPROC original = hook->m_oldWndProc;
        CSubclassWnd::removeAllHooks(hwnd);
        return ::CallWindowProc(original, hwnd, message, wParam, lParam);
    }
    return hook->WindowProc(message, wParam, lParam);
}
