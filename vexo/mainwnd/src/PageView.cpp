// The pages' way to the main view's window.
#include "PageView.h"

#include <algorithm>

#include "MainView.h"

#include "plat/controls/ScrollBar.h"

// The view defines the pointer; this weak one lets the pages link where no view is built (the pages' tests).
__attribute__((weak)) CMainView* g_MainView = nullptr;

namespace {

CWnd* g_pageViewOverride = nullptr;  // window thread only

HWND viewWindow() {
    CWnd* view = GetPageView();
    return view ? view->m_hWnd : nullptr;
}

}  // namespace

CWnd* GetPageView() { return g_pageViewOverride ? g_pageViewOverride : static_cast<CWnd*>(g_MainView); }

void SetPageView(CWnd* view) { g_pageViewOverride = view; }

void InvalidatePageView(BOOL erase) {
    if (HWND view = viewWindow()) ::InvalidateRect(view, nullptr, erase);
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
