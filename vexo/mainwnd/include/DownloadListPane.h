// The Downloads page's list sub-pane and the page's shared state: which sub-pane shows and the download the other
// sub-panes show, the downloads the list shows in their order, their marks and the focus, the group and state
// filters, sorting and moving rows, and the commands on the marked rows.
#pragma once

#include "CommandIds.h"
#include "DownloadEntry.h"
#include "MutexLock.h"
#include "RefPtr.h"

#include "plat/AfxDC.h"
#include "plat/AfxString.h"

#include <functional>
#include <mutex>
#include <vector>

// Sub-panes of the Downloads page.
enum DownloadSubPane { kSubPaneList = 0, kSubPaneProgress, kSubPaneLog, kSubPaneMirrors, kSubPaneDetail };

// Focus values of the list besides its rows.
inline constexpr int kFocusListNone = -1;
inline constexpr int kFocusSortButton = -2;
inline constexpr int kFocusStateScheduled = -3;  // -7 "ALL" to -3 "Scheduled": the state-filter buttons
inline constexpr int kFocusStateAll = -7;
inline constexpr int kFocusGroupSelector = -8;
inline constexpr int kFocusListHeader = -9;
inline constexpr int kFocusSubPaneHeader = -5;
// "Downloads.dwCurrentGroupID" when every group is shown.
inline constexpr DWORD kAllGroups = 9999;

// The sort columns, which are also the list's text columns.
enum DownloadColumn {
    kColumnName = 0,
    kColumnSize,
    kColumnDownloaded,
    kColumnTimeRemain,
    kColumnSections,
    kColumnSpeed,
    kColumnComment,
    kColumnDate,
    kColumnCount
};
// The sort commands, one per column in column order: a column is found by its command, never by arithmetic on
// the ids' numbers.
inline constexpr UINT kSortCommands[kColumnCount] = {ID_SORT_NAME,     ID_SORT_SIZE,  ID_SORT_DOWNLOADED,
                                                     ID_SORT_TIME_REMAIN, ID_SORT_SECTIONS, ID_SORT_SPEED,
                                                     ID_SORT_COMMENT,  ID_SORT_DATE};
// The column whose sort command id is, or -1.
int SortColumnOf(UINT id);
// Sort directions.
inline constexpr int kSortNone = 0;
inline constexpr int kSortAscending = 1;
inline constexpr int kSortDescending = 2;
// The Sort popup's commands: the first column's, the others follow in column order.
// MoveMarkedRows kinds.
enum MoveKind { kMoveToTop = 0, kMoveToBottom, kMoveShiftUp, kMoveShiftDown };

class CDownloadListPane {
public:
    CDownloadListPane();
    virtual ~CDownloadListPane();
    CDownloadListPane(const CDownloadListPane&) = delete;
    CDownloadListPane& operator=(const CDownloadListPane&) = delete;

    // Page operations (window thread) ------------------------------------------------------------------------

    // One row unit, three with the top bar.
    int GetHeaderHeight();
    // The view's scroll range and page, then the sort column from "Downloads.dwSort". From then on the pane
    // keeps the range right as its rows change, until the host lays out anything else (ReleaseScrollBar).
    void Layout(const RECT& page);
    void ReleaseScrollBar() { m_bScrollBarOwned = false; }
    void Paint(CDC* dc, const RECT& page);
    void PaintHeader(CDC* dc, const RECT& header);
    int OnTap(int x, int y, UINT flags);
    int OnMouseMove(int x, int y, UINT flags);
    // Tap-and-hold at a point of the view; Enter on a row opens it at the row's centre.
    void ShowContextMenu(int x, int y);
    int OnKeyDown(UINT key, UINT repeat, UINT flags);

    // Rows (window thread; insertions, removals and reorders under the list lock) -------------------------------

    // Empties the rows; the focus stays as it is and may point past the end.
    void ClearList();
    // Holds the list lock across a rebuild.
    void BeginUpdate();
    void EndUpdate();
    void AddDownload(const CRefPtr& download, BOOL show, BOOL atTop);
    void AddDownloadIfMissing(const CRefPtr& download, BOOL show);
    void RemoveDownload(const CRefPtr& download);
    int FindDownload(const CRefPtr& download);
    // Scrolls the focused row into view (the download itself is not looked at).
    void ShowDownload(const CRefPtr& download);
    std::vector<CRefPtr> GetShownDownloads();
    // Where the last paint's layout shows the download's row; false when no shown row holds it. The download is
    // only compared, never followed.
    bool GetShownRowRect(const void* download, RECT& row);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }

    // Accepts every download while every group is shown, else the current group's. Owned by the pane.
    CDownloadFilter* GetGroupFilter();
    // By the state filter: 0 all, 1 complete, 2 running, 3 neither, 4 in an active start task. Owned by the pane.
    CDownloadFilter* GetStateFilter();

    // Marks and focus ------------------------------------------------------------------------------------------

    void MarkRow(int index);
    // Marks the row, or takes its mark away.
    void ToggleMark(int index);
    void ClearMarks();
    int GetMarkedCount() const { return m_nMarked; }
    // New references to the marked rows' downloads in row order; true when there is at least one.
    bool GetMarkedDownloads(std::vector<CRefPtr>& marked);
    CRefPtr GetFocusedDownload();
    void EnsureFocusVisible();
    // A tap on a row with the keys held (Shift extends, Control toggles, else the row alone).
    void SelectRow(int index);
    // A row index, or one of the focus values besides the rows (kFocusListNone ...).
    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }
    // The download's row becomes the focused row and the only marked one, scrolled into view.
    void SelectOnly(const CRefPtr& download);

    // The current download and the sub-panes ------------------------------------------------------------------

    // Any thread: a new reference to the download sub-panes 1 to 4 show.
    CRefPtr GetCurrentDownload();
    void SetCurrentDownload(const CRefPtr& download);
    // Shows the focused row's download in the sub-pane shown last (the progress the first time).
    void OpenDetail();
    void SetSubPane(int index);
    // Which sub-pane the page shows (DownloadSubPane); the list is sub-pane 0.
    int GetSubPane() const { return m_nSubPane; }
    bool ShowsList() const { return m_nSubPane == kSubPaneList; }

    // Commands -----------------------------------------------------------------------------------------------------

    void OnSortCommand(UINT id);
    void SortRows();
    void MoveMarkedRows(int kind);
    void StartMarked();
    // Stops the marked running downloads and takes the idle marked ones out of the queue.
    void StopMarked();
    // The marked downloads to the deleted list; asks first when forced or while deletions are confirmed.
    void DeleteMarked(bool force);
    BYTE GetForceStartValue() const { return m_byForceStart; }
    // The column the rows are sorted by (DownloadColumn) and the direction (kSortNone ...).
    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortDirection() const { return m_nSortDirection; }
    // The state filter's button: 0 all, 1 complete, 2 running, 3 neither, 4 in an active start task. Setting it
    // changes what GetStateFilter accepts; the rows stay until the list is rebuilt.
    int GetStateFilterChoice() const { return m_nStateFilter; }
    void SetStateFilterChoice(int choice) { m_nStateFilter = choice; }

    // Input helpers -------------------------------------------------------------------------------------------------

    bool HitTestRow(int x, int y, int& index);
    bool GetRowCenter(int index, POINT& centre);
    void ShowSortMenu(int x);
    bool OnHeaderTap(int x, int y);
    bool ActivateHeaderControl();

    // One row of the list; also the summary row's base.
    void DrawRow(CDC* dc, int x, int y, int right, int bottom, CDownloadEntry* entry, bool separator, bool marked);

    // The right edge of the second header button as this sub-pane's header draws it; 0 before the first paint.
    int GetHeaderButtonRight() const { return m_nHeaderButtonRight; }
    // Where the last paint put a state-filter button (0 "ALL" to 4 "Scheduled").
    const RECT& GetStateButtonRect(int index) const { return m_rcStateButtons[index]; }

private:
    int rowPitch() const;
    int rowUnit() const;
    int visibleRows() const;
    bool anyMarkedFinished();
    int scrollPosition() const;
    void setScrollPosition(int position);
    void applyScrollRange();
    void rowCountChanged();
    bool validRow(int index) const { return index >= 0 && index < static_cast<int>(m_rows.size()); }
    CDownloadEntry* entryAt(int index) const;
    bool isMarked(int index) const;
    // Marks cleared, the focused row marked and shown, the view repainted: the end of most keys.
    void tidyAfterKey();
    int keyWithTopBar(UINT key);
    int keyWithoutTopBar(UINT key);
    void chooseStateFilter(int focus);
    void chooseGroup();
    // The menu of the marked rows, built, tracked and destroyed.
    void trackContextMenu(int x, int y);
    void drawHeaderText(HDC dc, const RECT& header);
    void drawGroupSelector(HDC dc, const RECT& header);
    void drawFilterButtons(HDC dc, const RECT& header);
    void drawSortButton(CDC* dc, const RECT& header);
    void paintRows(CDC* dc, const RECT& page);
    void noteMarked(const CRefPtr& download);
    void forgetMarked(const CDownloadEntry* entry);
    // Each row that fits the page from the scroll position on, with its rectangle, until visit answers false.
    void walkShownRows(const RECT& page, const std::function<bool(int index, const RECT& row)>& visit);

    int m_nSubPane = kSubPaneList;
    int m_nLastSubPane = 0;  // the detail sub-pane shown last; 0 until one was shown
    int m_nFocus = kFocusListNone;
    int m_nStateFilter = 0;
    int m_nSortColumn = kColumnDate;
    int m_nSortDirection = kSortNone;
    int m_nHeaderButtonRight = 0;

    // Tap zones of the last paint.
    RECT m_rcPane{};
    RECT m_rcHeader{};
    RECT m_rcCaption{};
    RECT m_rcStateButtons[5]{};
    RECT m_rcGroupSelector{};
    RECT m_rcSortButton{};
    RECT m_rcDetailArrow{};

    CMutexLock m_lock;  // the row vector's insertions, removals and reorders
    int m_nUpdateDepth = 0;  // window thread: BeginUpdate calls not ended yet
    RECT m_rcLaidOut{};  // the page of the last layout
    bool m_bScrollBarOwned = false;  // the view's bar is the list's: the list shows
    std::vector<CRefPtr> m_rows;  // window thread
    // Window thread: the marked rows' downloads, so that clearing the marks (every add does) looks at the marked
    // rows alone, not at every row. m_nMarked is its size.
    std::vector<CRefPtr> m_markedRows;
    int m_nMarked = 0;
    int m_bTopBar = 0;
    int m_bDragging = 0;
    BYTE m_byForceStart = 0;
    CDownloadFilter m_allGroups;
    CGroupFilter m_groupFilter;
    CDownloadFilter m_allStates;
    CCompletedFilter m_completed;
    CRunningFilter m_running;
    CIdleFilter m_idle;
    CScheduledFilter m_scheduled;
    std::mutex m_currentLock;  // m_current: the view's event callback reads it on worker threads
    CRefPtr m_current;
};

extern CDownloadListPane g_DownloadListPane;

// The texts and pictures of one download as the list shows them -----------------------------------------------

// The text of a column (DownloadColumn); empty for any other.
CString GetColumnText(CDownloadEntry* entry, int column);
// The second line of a row without a running section: why the download's last try failed while it has not
// recovered, else its date (column 7).
CString GetIdleLineText(CDownloadEntry* entry);
// The file name the list shows for a download (at most 10,000 characters); buffer is left as it is without one.
void GetDownloadFileName(CDownloadEntry* entry, CString& buffer);
int GetDownloadStatusIcon(CDownloadEntry* entry);
void DrawDownloadStatusIcon(CDC* dc, int x, int top, int right, int bottom, CDownloadEntry* entry);
// The text cut to width: its first (length - 4) characters and "...", one character fewer each time it is too
// wide.
CString ShortenToWidth(HDC dc, const CString& text, int width);
