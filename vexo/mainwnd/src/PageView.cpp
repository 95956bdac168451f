// The pages' way to the main view's window.
#include "PageView.h"

#include <algorithm>
#include <atomic>

#include "plat/Paint.h"
#include "plat/Timers.h"
#include "plat/controls/ScrollBar.h"

namespace {

// Set by the window thread; read by any thread that notes a repaint.
std::atomic<CWnd*> g_pageViewOverride{nullptr};
std::atomic<CWnd*> g_mainView{nullptr};
// Other threads repaint through the handle: a handle outliving its window fails, a freed object would not.
std::atomic<HWND> g_mainViewWindow{nullptr};

HWND viewWindow() {
    CWnd* override = g_pageViewOverride.load();
    return override ? override->m_hWnd : g_mainViewWindow.load();
}

}  // namespace

CWnd* GetPageView() {
    CWnd* override = g_pageViewOverride.load();
    return override ? override : g_mainView.load();
}

void SetPageView(CWnd* view) { g_pageViewOverride.store(view); }

void SetMainPageView(CWnd* view) {
    g_mainViewWindow.store(view ? view->m_hWnd : nullptr);
    g_mainView.store(view);
}

HWND GetMainPageViewWindow() { return g_mainViewWindow.load(); }

void InvalidatePageView(BOOL erase) {
    if (HWND view = viewWindow()) ::InvalidateRect(view, nullptr, erase);
}

void InvalidatePageViewRect(const RECT& area) {
    if (HWND view = viewWindow()) ::InvalidateRect(view, &area, FALSE);
}

bool SetPageViewTimer(UINT_PTR id, UINT elapseMs) {
    HWND view = viewWindow();
    return view && ::SetTimer(view, id, elapseMs, nullptr) != 0;
}

bool GetPageScrollInfo(SCROLLINFO& info) {
    HWND view = viewWindow();
    info = SCROLLINFO{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    return view && ::GetScrollInfo(view, SB_VERT, &info);
}

void SetPageScrollInfo(const SCROLLINFO& info, BOOL redraw) {
    if (HWND view = viewWindow()) ::SetScrollInfo(view, SB_VERT, &info, redraw);
}

void SetPageScrollRange(int max, int page) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = max;
    info.nPage = static_cast<UINT>(std::max(0, page));
    SetPageScrollInfo(info, TRUE);
}

int GetPageScrollPosition() {
    SCROLLINFO info;
    return GetPageScrollInfo(info) ? info.nPos : 0;
}

void SetPageScrollPosition(int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetPageScrollInfo(info, TRUE);
}
