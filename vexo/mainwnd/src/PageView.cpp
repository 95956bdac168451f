// The pages' way to the main view's window.
#include "PageView.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Timers.h"
#include "plat/controls/ScrollBar.h"

namespace {

// Set by the window thread; read by any thread that notes a repaint.
std::atomic<CWnd*> g_pageViewOverride{nullptr};
std::atomic<CWnd*> g_mainView{nullptr};
// Other threads repaint through the handle: a handle outliving its window fails, a freed object would not.
std::atomic<HWND> g_mainViewWindow{nullptr};

// What the main view's page shows that changed since its last paint took it.
struct PageChanges {
    std::mutex lock;
    RECT area{};
    bool everywhere = true;  // a view's first paint draws all of it
};
PageChanges& pageChanges() {
    static PageChanges* changes = new PageChanges;
    return *changes;
}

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
    NotePageChanged(nullptr);
    g_mainViewWindow.store(view ? view->m_hWnd : nullptr);
    g_mainView.store(view);
}

HWND GetMainPageViewWindow() { return g_mainViewWindow.load(); }

void InvalidatePageView(BOOL erase) {
    NotePageChanged(nullptr);
    if (HWND view = viewWindow()) ::InvalidateRect(view, nullptr, erase);
}

void InvalidatePageViewRect(const RECT& area) {
    NotePageChanged(&area);
    if (HWND view = viewWindow()) ::InvalidateRect(view, &area, FALSE);
}

void NotePageChanged(const RECT* area) {
    PageChanges& changes = pageChanges();
    std::lock_guard<std::mutex> hold(changes.lock);
    if (!area)
        changes.everywhere = true;
    else if (!changes.everywhere)
        ::UnionRect(&changes.area, &changes.area, area);
}

RECT TakePageChanges(const RECT& client) {
    PageChanges& changes = pageChanges();
    RECT taken{};
    {
        std::lock_guard<std::mutex> hold(changes.lock);
        taken = changes.everywhere ? client : changes.area;
        changes.everywhere = false;
        changes.area = RECT{};
    }
    RECT within{};
    ::IntersectRect(&within, &taken, &client);
    return within;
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
