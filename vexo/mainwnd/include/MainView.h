// The main view: the frame's only child, one custom-drawn surface that the page host fills, and the owner of
// Vexo's run-time state on the window thread: it starts the data side when it is created, refreshes the speeds
// every second while downloads run, receives the application's own window messages and the manager's events, and
// runs the Exit.
#pragma once

#include "EventList.h"
#include "ListSaver.h"
#include "MemoryDC.h"
#include "RefPtr.h"
#include "plat/AfxString.h"  // PageHost.h needs it first
#include "PageHost.h"
#include "Scheduler.h"

#include "plat/AfxWnd.h"

#include <atomic>
#include <utility>
#include <vector>

class CDownloadEntry;
class CDownloadGroup;
struct ScheduleTask;

// Timers of the view.
constexpr UINT_PTR kSpeedTimer = 1;       // every second while a download runs: the running downloads' speeds
constexpr UINT_PTR kQueuePassTimer = 2;   // once, a second after the last move command
// (Timer 3, kRepaintTimer, belongs to the page host.)
constexpr UINT_PTR kSaveRetryTimer = 4;   // while a file is behind: the next try of those this thread saves
constexpr UINT kTimerPeriodMs = 1000;
// WM_SIZE with this wParam asks for a new layout of the page host only.
constexpr WPARAM kLayoutOnlySize = 1961;
// The longest the Exit command waits for the downloads to stop before it saves anyway.
constexpr DWORD kExitWaitLimitMs = 30000;

// Takes the download changes and the scheduler's download events still queued for a window that goes, giving back
// the reference each carries; the other view notifications queued for it are dropped with it.
void ReleaseQueuedDownloadReferences(HWND window);

class CMainView : public CWnd {
public:
    CMainView();
    ~CMainView() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // An invalidation of the view is a change of its page there: noted first, so the paint draws it (PageView.h).
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);

    // The Exit command: stop everything, save everything, close the frame.
    void OnExit();
    // The end of the data side, whichever way the program ends (Exit, a close from another program or the system,
    // the end of the message loop, the frame destroyed): the downloads stop and their threads end, everything is
    // saved, the scheduler stops. Once: a call while it runs or after it has run returns at once.
    void ShutDown();
    BOOL IsShuttingDown() const { return m_shutDown == ShutDownStage::Running; }
    BOOL HasShutDown() const { return m_shutDown == ShutDownStage::Done; }
    // Groups, downloads, scheduler file, sites file. FALSE (each failure logged) when any of them failed.
    // Window thread only: the group store has no lock.
    BOOL SaveAll();
    // What the saver's thread writes: everything but the groups, whose store belongs to the window thread.
    BOOL SaveLockedLists();
    // Window thread: writes the groups file when the tree changed since it was last written.
    void SaveGroupsIfChanged();
    // Window thread: tells the user that a file fell behind, or that all are saved again, when that changed since
    // the user was last told.
    void OnSaveHealth();
    // Window thread: tries again at once the files behind that this thread saves (the groups, the histories).
    void RetryBehindSaves();
    // Timer 1 runs only while a download runs: an accepted job starts it (from any thread), and its first tick
    // that finds nothing running ends it. An idle view does not wake.
    void StartSpeedTimer();
    BOOL IsRefreshingSpeeds() const { return m_bSpeedTimerOn.load(); }
    BOOL SaveSchedulerFile();
    BOOL SaveSitesFile();
    HRESULT ArmWakeUpNotification();
    HRESULT ClearOwnNotification();

    // The manager's event callback; runs on the thread that raised the event.
    static int OnDownloadEvent(void* entry, DWORD code, void* view);
    // The scheduler's callbacks; run on the scheduler's thread.
    static void OnTaskChanged(ScheduleTask* task, int code, void* view);
    static void OnScheduleText(LPCTSTR text, int level, void* view);

    void RemoveDownloadFromTasks(CDownloadEntry* entry);
    void RefreshDownload(CDownloadEntry* entry);
    void ExecuteFile(LPCTSTR path);
    void OpenFolder(LPCTSTR path);
    BOOL DeleteGroupWithDownloads(CDownloadGroup* group);
    void RestartDownload(CDownloadEntry* entry, BOOL show);
    // After the manager moved the download to the end of its list.
    static void ShowAtEndOfList(const CRefPtr& download, BOOL show);
    // The Add Download dialog on a new download without address, comment or referer; 1 when it was added.
    int CreateManualDownload();
    // New downloads into the manager, the Downloads list and the Groups page counts; with a task, a scheduler
    // task that starts exactly them. A batch keeps its order at the end of the manager's list.
    void AddDownloadToView(const CRefPtr& download, ScheduleTask* task = nullptr);
    void AddDownloadsToView(const std::vector<CRefPtr>& batch, ScheduleTask* task);

    CEventList m_ScheduleLog;
    CScheduler m_Scheduler;
    // Set by Exit before any download is stopped; download events are then ignored.
    std::atomic<LONG> m_bExiting{0};
    CPageHost m_PageHost;
    // Sum of the running downloads' speeds, bytes per second, refreshed every second while downloads run.
    int m_nTotalSpeed = 0;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    LRESULT OnDownloadChanged(WPARAM, LPARAM entry);
    LRESULT OnViewNotify(WPARAM code, LPARAM argument);
    LRESULT OnLogMessage(WPARAM level, LPARAM text);

    // Commands of menu 128.
    void OnNewDownload();
    void OnFullScreen();
    void OnHelp();
    void OnViewPage(UINT id);
    // The Downloads list's commands: delete, stop, start, sort, move, detail, force start.
    void OnDownloadListCommand(UINT id);
    // The Home page's switches and the whole-list commands.
    void OnStartAll();
    void OnStopAll();
    void OnPauseAll();
    void OnTrafficUsage();
    void OnSpeedClass();
    void OnWakeUp();
    void OnInterceptBrowser();
    // The download settings pages: on the list a sender lends (null: the marked downloads), or on the defaults.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void EditDownloadProperties(UINT id, std::vector<CRefPtr>* list);
    void OnDefaultSettings(UINT id);
    // The Downloads menu's commands that need no dialog, and "Show All".
    void OnDownloadCommand(UINT id);
    void OnShowAll();
    // Ids of menu 128 without an action in the main window.
    void OnInertCommand(UINT) {}
    // The Downloads menu's commands that run a dialog: Change Folder, Integrity Check, Schedule Start/Stop, and
    // the Mirrors sub-pane's Add.
    void OnChangeFolder();
    void OnIntegrityCheck();
    void OnScheduleDownloads(UINT id);
    void OnAddMirror();
    // The Home page's Set Storage and the option dialogs of "Tools" > "Options".
    void OnSetStorage();
    void OnOptionDialog(UINT id);
    // Commands of the Groups, Scheduler, Log and Sites pages' menus.
    void OnPageCommand(UINT id);
    // The sites that carry the Sites page's mark, after "Are you sure?".
    void DeleteMarkedSites();
    // The Downloads page's detail commands: time stamps, autoscroll, clearing the log, closing the detail and
    // the mirror commands.
    void OnDetailCommand(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    void stopSpeedTimerWhenIdle();
    void loadSchedulerFile();
    void loadSitesFile();
    void reportDamagedFiles();
    // One message naming the files, with the string textId.
    void tellFiles(const std::vector<CString>& names, UINT textId);
    void watchSaveHealth();
    void armSaveRetry();
    // False when the view was closed while the box was up.
    bool showSaveBox(const CString& text, UINT icon);
    void showHeldSaveBoxes();
    void takeHandOver(bool fromQueue);
    void openHandOver();
    void postNextHandOver();
    BOOL saveGroups();
    void waitForDownloadsToStop();
    void refreshSpeeds();
    // Shows the Downloads page after a command that changed what runs.
    void showDownloads();
    void refreshHome();

    // The page as OnPaint last drew it; window thread only.
    CBackBuffer m_backBuffer;
    // The groups' content hash when their file was last written; window thread only.
    size_t m_savedGroupsHash = 0;
    // Whether timer 1 is set; switched on by whoever sets it, so that two starts set it once.
    std::atomic<bool> m_bSpeedTimerOn{false};
    // Window thread: the files the user was told are behind since all were last saved; the wait before timer 4's
    // next try.
    std::vector<CString> m_toldBehind;
    // While the cannot-save box is up (window thread only): hand-overs wait for its answer, so the box is seen.
    int m_nSaveBoxesShown = 0;  // a box may open while another is up
    // While an Add Download dialog is up (window thread only), the boxes about saving wait, in the order they came.
    int m_nAddDialogsOpen = 0;
    std::vector<std::pair<CString, UINT>> m_heldSaveBoxes;
    bool m_bHeldSaveBoxesPosted = false;
    // Hand-overs open one dialog at a time, in the order they came: those not opened yet, whether one is open, and
    // whether the next is on its way in the queue.
    static constexpr LPARAM kNextHandOver = 1;  // the argument of the next one's turn; a hand-over's is its text
    int m_nNewDownloadsWaiting = 0;
    bool m_bHandOverOpen = false;
    bool m_bNextHandOverPosted = false;
    CRetryBackoff m_saveRetry{kSaveRetryFirstMs, kSaveRetryMostMs};  // the files this thread saves
    // Window thread only.
    enum class ShutDownStage { NotStarted, Running, Done };
    ShutDownStage m_shutDown = ShutDownStage::NotStarted;
};
