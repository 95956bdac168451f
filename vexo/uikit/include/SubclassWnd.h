// Hooks on windows that are not framework objects of their own: each hook replaces the window's procedure, sees
// its messages first and passes on what it does not keep. Any number of hooks may watch one window; the newest
// sees a message first, and they are removed in any order, or all at once when the window is finally destroyed.
#pragma once

#include "plat/AfxObject.h"
#include "plat/Window.h"

class CSubclassWnd : public CObject {
    DECLARE_DYNAMIC(CSubclassWnd)

public:
    CSubclassWnd() = default;
    ~CSubclassWnd() override;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // A window installs this hook on it; null removes the hook from the window it watches. Always TRUE.
    BOOL HookWindow(HWND hwnd);
    BOOL IsHooked() const { return m_hWnd != nullptr; }
    HWND GetHwnd() const { return m_hWnd; }

    // Passes the message to the next older hook, or to the window's own procedure after the oldest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend LRESULT HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void addTo(HWND hwnd);
    void unhook();
    static void removeAllHooks(HWND hwnd);

    HWND m_hWnd = nullptr;
    WNDPROC m_oldWndProc = nullptr;  // the window's procedure before its first hook
    CSubclassWnd* m_next = nullptr;  // the hook installed before this one on the same window
};

// The procedure of every hooked window.
LRESULT HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
