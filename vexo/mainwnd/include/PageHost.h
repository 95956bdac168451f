// The page host: turns the main view's client area into Vexo's whole interface: a tab strip of seven pages
// along the bottom, a header line along the top and the current page in a rounded folder shape between them.
// Pages are not windows: the host calls each page's operations by a switch on the page index.
#pragma once

#include "BaseObject.h"
#include "PendingRepaints.h"
#include "plat/AfxDC.h"
#include "plat/AfxString.h"

#include <vector>

class CDownloadEntry;
class CDownloadFilter;

// Page indices, the tab order left to right.
enum PageIndex {
    kPageHome = 0,
    kPageDownloads = 1,
    kPageGroups = 2,
    kPageScheduler = 3,
    kPageLog = 4,
    kPageSites = 5,
    kPageOptions = 6,
    kPageCount = 7,
};

// Every page's and sub-pane's program-wide object (g_HomePane ... g_OptionsPane) back at its start state, work of
// the mirrors sub-pane stopped first. Window thread, no host using them meanwhile (for a start after an earlier one
// in the same process, and for tests).
void ResetPages();

// The view's timer that brings the changes of downloads and pages to the screen, and its period: whatever the
// number of events, the view repaints for them at most once a frame.
constexpr UINT_PTR kRepaintTimer = 3;
constexpr UINT kRepaintFrameMs = 40;

// How far the current tab's raised icon reaches up into the bottom of the page.
int RaisedTabReach();

class CPageHost : public CBaseObject {
public:
    CPageHost();
    ~CPageHost() override;

    // Page rectangle from the view's client rectangle, then the current page's layout.
    void Layout();
    // The whole view: tabs, header band, header, page body.
    void Paint(CDC* dc, const RECT& client);
    void SetPage(int page);
    int GetCurrentPage() const;

    int GetRowHeight() const;
    CString GetPageTitle(int index) const;
    bool IsFocusOnHeader() const;
    bool IsNoRowSelected() const;
    bool IsLargeRowMode() const { return m_largeRows != 0; }
    const RECT& GetPageRect() const { return m_pageRect; }

    // Any thread: notes the download for the next repaint timer; it is only compared with the shown ones then,
    // never followed, so no reference is kept.
    void InvalidateDownload(const CDownloadEntry* entry);
    // Any thread: notes the download's new log lines (and so its look) for the next repaint timer; the download is
    // only compared with the shown one then, never followed.
    void InvalidateDownloadLog(const CDownloadEntry* entry);
    // Any thread: notes that the page's content changed (a log line, a scheduler task) for the next repaint
    // timer; nothing is repainted for it while another page shows.
    void InvalidatePage(int page);
    // Any thread: notes new lines in the page's log (the only page with one off the window thread: the
    // scheduler's), which its log follows at the next repaint timer.
    void InvalidatePageLog(int page);
    // Window thread, on the repaint timer: invalidates what the current page shows of the downloads and pages
    // noted since the last time, and no more.
    void RepaintNoted();
    // Window thread: the status header's running count and total speed, where the current page shows them.
    void InvalidateStatusHeader();
    // Any thread: notes wait for the repaint timer.
    bool IsRepaintPending() { return m_pendingRepaints.IsTakeAsked(); }
    // With the downloads list pane's current filters.
    void RebuildDownloadList();
    // Without a group filter only empties the shown list. Waits (pumping messages) while the manager is busy; a
    // rebuild asked for meanwhile runs once more right after.
    void RebuildDownloadList(CDownloadFilter* groupFilter, CDownloadFilter* stateFilter);
    // "Show All": the Downloads list of every group, left from any sub-pane as its Back does.
    void ShowAll();
    void OnDownloadCommand(UINT id);
    void OnGroupCommand(UINT id);

    // Input from the view's message handlers.
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    int OnTap(int x, int y, UINT flags);
    void OnContextMenu(int x, int y);
    int OnMouseMove(int x, int y, UINT flags);
    int OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnVScroll(UINT code, int position);
    int HitTestTab(int x, int y);
    bool SelectTabAt(int x, int y);
    bool HitTestHeaderButtons(int x, int y);
    // On the Downloads page the second header button ends where the shown sub-pane's header keeps its edge.
    void SyncHeaderButtonEdge();

    // Keyboard mode: set by every key press (OnKeyDown sets it too), cleared by every stylus press; focus frames
    // show only in it.
    void SetKeyboardMode(bool on) { m_keyboardMode = on ? 1 : 0; }

    int GetFirstVisibleTab() const { return m_firstVisibleTab; }
    int GetVisibleTabCount() const { return m_visibleTabCount; }
    int GetPressedTab() const { return m_pressedTab; }
    const std::vector<RECT>& GetTabRects() const { return m_tabRects; }
    const RECT& GetHeaderRect() const { return m_headerRect; }

private:
    RECT viewClientRect() const;
    int defaultRowHeight() const;
    // The current page's focus value and the value meaning its header has the focus.
    int currentFocus() const;
    int currentHeaderMarker() const;
    void selectPage(int page);
    // How many tabs fit the client's width when the strip starts at page first.
    int fittingTabs(const RECT& client, int first) const;
    // The header's mode keys, then the page's Key, then Left and Right between the pages.
    int routeKey(UINT key, UINT repeat, UINT flags);
    int tapSchedulerPage(int x, int y, UINT flags);
    void setLargeRows(bool on);
    void layoutTabs(const RECT& client);
    void PaintTabs(CDC* dc, const RECT& client);
    void PaintHeaderBand(CDC* dc, const RECT& client);
    void PaintHeader(CDC* dc);
    void PaintBody(CDC* dc, const RECT& client);
    void PaintPage(CDC* dc);
    void paintFolder(HDC dc, const RECT& client);
    void paintPressedLabel(HDC dc);
    void paintArrows(CDC* dc, const RECT& client);
    void askForRepaintTimer();
    void repaintChangedDownloads(const std::vector<const void*>& changed);
    // The log sub-pane goes to the newest line when it shows one of the downloads that logged.
    void followShownLog(const std::vector<const void*>& logged);
    // The schedule log goes to its newest line now when it shows, else when it is next laid out.
    void followScheduleLog();
    // The rows of the changed downloads on the list, or the whole view when a sub-pane shows one of them.
    void invalidateDownloadsPage(const std::vector<const void*>& changed);

    bool m_rebuilding = false;
    bool m_rebuildAgain = false;
    int m_firstVisibleTab = 0;
    int m_visibleTabCount = kPageCount;
    int m_currentTab = 0;
    int m_pressedTab = -1;
    std::vector<RECT> m_tabRects;
    int m_largeRows = 0;
    int m_keyboardMode = 0;
    RECT m_pageRect{};
    RECT m_headerRect{};
    RECT m_headerButton1{};
    RECT m_headerButton2{};
    CPendingRepaints m_pendingRepaints;
};
