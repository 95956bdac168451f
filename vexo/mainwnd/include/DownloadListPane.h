// The Downloads page's list sub-pane and the page's state: which sub-pane shows, the downloads the list shows,
// their marks and the filters that choose them.
#pragma once

#include "DownloadEntry.h"
#include "MutexLock.h"
#include "RefPtr.h"

#include "plat/AfxDC.h"

#include <vector>

// Sub-panes of the Downloads page.
enum DownloadSubPane { kSubPaneList = 0, kSubPaneProgress, kSubPaneLog, kSubPaneMirrors, kSubPaneDetail };

inline constexpr int kFocusListHeader = -9;
inline constexpr int kFocusSubPaneHeader = -5;
// "Downloads.dwCurrentGroupID" when every group is shown.
inline constexpr DWORD kAllGroups = 9999;

class CDownloadListPane {
public:
    CDownloadListPane();

    // Page operations.
    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    void Header(CDC* dc, const RECT& header);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Move(int x, int y, UINT flags);
    int Key(UINT key, UINT repeat, UINT flags);

    // Accepts every download while every group is shown, else the current group's.
    CDownloadFilter* GetGroupFilter();
    // By the state selection: 0 all, 1 complete, 2 running, 3 stopped and not complete, 4 in a scheduler task.
    CDownloadFilter* GetStateFilter();

    void ClearList();
    // Takes the pane's lock and sets the updating flag; EndUpdate clears the flag and releases the lock.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return m_bUpdating; }
    void AddDownload(const CRefPtr& download, BOOL atTop, BOOL show);
    void AddDownloadIfMissing(const CRefPtr& download, BOOL atTop);
    void RemoveDownload(const CRefPtr& download);
    int FindDownload(const CRefPtr& download);
    // Brings the download's row into view when it passes the group filter.
    void ShowDownload(const CRefPtr& download);
    // The shown downloads, in order (a copy taken under the lock).
    std::vector<CRefPtr> GetShownDownloads();

    CRefPtr GetCurrentDownload();
    // True when at least one shown download carries the mark.
    bool GetMarkedDownloads(std::vector<CRefPtr>& marked);
    // The marked downloads into the deleted list; asks first when forced or when deletions are confirmed.
    void DeleteMarked(bool force);
    void StartMarked();
    // Stops the marked running downloads and takes the idle marked ones out of the queue.
    void StopMarked();

    int m_nSubPane = kSubPaneList;
    int m_nLastSubPane = kSubPaneProgress;
    int m_nFocus = -1;
    int m_nForceStart = 0;
    int m_nStateSelection = 0;
    // The right edge of the second header button as this sub-pane's header draws it; 0 before the first paint.
    int m_nHeaderButtonRight = 0;

private:
    CMutexLock m_lock;  // guards m_shown while the list is rebuilt or changed
    bool m_bUpdating = false;
    std::vector<CRefPtr> m_shown;
    int m_nFirstShown = 0;
    CDownloadFilter m_allGroups;
    CGroupFilter m_groupFilter;
    CDownloadFilter m_allStates;
    CCompletedFilter m_completed;
    CRunningFilter m_running;
    CIdleFilter m_idle;
    CScheduledFilter m_scheduled;
};

extern CDownloadListPane g_DownloadListPane;
