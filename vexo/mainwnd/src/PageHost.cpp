// The page host: geometry and painting of the tab strip, the header band and the folder around the current page,
// and the routing of stylus, key and scroll input to the pages.
#include "PageHost.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "AntiAliasedLine.h"
#include "DetailSubPane.h"
#include "DownloadListPane.h"
#include "DownloadLogPane.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"
#include "HomePane.h"
#include "MessagePump.h"
#include "ManagerPages.h"
#include "SubPanes.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Regions.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/Shell.h"
#include "plat/Threads.h"

#include <algorithm>

namespace {

constexpr int kTabHeight = 22;
constexpr int kTabWidth = 24;
constexpr int kCurrentTabWidth = 44;
constexpr int kArrowZone = 20;
constexpr int kRowHeight = 22;
constexpr DWORD kBusyWaitMs = 50;

constexpr UINT kPageTitleIds[kPageCount] = {IDS_PAGE_HOME, IDS_PAGE_DOWNLOADS, IDS_PAGE_GROUPS, IDS_PAGE_SCHEDULER,
                                            IDS_LOG,       IDS_SITES,          IDS_OPTIONS};
// Focus values that mean the page's header has the focus.
constexpr int kHeaderMarkers[kPageCount] = {kFocusHeader, kFocusListHeader, kFocusSchedulerHeader,
                                            kFocusSchedulerHeader, kFocusHeader, kFocusHeader, kFocusHeader};

// Downloads menu commands.
// Groups menu commands.

constexpr COLORREF kWhite = RGB(255, 255, 255);

// The icon strip the tabs and the header use, and the one the current tab's bigger icon comes from.
int smallStrip() { return IsHighResolution() ? 44 : 22; }
int largeStrip() { return IsHighResolution() ? 64 : 32; }

bool schedulerShowsLog() { return g_SchedulerPane.ShowsLog(); }

HRGN unionOf(HRGN a, HRGN b) {
    if (a && b) CombineRgn(a, a, b, RGN_OR);
    if (b) DeleteObject(b);
    return a;
}

// The current tab's icon stands this much above the tab strip, whose top is one pixel below the page.
int raisedIconRise() { return ScaleY(12); }

}  // namespace

CPageHost::CPageHost() { m_largeRows = g_Settings.General.bShowTopBar.load() ? 1 : 0; }

CPageHost::~CPageHost() = default;

RECT CPageHost::viewClientRect() const {
    RECT client{};
    CWnd* view = GetPageView();
    if (view && view->m_hWnd) view->GetClientRect(&client);
    return client;
}

int CPageHost::GetCurrentPage() const {
    return std::clamp(m_firstVisibleTab + m_currentTab, 0, kPageCount - 1);
}

int CPageHost::defaultRowHeight() const { return ScaleY(kRowHeight) * (m_largeRows ? 2 : 1); }

int CPageHost::GetRowHeight() const {
    // The list's header line holds the top bar's controls.
    if (GetCurrentPage() == kPageDownloads && g_DownloadListPane.ShowsList())
        return g_DownloadListPane.GetHeaderHeight();
    return defaultRowHeight();
}

CString CPageHost::GetPageTitle(int index) const {
    const int page = index == -1 ? GetCurrentPage() : m_firstVisibleTab + index;
    if (index < -1 || page < 0 || page >= kPageCount) return CString();
    return LoadText(kPageTitleIds[page]);
}

int CPageHost::currentFocus() const {
    switch (GetCurrentPage()) {
        case kPageHome: return g_HomePane.GetFocus();
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList()) return g_DownloadListPane.GetFocus();
            return DetailSubPaneFocus();
        case kPageGroups: return g_GroupsPane.GetFocus();
        case kPageScheduler: return schedulerShowsLog() ? g_ScheduleLogPane.GetFocus() : g_SchedulerPane.GetFocus();
        case kPageLog: return g_AppLogPane.GetFocus();
        case kPageSites: return g_SitesPane.GetFocus();
        default: return g_OptionsPane.GetFocus();
    }
}

int CPageHost::currentHeaderMarker() const {
    const int page = GetCurrentPage();
    if (page == kPageDownloads && !g_DownloadListPane.ShowsList()) return kFocusSubPaneHeader;
    return kHeaderMarkers[page];
}

bool CPageHost::IsFocusOnHeader() const {
    if (!m_keyboardMode) return false;
    if (GetCurrentPage() == kPageGroups) return g_GroupsPane.IsHeaderFocused();
    return currentFocus() == currentHeaderMarker();
}

bool CPageHost::IsNoRowSelected() const { return m_keyboardMode && currentFocus() == kFocusNone; }

void CPageHost::Layout() {
    const RECT client = viewClientRect();
    m_pageRect.left = client.left + ScaleX(2);
    m_pageRect.right = client.right - ScaleX(2);
    m_pageRect.top = client.top + GetRowHeight() + ScaleY(3);
    m_pageRect.bottom = client.bottom - ScaleY(kTabHeight) - ScaleY(3);
    const RECT& page = m_pageRect;
    g_DownloadListPane.ReleaseScrollBar();
    switch (GetCurrentPage()) {
        case kPageHome: g_HomePane.Layout(page); break;
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList())
                g_DownloadListPane.Layout(page);
            else
                DetailSubPaneLayout(page);
            break;
        case kPageGroups: g_GroupsPane.Layout(page); break;
        case kPageScheduler: schedulerShowsLog() ? g_ScheduleLogPane.Layout(page) : g_SchedulerPane.Layout(page); break;
        case kPageLog: g_AppLogPane.Layout(page); break;
        case kPageSites: g_SitesPane.Layout(page); break;
        case kPageOptions: g_OptionsPane.Layout(page); break;
    }
}

void CPageHost::SetPage(int page) {
    m_firstVisibleTab = 0;
    m_currentTab = std::clamp(page, 0, kPageCount - 1);
    Layout();
    InvalidatePageView(FALSE);
}

// Keeps the page among the visible tabs, scrolling the strip by as little as needed.
void CPageHost::selectPage(int page) {
    page = (page + kPageCount) % kPageCount;
    const int visible = std::max(1, m_visibleTabCount);
    if (page < m_firstVisibleTab) m_firstVisibleTab = page;
    if (page >= m_firstVisibleTab + visible) m_firstVisibleTab = page - visible + 1;
    m_currentTab = page - m_firstVisibleTab;
    Layout();
    InvalidatePageView(FALSE);
}

void CPageHost::setLargeRows(bool on) {
    m_largeRows = on ? 1 : 0;
    g_Settings.General.bShowTopBar.store(m_largeRows);
    Layout();
    InvalidatePageView(FALSE);
}

// ---- Painting ------------------------------------------------------------------------------------------------

int CPageHost::fittingTabs(const RECT& client, int first) const {
    const int arrowZones = first == 0 ? 1 : 2;
    const int room = client.right - client.left - ScaleX(kCurrentTabWidth) - ScaleX(kArrowZone) * arrowZones;
    return std::clamp(room / ScaleX(kTabWidth) + 1, 1, kPageCount - first);
}

void CPageHost::Paint(CDC* dc, const RECT& client) {
    // Before the first part drawn: the tabs' background takes its colour too.
    g_Theme.LoadColors();
    const int page = GetCurrentPage();
    m_visibleTabCount = fittingTabs(client, m_firstVisibleTab);
    if (page >= m_firstVisibleTab + m_visibleTabCount) {
        // The strip starts at the first page after SetPage; where that hides the current page, it scrolls.
        m_firstVisibleTab = std::max(1, page - fittingTabs(client, 1) + 1);
        m_visibleTabCount = fittingTabs(client, m_firstVisibleTab);
    }
    m_currentTab = page - m_firstVisibleTab;
    PaintTabs(dc, client);
    PaintHeaderBand(dc, client);
    PaintHeader(dc);
    PaintBody(dc, client);
}

void CPageHost::layoutTabs(const RECT& client) {
    const int top = client.bottom - ScaleY(kTabHeight) - ScaleY(2);
    const int bottom = client.bottom - ScaleY(2);
    const int x0 = client.left + (m_firstVisibleTab != 0 ? ScaleX(kArrowZone) : 0);
    const int narrow = ScaleX(kTabWidth), wide = ScaleX(kCurrentTabWidth);
    m_tabRects.assign(static_cast<size_t>(m_visibleTabCount), RECT{});
    for (int position = 0; position < m_visibleTabCount; ++position) {
        RECT& slot = m_tabRects[static_cast<size_t>(position)];
        if (position < m_currentTab)
            slot = RECT{x0 + narrow * position, top, x0 + narrow * (position + 1), bottom};
        else if (position == m_currentTab)
            slot = RECT{x0 + narrow * position, top, x0 + narrow * position + wide, bottom};
        else
            slot = RECT{x0 + wide + ScaleX(4) + narrow * (position - 1), top,
                        x0 + wide + ScaleX(4) + narrow * position, bottom};
    }
}

void CPageHost::PaintTabs(CDC* dc, const RECT& client) {
    FillVerticalGradient(dc->m_hDC, client, kWhite, g_Theme.clrBtnFace);
    layoutTabs(client);
    for (int position = 0; position < m_visibleTabCount; ++position) {
        if (position == m_currentTab) continue;
        const RECT& slot = m_tabRects[static_cast<size_t>(position)];
        DrawStripIcon(dc->m_hDC, smallStrip(), m_firstVisibleTab + position, slot.left,
                      client.bottom - ScaleY(kTabHeight) - ScaleY(2));
    }
}

void CPageHost::PaintHeaderBand(CDC* dc, const RECT& client) {
    const int button = IsHighResolution() ? 44 : 22;
    m_headerButton1 = RECT{client.left, client.top, client.left + button, client.top + button};
    const int rowBottom = GetRowHeight() + ScaleY(2);
    FillVerticalGradient(dc->m_hDC, RECT{client.left, client.top + ScaleY(2), client.right, rowBottom},
                         g_Theme.clrBtnFace, kWhite);
    const int pageMiddle = m_pageRect.right - (m_pageRect.right - m_pageRect.left) / 2 - ScaleX(2);
    m_headerRect = RECT{client.left, client.top + ScaleY(2), m_largeRows ? client.right : pageMiddle, rowBottom};
    m_headerButton2 = m_headerRect;
    m_headerButton2.right = pageMiddle;
    m_headerButton2.bottom = ScaleY(kRowHeight) + ScaleY(2);
    if (m_keyboardMode && IsFocusOnHeader()) DrawRoundFrame(dc->m_hDC, m_headerRect, ScaleX(6), g_Theme.clrFaceTint);
    DrawStripIcon(dc->m_hDC, smallStrip(), m_largeRows ? 16 : 15, client.left, client.top + ScaleY(4));
}

void CPageHost::PaintHeader(CDC* dc) {
    const RECT& header = m_headerRect;
    switch (GetCurrentPage()) {
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList())
                g_DownloadListPane.PaintHeader(dc, header);
            else
                DetailSubPaneHeader(dc, header);
            break;
        case kPageGroups: g_GroupsPane.PaintHeader(dc, header); break;
        case kPageScheduler:
            schedulerShowsLog() ? g_ScheduleLogPane.Header(dc, header) : g_SchedulerPane.Header(dc, header);
            break;
        default: DrawStatusHeader(dc, header); break;
    }
}

void CPageHost::paintFolder(HDC dc, const RECT& client) {
    const RECT& page = m_pageRect;
    const int tongueLeft = page.left + ScaleX(kTabWidth) * m_currentTab + (m_firstVisibleTab ? ScaleX(kArrowZone) : 0);
    HRGN shape = CreateRoundRectRegion(page.left, page.top, page.right, page.bottom, ScaleX(8), ScaleY(8));
    shape = unionOf(shape, CreateRoundRectRegion(tongueLeft, page.top, tongueLeft + ScaleX(kCurrentTabWidth),
                                                 client.bottom - ScaleY(2), ScaleX(6), ScaleY(6)));
    if (!m_largeRows) {
        const int titleLeft = page.right - (page.right - page.left) / 2 - ScaleX(2);
        const RECT title{titleLeft, client.top + ScaleY(3), page.right, page.bottom};
        shape = unionOf(shape, CreateRoundRectRegion(title.left, title.top, title.right, title.bottom, ScaleX(6),
                                                     ScaleY(6)));
        FillAndFrameRegion(dc, shape, kWhite, g_Theme.clrCaption);
        const RECT band{title.left + 1, title.top + 1, page.right - ScaleX(2), ScaleY(kRowHeight) + ScaleY(4)};
        FillVerticalGradient(dc, band, g_Theme.clrBtnFace, kWhite);
        HGDIOBJ oldFont = SelectObject(dc, g_Theme.fontBigBold.m_hObject);
        const CString text = GetPageTitle(-1);
        const SIZE size = MeasureText(dc, text);
        const int x = (title.left + title.right - size.cx) / 2;
        const int y = title.top + std::max(0, (band.bottom - title.top - size.cy) / 2);
        const RECT clip{title.left, title.top, title.right, band.bottom};
        DrawClippedText(dc, x + 1, y + 1, clip, text, g_Theme.clrHighlight);
        DrawClippedText(dc, x, y, clip, text, g_Theme.clrHighlightText);
        SelectObject(dc, oldFont);
    } else {
        FillAndFrameRegion(dc, shape, kWhite, g_Theme.clrCaption);
    }
    if (shape) DeleteObject(shape);
}

void CPageHost::paintPressedLabel(HDC dc) {
    if (m_pressedTab < 0 || m_pressedTab >= static_cast<int>(m_tabRects.size())) return;
    const RECT& tab = m_tabRects[static_cast<size_t>(m_pressedTab)];
    HGDIOBJ oldFont = SelectObject(dc, g_Theme.fontSmall.m_hObject);
    const CString title = GetPageTitle(m_pressedTab);
    const SIZE size = MeasureText(dc, title);
    int left = (tab.left + tab.right - size.cx) / 2;
    if (size.cx > tab.right - tab.left) {
        if (m_pressedTab == 0) left = tab.left;
        if (m_pressedTab == static_cast<int>(m_tabRects.size()) - 1) left = tab.right - size.cx;
    }
    const int bottom = tab.bottom - ScaleY(4);
    const RECT label{left, bottom - size.cy, left + size.cx, bottom};
    // The same shadow as the page title, so the pale label reads over the icons.
    const RECT shadow{label.left, label.top, label.right + 1, label.bottom + 1};
    DrawClippedText(dc, label.left + 1, label.top + 1, shadow, title, g_Theme.clrHighlight);
    DrawClippedText(dc, label.left, label.top, shadow, title, g_Theme.clrInfoBk);
    SelectObject(dc, oldFont);
}

void CPageHost::paintArrows(CDC* dc, const RECT& client) {
    const bool left = m_firstVisibleTab != 0;
    const bool right = m_firstVisibleTab + m_visibleTabCount < kPageCount;
    for (int side = 0; side < 2; ++side) {
        if (side == 0 ? !left : !right) continue;
        // x of a point measured inward from the strip's end on this side.
        auto at = [&](int inward) { return side == 0 ? client.left + ScaleX(inward) : client.right - ScaleX(inward); };
        const RECT zone{std::min(at(2), at(10)), client.bottom - ScaleY(kTabHeight) - ScaleY(3),
                        std::max(at(2), at(10)), client.bottom};
        FillVerticalGradient(dc->m_hDC, zone, kWhite, g_Theme.clrBtnFace);
        const POINT tip{at(2), client.bottom - ScaleY(14)};
        const POINT upper{at(10), client.bottom - ScaleY(22)};
        const POINT lower{at(10), client.bottom - ScaleY(6)};
        const POINT triangle[3] = {tip, upper, lower};
        if (HRGN region = CreatePolygonRegion(triangle, 3, kRegionWindingMode)) {
            HBRUSH brush = CreateSolidBrush(g_Theme.clrHighlight);
            FillRgn(dc->m_hDC, region, brush);
            DeleteObject(brush);
            DeleteObject(region);
        }
        DrawAntiAliasedLine(dc, tip.x, tip.y, lower.x, lower.y, g_Theme.clrHighlight);
        DrawAntiAliasedLine(dc, upper.x, upper.y, lower.x, lower.y, g_Theme.clrHighlight);
        DrawAntiAliasedLine(dc, tip.x, tip.y, upper.x, upper.y, g_Theme.clrCaption);
    }
}

int RaisedTabReach() { return raisedIconRise() - (ScaleY(3) - ScaleY(2)); }

void CPageHost::PaintBody(CDC* dc, const RECT& client) {
    HDC hdc = dc->m_hDC;
    paintFolder(hdc, client);
    if (m_currentTab >= 0 && m_currentTab < static_cast<int>(m_tabRects.size())) {
        const RECT& slot = m_tabRects[static_cast<size_t>(m_currentTab)];
        DrawStripIcon(hdc, largeStrip(), GetCurrentPage(), slot.left + ScaleX(8), slot.top - raisedIconRise());
        if (IsNoRowSelected())
            DrawRoundFrame(hdc, RECT{slot.left + ScaleX(4), slot.top - raisedIconRise(), slot.right, slot.bottom},
                           ScaleX(6), g_Theme.clrFaceTint);
    }
    paintPressedLabel(hdc);
    paintArrows(dc, client);
    PaintPage(dc);
}

void CPageHost::PaintPage(CDC* dc) {
    const RECT& page = m_pageRect;
    switch (GetCurrentPage()) {
        case kPageHome: g_HomePane.Paint(dc, page); break;
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList())
                g_DownloadListPane.Paint(dc, page);
            else
                DetailSubPanePaint(dc, page);
            break;
        case kPageGroups: g_GroupsPane.Paint(dc, page); break;
        case kPageScheduler:
            schedulerShowsLog() ? g_ScheduleLogPane.Paint(dc, page) : g_SchedulerPane.Paint(dc, page);
            break;
        case kPageLog: g_AppLogPane.Paint(dc, page); break;
        case kPageSites: g_SitesPane.Paint(dc, page); break;
        case kPageOptions: g_OptionsPane.Paint(dc, page); break;
    }
}

// ---- Stylus ---------------------------------------------------------------------------------------------------

int CPageHost::HitTestTab(int x, int y) {
    if (m_tabRects.empty()) return -1;
    const RECT& first = m_tabRects.front();
    if (y < first.top || y > first.bottom) return -9;
    if (x < first.left) return -2;
    if (x > m_tabRects.back().right) return -3;
    for (int position = 0; position < static_cast<int>(m_tabRects.size()); ++position) {
        const RECT& slot = m_tabRects[static_cast<size_t>(position)];
        if (x < slot.left || x >= slot.right) continue;
        if (position == m_currentTab) return -4;
        m_pressedTab = position;
        return position;
    }
    return -9;
}

bool CPageHost::SelectTabAt(int x, int y) {
    const int position = HitTestTab(x, y);
    if (position < 0 || position == m_currentTab) return false;
    m_currentTab = position;
    return true;
}

void CPageHost::SyncHeaderButtonEdge() {
    if (GetCurrentPage() != kPageDownloads) return;
    const int edge =
        g_DownloadListPane.ShowsList() ? g_DownloadListPane.GetHeaderButtonRight() : DetailSubPaneHeaderEdge();
    if (edge > 0) m_headerButton2.right = edge;
}

bool CPageHost::HitTestHeaderButtons(int x, int y) {
    SyncHeaderButtonEdge();
    const POINT point{x, y};
    return PtInRect(&m_headerButton1, point) || PtInRect(&m_headerButton2, point);
}

void CPageHost::OnLButtonDown(UINT flags, POINT point) {
    m_keyboardMode = 0;
    CWnd* view = GetPageView();
    SHRGINFO gesture{sizeof(SHRGINFO), view ? view->m_hWnd : nullptr, point, SHRG_RETURNCMD};
    if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
        if (HitTestTab(point.x, point.y) < 0) OnContextMenu(point.x, point.y);
        return;
    }
    if (SelectTabAt(point.x, point.y)) {
        Layout();
        InvalidatePageView(TRUE);
        return;
    }
    OnTap(point.x, point.y, flags);
}

void CPageHost::OnLButtonUp(UINT flags, POINT point) {
    m_pressedTab = -1;
    // Marking rows by dragging lasts while the stylus is down.
    g_SchedulerPane.EndDrag();
    g_SitesPane.EndDrag();
    g_MirrorsPane.EndDrag();
    InvalidatePageView(FALSE);
}

int CPageHost::OnTap(int x, int y, UINT flags) {
    const POINT point{x, y};
    if (HitTestHeaderButtons(x, y) || (!m_largeRows && PtInRect(&m_headerRect, point))) {
        setLargeRows(!m_largeRows);
        return 1;
    }
    switch (GetCurrentPage()) {
        case kPageHome: return g_HomePane.Tap(x, y);
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList()) return g_DownloadListPane.OnTap(x, y, flags);
            return DetailSubPaneTap(x, y, flags);
        case kPageGroups: return g_GroupsPane.OnTap(x, y);
        case kPageScheduler: return tapSchedulerPage(x, y, flags);
        case kPageLog: return 1;
        case kPageSites: return g_SitesPane.Tap(x, y, flags);
        default: return g_OptionsPane.Tap(x, y, flags);
    }
}

int CPageHost::tapSchedulerPage(int x, int y, UINT flags) {
    const bool showedLog = schedulerShowsLog();
    const int taken = showedLog ? g_ScheduleLogPane.Tap(x, y, flags) : g_SchedulerPane.Tap(x, y, flags);
    // A tap on the switch shows the other half, which takes its own scroll range.
    if (schedulerShowsLog() != showedLog) Layout();
    return taken;
}

void CPageHost::OnContextMenu(int x, int y) {
    switch (GetCurrentPage()) {
        case kPageHome: g_HomePane.Menu(x, y); break;
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList())
                g_DownloadListPane.ShowContextMenu(x, y);
            else
                DetailSubPaneMenu(x, y);
            break;
        case kPageGroups: g_GroupsPane.ShowContextMenu(x, y); break;
        case kPageScheduler: schedulerShowsLog() ? g_ScheduleLogPane.Menu(x, y) : g_SchedulerPane.Menu(x, y); break;
        case kPageLog: g_AppLogPane.Menu(x, y); break;
        case kPageSites: g_SitesPane.Menu(x, y); break;
        case kPageOptions: g_OptionsPane.Menu(x, y); break;
    }
}

int CPageHost::OnMouseMove(int x, int y, UINT flags) {
    switch (GetCurrentPage()) {
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList()) return g_DownloadListPane.OnMouseMove(x, y, flags);
            return DetailSubPaneMove(x, y, flags);
        case kPageGroups: return g_GroupsPane.Move(x, y, flags);
        case kPageScheduler: return schedulerShowsLog() ? 0 : g_SchedulerPane.Move(x, y, flags);
        case kPageSites: return g_SitesPane.Move(x, y, flags);
        default: return 0;
    }
}

// ---- Keys and scrolling -------------------------------------------------------------------------------------

int CPageHost::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    m_keyboardMode = 1;
    const int consumed = routeKey(key, repeat, flags);
    if (consumed) {
        Layout();
        InvalidatePageView(FALSE);
    }
    return consumed;
}

int CPageHost::routeKey(UINT key, UINT repeat, UINT flags) {
    if (IsFocusOnHeader()) {
        if (key == VK_LEFT) {
            setLargeRows(false);
            return 1;
        }
        if (key == VK_RIGHT && !m_largeRows) {
            setLargeRows(true);
            return 1;
        }
    }
    int consumed = 0;
    switch (GetCurrentPage()) {
        case kPageHome: consumed = g_HomePane.Key(key); break;
        case kPageDownloads:
            if (g_DownloadListPane.ShowsList())
                consumed = g_DownloadListPane.OnKeyDown(key, repeat, flags);
            else
                consumed = DetailSubPaneKey(key);
            break;
        case kPageGroups: consumed = g_GroupsPane.OnKeyDown(key); break;
        case kPageScheduler:
            consumed = schedulerShowsLog() ? g_ScheduleLogPane.Key(key, repeat, flags)
                                           : g_SchedulerPane.Key(key, repeat, flags);
            break;
        case kPageLog: consumed = g_AppLogPane.Key(key, repeat, flags); break;
        case kPageSites: consumed = g_SitesPane.Key(key, repeat, flags); break;
        case kPageOptions: consumed = g_OptionsPane.Key(key, repeat, flags); break;
    }
    if (consumed) return 1;
    if (key == VK_LEFT || key == VK_RIGHT) {
        selectPage(GetCurrentPage() + (key == VK_LEFT ? -1 : 1));
        return 1;
    }
    return 0;
}

void CPageHost::OnVScroll(UINT code, int position) {
    switch (GetCurrentPage()) {
        case kPageHome: g_HomePane.VScroll(code, position); break;
        case kPageLog: g_AppLogPane.VScroll(code, position); break;
        default: ScrollPageVertically(code, position); break;
    }
    InvalidatePageView(FALSE);
}

// ---- Downloads and groups ---------------------------------------------------------------------------------------

void CPageHost::InvalidateDownload(const CDownloadEntry* entry) {
    if (entry && m_pendingRepaints.NoteDownload(entry)) askForRepaintTimer();
}

void CPageHost::InvalidateDownloadLog(const CDownloadEntry* entry) {
    if (entry && m_pendingRepaints.NoteDownloadLog(entry)) askForRepaintTimer();
}

void CPageHost::InvalidatePage(int page) {
    if (m_pendingRepaints.NotePage(page)) askForRepaintTimer();
}

void CPageHost::InvalidatePageLog(int page) {
    if (m_pendingRepaints.NotePageLog(page)) askForRepaintTimer();
}

void CPageHost::askForRepaintTimer() {
    // Without a view window there is nothing to repaint: the notes go, and the next one asks again.
    if (!SetPageViewTimer(kRepaintTimer, kRepaintFrameMs)) m_pendingRepaints.Take();
}

void CPageHost::RepaintNoted() {
    const RepaintsTaken taken = m_pendingRepaints.Take();
    if (!taken.logged.empty()) followShownLog(taken.logged);
    if (taken.grownLogs & (1u << kPageScheduler)) followScheduleLog();
    if (taken.pages & (1u << GetCurrentPage())) {
        InvalidatePageView(FALSE);
        return;
    }
    if (!taken.downloads.empty()) repaintChangedDownloads(taken.downloads);
}

void CPageHost::followShownLog(const std::vector<const void*>& logged) {
    if (GetCurrentPage() != kPageDownloads || g_DownloadListPane.GetSubPane() != kSubPaneLog) return;
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    const void* shown = EntryOf(current);
    if (shown && std::binary_search(logged.begin(), logged.end(), shown)) g_DownloadLogPane.Refresh();
}

void CPageHost::followScheduleLog() {
    if (GetCurrentPage() == kPageScheduler && schedulerShowsLog())
        g_ScheduleLogPane.FollowNewEvent();
    else
        g_ScheduleLogPane.OnEventAdded();
}

void CPageHost::repaintChangedDownloads(const std::vector<const void*>& changed) {
    switch (GetCurrentPage()) {
        case kPageDownloads: invalidateDownloadsPage(changed); break;
        case kPageHome:
        case kPageLog:
        case kPageOptions: InvalidateStatusHeader(); break;  // the only part of them that shows downloads
        case kPageScheduler: break;  // tasks and their log are noted as pages of their own
        default: InvalidatePageView(FALSE); break;  // the groups' counts, the sites' connections
    }
}

void CPageHost::InvalidateStatusHeader() {
    const int page = GetCurrentPage();
    const bool statusPage = page == kPageHome || page == kPageLog || page == kPageSites || page == kPageOptions;
    // In small-row mode the header holds the title alone.
    if (statusPage && m_largeRows) InvalidatePageViewRect(m_headerRect);
}

void CPageHost::invalidateDownloadsPage(const std::vector<const void*>& changed) {
    if (!g_DownloadListPane.ShowsList()) {
        const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
        const void* shown = EntryOf(current);
        if (shown && std::binary_search(changed.begin(), changed.end(), shown)) InvalidatePageView(FALSE);
        return;
    }
    RECT row{};
    for (const void* download : changed)
        if (g_DownloadListPane.GetShownRowRect(download, row)) InvalidatePageViewRect(row);
}

void CPageHost::RebuildDownloadList() {
    RebuildDownloadList(g_DownloadListPane.GetGroupFilter(), g_DownloadListPane.GetStateFilter());
}

void CPageHost::RebuildDownloadList(CDownloadFilter* groupFilter, CDownloadFilter* stateFilter) {
    if (!groupFilter) {
        g_DownloadListPane.ClearList();
        return;
    }
    // The wait below dispatches messages, and one of them may ask for another rebuild: that one runs after this.
    if (m_rebuilding) {
        m_rebuildAgain = true;
        return;
    }
    m_rebuilding = true;
    do {
        m_rebuildAgain = false;
        while (g_DownloadsManager.IsBusy()) {
            DispatchMessagesWhileWaiting();
            Sleep(kBusyWaitMs);
        }
        g_DownloadListPane.BeginUpdate();
        g_DownloadListPane.ClearList();
        try {
            CRefPtr first;
            for (const CRefPtr& download : g_DownloadsManager.GetAllDownloads()) {
                CDownloadEntry* entry = EntryOf(download);
                if (!entry || !groupFilter->Match(download) || (stateFilter && !stateFilter->Match(download)))
                    continue;
                entry->ClearFlags(kEntryRowMarked);
                g_DownloadListPane.AddDownload(download, FALSE, FALSE);
                if (!first) first = download;
            }
            if (first) g_DownloadListPane.ShowDownload(first);
        } catch (...) {
        }
        g_DownloadListPane.EndUpdate();
        if (m_rebuildAgain) {
            groupFilter = g_DownloadListPane.GetGroupFilter();
            stateFilter = g_DownloadListPane.GetStateFilter();
        }
    } while (m_rebuildAgain);
    m_rebuilding = false;
    // The new rows need a new scroll range: a position past their end would show none of them.
    Layout();
    InvalidatePageView(FALSE);
}

void CPageHost::ShowAll() {
    // Leaving a sub-pane this way also ends its mirror search or speed test.
    ReturnToDownloadList();
    g_GroupsPane.SetCurrentGroupToAll();
    RebuildDownloadList(g_DownloadListPane.GetGroupFilter(), g_DownloadListPane.GetStateFilter());
    InvalidatePageView(TRUE);
    SetPage(kPageDownloads);
    Layout();
    InvalidatePageView(FALSE);
}

void CPageHost::OnDownloadCommand(UINT id) {
    switch (id) {
        case ID_DOWNLOAD_DELETE:
            // The deleted rows leave on their own: a rebuild would cost a walk of the whole list for each delete.
            g_DownloadListPane.DeleteMarked(true);
            g_DownloadListPane.ClearMarks();
            if (g_DownloadListPane.GetRowCount() > 0) g_DownloadListPane.EnsureFocusVisible();
            Layout();
            InvalidatePageView(FALSE);
            break;
        case ID_DOWNLOAD_STOP:
        case ID_DOWNLOAD_START:
            id == ID_DOWNLOAD_STOP ? g_DownloadListPane.StopMarked() : g_DownloadListPane.StartMarked();
            InvalidatePageView(TRUE);
            break;
    }
}

void CPageHost::OnGroupCommand(UINT id) {
    switch (id) {
        case ID_GROUP_ADD:
        case ID_GROUP_DELETE:
            id == ID_GROUP_ADD ? g_GroupsPane.AddGroup() : g_GroupsPane.DeleteGroup();
            g_GroupsPane.Rebuild();
            g_GroupsPane.RefreshCounts();
            InvalidatePageView(TRUE);
            break;
        case ID_GROUP_EDIT:
            g_GroupsPane.EditGroup();
            InvalidatePageView(TRUE);
            break;
        case ID_GROUP_SET_DEFAULT:
            g_GroupsPane.SetCurrentGroup();
            RebuildDownloadList();
            InvalidatePageView(TRUE);
            SetPage(kPageDownloads);
            break;
        case ID_GROUP_EXPLORER: g_GroupsPane.OpenGroupFolder(); break;
    }
}
