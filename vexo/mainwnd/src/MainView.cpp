// The main view's lifecycle: the start-up of the data side, the one-second timer while downloads run, painting
// through the off-screen surface, saving, the Exit command with the shutdown every end of the program runs, and
// the wake-up notification.
#include "MainView.h"
#include "TextIds.h"


#include "AppLog.h"
#include "DamagedFile.h"
#include "UnreadableFile.h"
#include "DataFolderFault.h"
#include "DetailPane.h"
#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"
#include "HomePane.h"
#include "History.h"
#include "ListSaver.h"
#include "ManagerPages.h"
#include "ManagerQuestions.h"
#include "ManagerUi.h"
#include "MemoryDC.h"
#include "MessagePump.h"
#include "PageView.h"
#include "SaveHealth.h"
#include "Settings.h"
#include "Sites.h"
#include "Texts.h"

#include "plat/AfxApp.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Tick.h"
#include "plat/Gui.h"
#include "plat/Icons.h"
#include "plat/UserNotify.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kNotificationBufferSize = 8192;
constexpr DWORD kMaxNotifications = 256;
constexpr DWORD kExitPollMs = 10;

CString ownProgramPath() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileName(nullptr, path, MAX_PATH);
    return path;
}

}  // namespace

CMainView::CMainView() = default;

// Every registration with a longer-lived object is undone here: the manager and the pages outlive the view.
CMainView::~CMainView() {
    SetSaveHealthHooks({});
    SetMainPageView(nullptr);
    g_DownloadsManager.SetEventCallback(nullptr, nullptr);
    CloseManagerQuestions();
    g_DownloadsManager.Shutdown();
    g_pMainScheduler.store(nullptr);
    m_Scheduler.StopThread();
    g_SchedulerPane.SetScheduler(nullptr);
    g_ScheduleLogPane.SetEventList(nullptr);
}

BOOL CMainView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CWnd::PreCreateWindow(cs)) return FALSE;
    cs.style &= ~WS_BORDER;
    cs.lpszClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
    return cs.lpszClass != nullptr;
}

int CMainView::OnCreate(LPCREATESTRUCT) {
    if (Default() == -1) return -1;
    SetMainPageView(this);
    ManagerUi ui;
    ui.mainView = [] { return GetMainPageViewWindow(); };
    // Any thread: the Groups page reads the counts again when it paints, on the window thread.
    ui.refreshGroupCounts = [] { InvalidatePageView(FALSE); };
    ui.showMovedToEnd = [](const CRefPtr& download) { ShowAtEndOfList(download, TRUE); };
    SetManagerDialogHooks(ui);
    OpenManagerQuestions();
    SetManagerUi(std::move(ui));

    AppLog().LogText(LOG_INFO, LoadText(IDS_VERSION));
    g_DownloadsManager.Start();
    g_GroupStore.Load();
    g_DownloadsManager.SetEventCallback(&CMainView::OnDownloadEvent, this);

    AppLog().Log(LOG_INFO, u"Load downloads data");
    AppLog().Log(LOG_DEBUG, u"Fill Groups Data...");
    AppLog().Log(LOG_DEBUG, u"Load Downloads Data...");
    g_DownloadsManager.LoadAll();
    AppLog().Log(LOG_DEBUG, u"Downloads Data Loaded...");
    m_PageHost.RebuildDownloadList();
    g_DownloadsManager.ProcessQueue();
    g_GroupsPane.Rebuild();
    g_DetailPane.BuildDetailItems();
    g_HomePane.RebuildItems();
    g_OptionsPane.BuildOptionItems();

    AppLog().Log(LOG_INFO, u"Load Scheduler data");
    loadSchedulerFile();
    m_Scheduler.SetDownloads(&g_DownloadsManager);
    m_Scheduler.Start(0);
    g_pMainScheduler.store(&m_Scheduler);
    m_Scheduler.SetTaskCallback(&CMainView::OnTaskChanged, this);
    m_Scheduler.SetTextCallback(&CMainView::OnScheduleText, this);
    g_SchedulerPane.SetScheduler(&m_Scheduler);
    g_ScheduleLogPane.SetEventList(&m_ScheduleLog);

    AppLog().Log(LOG_INFO, u"Load sites data");
    loadSitesFile();
    g_DownloadsManager.RebuildSiteCounters(TRUE);
    g_SitesPane.Reset();

    // From here on every change is written soon after it is made, on the saver's thread.
    m_savedGroupsHash = g_GroupStore.ContentHash();
    g_DownloadsManager.StartSaving([this] { return SaveLockedLists(); });
    watchSaveHealth();
    reportDamagedFiles();
    StartSpeedTimer();
    if (ClearOwnNotification() != S_OK) AppLog().Log(LOG_ERROR, u"Notification Clear Error!");
    return 0;
}

void CMainView::loadSchedulerFile() {
    // Damage in either part keeps what was read and is told with the other damaged files.
    LoadSchedulerFile(m_Scheduler, m_ScheduleLog);
}

// A data folder out of reach in one message, every file found damaged while starting (the settings' histories
// included) in another, and every file that could not be read in a third.
void CMainView::reportDamagedFiles() {
    const CString folderFault = TakeDataFolderStartFault();
    if (!folderFault.IsEmpty()) {
        CString format;
        format.LoadString(IDS_DATA_FOLDER_AT_START);
        CString text;
        text.Format(format, static_cast<LPCTSTR>(folderFault));
        MessageBox(text, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
    }
    tellFiles(TakeDamagedFileNotes(), IDS_DAMAGED_FILES);
    tellFiles(TakeUnreadableFileNotes(), IDS_UNREADABLE_FILES);
}

void CMainView::tellFiles(const std::vector<CString>& names, UINT textId) {
    if (names.empty()) return;
    CString list;
    for (const CString& name : names) {
        if (!list.IsEmpty()) list += u", ";
        list += name;
    }
    CString format;
    format.LoadString(textId);
    CString text;
    text.Format(format, list);
    MessageBox(text, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
}

void CMainView::loadSitesFile() {
    try {
        g_SiteList.LoadFromFile(nullptr, &g_GroupStore);
    } catch (...) {
        AppLog().Log(LOG_ERROR, u"Load sites data failed");
    }
}

void CMainView::OnPaint() {
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemoryDC surface(&paint, m_backBuffer, client);
    if (surface.Draws()) m_PageHost.Paint(&surface, client);
}

void CMainView::Invalidate(BOOL erase) {
    NotePageChanged(nullptr);
    CWnd::Invalidate(erase);
}

void CMainView::InvalidateRect(LPCRECT rect, BOOL erase) {
    NotePageChanged(rect);
    CWnd::InvalidateRect(rect, erase);
}

// Nothing is ever erased: every paint draws every pixel of its area, so an erase asks for no second paint.
BOOL CMainView::OnEraseBkgnd(CDC*) { return FALSE; }

void CMainView::OnSize(UINT type, int, int) {
    if (type != kLayoutOnlySize) Default();
    m_PageHost.Layout();
    InvalidateRect(nullptr, FALSE);
}

void CMainView::OnTimer(UINT_PTR id) {
    if (id == kRepaintTimer) {
        // Killed before the take: a download noted after it asks for the timer again.
        KillTimer(kRepaintTimer);
        m_PageHost.RepaintNoted();
        return;
    }
    if (id == kQueuePassTimer) {
        KillTimer(kQueuePassTimer);
        g_DownloadsManager.ProcessQueue();
        return;
    }
    if (id == kSaveRetryTimer) {
        KillTimer(kSaveRetryTimer);
        RetryBehindSaves();
        if (!FilesBehind().empty()) armSaveRetry();
        return;
    }
    refreshSpeeds();
    stopSpeedTimerWhenIdle();
}

void CMainView::StartSpeedTimer() {
    if (!m_bSpeedTimerOn.exchange(true)) SetTimer(kSpeedTimer, kTimerPeriodMs, nullptr);
}

void CMainView::stopSpeedTimerWhenIdle() {
    if (!g_DownloadsManager.GetRunningDownloads().empty()) return;
    // A job accepted after the switch went off starts the timer again itself; one accepted before it is seen by
    // the second look.
    m_bSpeedTimerOn.store(false);
    KillTimer(kSpeedTimer);
    if (!g_DownloadsManager.GetRunningDownloads().empty()) StartSpeedTimer();
}

void CMainView::refreshSpeeds() {
    int total = 0;
    // Only the running downloads have speeds to show: the list is not walked every tick.
    const DownloadSet running = g_DownloadsManager.GetRunningDownloads();
    if (running.empty()) {
        // The last speed shown goes with the last download.
        if (m_nTotalSpeed != 0) m_PageHost.InvalidateStatusHeader();
        m_nTotalSpeed = 0;
        g_HomePane.SetTotalSpeed(0);
        return;
    }
    for (const CRefPtr& download : running) {
        auto* entry = download.As<CDownloadEntry>();
        CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
        if (!handle || !handle->GetJob()) continue;
        if (handle->HasRunningSection()) {
            total += static_cast<int>(handle->GetSpeed());
        } else if (!handle->IsReservingSpace()) {
            continue;
        }
        m_PageHost.InvalidateDownload(entry);
    }
    m_nTotalSpeed = total;
    g_HomePane.SetTotalSpeed(total);
}

void CMainView::OnLButtonDown(UINT flags, CPoint point) { m_PageHost.OnLButtonDown(flags, point); }
void CMainView::OnLButtonUp(UINT flags, CPoint point) { m_PageHost.OnLButtonUp(flags, point); }

void CMainView::OnMouseMove(UINT flags, CPoint point) {
    if (!m_PageHost.OnMouseMove(point.x, point.y, flags)) Default();
}

// Keys the page leaves go on to the window system, which turns the soft keys into the menu bar's buttons.
void CMainView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!m_PageHost.OnKeyDown(key, repeat, flags)) Default();
}

void CMainView::OnVScroll(UINT code, UINT position, CScrollBar*) {
    m_PageHost.OnVScroll(code, static_cast<int>(position));
}

BOOL CMainView::SaveSchedulerFile() { return ::SaveSchedulerFile(m_Scheduler, m_ScheduleLog); }

BOOL CMainView::SaveSitesFile() { return g_SiteList.SaveToFile(); }

namespace {

struct SaveStep {
    LPCTSTR what;
    BOOL saved;
};

// Notes each step's outcome (SaveHealth.h) and logs where it fell behind or caught up (the tries between fail
// alike); FALSE when any failed. Every writer goes through a temporary file and a rename, so a failure leaves the
// old file whole.
BOOL reportSaveSteps(std::initializer_list<SaveStep> steps) {
    BOOL all = TRUE;
    for (const auto& step : steps) {
        const bool wasBehind = IsSaveBehind(step.what);
        NoteSaveResult(step.what, step.saved);
        if (step.saved && wasBehind) AppLog().Log(LOG_INFO, u"The %s data is saved again", step.what);
        if (step.saved) continue;
        if (!wasBehind) AppLog().Log(LOG_ERROR, u"Saving the %s data failed; the previous file was kept", step.what);
        all = FALSE;
    }
    return all;
}

}  // namespace

BOOL CMainView::SaveAll() {
    return saveGroups() & SaveLockedLists();
}

BOOL CMainView::SaveLockedLists() {
    return reportSaveSteps({
        {kSavedDownloads, g_DownloadsManager.SaveAll()},
        {kSavedScheduler, SaveSchedulerFile()},
        {kSavedSites, SaveSitesFile()},
    });
}

void CMainView::SaveGroupsIfChanged() {
    // While the groups are behind, timer 4 tries them, not every pass of the message loop.
    if (g_GroupStore.ContentHash() != m_savedGroupsHash && !IsSaveBehind(kSavedGroups)) saveGroups();
}

BOOL CMainView::saveGroups() {
    const size_t hash = g_GroupStore.ContentHash();
    if (!reportSaveSteps({{kSavedGroups, g_GroupStore.Save()}})) return FALSE;
    m_savedGroupsHash = hash;
    return TRUE;
}

// A file's save that fails (a full disk) is tried again by its owner: the saver's thread retries its own, timer 4
// those of this thread. The user hears of it once, and once more when every file is saved again.
void CMainView::watchSaveHealth() {
    const HWND view = m_hWnd;
    SaveHealthHooks hooks;
    hooks.changed = [view](bool) { ::PostMessage(view, UM_VIEW_NOTIFY, NOTIFY_SAVE_HEALTH, 0); };
    hooks.retryOthers = [view] {
        g_DownloadsManager.Saver().RetryNow();
        ::PostMessage(view, UM_VIEW_NOTIFY, NOTIFY_SAVE_RETRY, 0);
    };
    SetSaveHealthHooks(std::move(hooks));
}

void CMainView::OnSaveHealth() {
    if (m_bExiting.load()) return;
    const std::vector<CString> behind = FilesBehind();
    if (behind.empty()) {
        if (m_toldBehind.empty()) return;
        m_toldBehind.clear();
        KillTimer(kSaveRetryTimer);
        CString text;
        text.LoadString(IDS_SAVED_AGAIN);
        showSaveBox(text, MB_ICONINFORMATION);
        return;
    }
    // The first file behind is told, and each one that falls behind after it while the others still are.
    if (m_toldBehind.empty()) {
        m_saveRetry.Worked();
        armSaveRetry();
    }
    CString names;
    for (const CString& name : behind) {
        if (std::find(m_toldBehind.begin(), m_toldBehind.end(), name) != m_toldBehind.end()) continue;
        names += (names.IsEmpty() ? u"" : u", ") + SavedFileName(name);
        m_toldBehind.push_back(name);
    }
    if (names.IsEmpty()) return;
    CString format, text;
    format.LoadString(IDS_SAVE_BEHIND);
    text.Format(format, static_cast<LPCTSTR>(names), static_cast<LPCTSTR>(DescribeDataFolderFault()));
    showSaveBox(text, MB_ICONEXCLAMATION);
}

// While a box about saving is up, a hand-over waits for its answer: a dialog opened over it would hide why. While an
// Add Download dialog is up, the box waits for it: over the dialog it would take the keys meant for the dialog and
// be answered unseen.
bool CMainView::showSaveBox(const CString& text, UINT icon) {
    if (m_nAddDialogsOpen > 0) {
        m_heldSaveBoxes.emplace_back(text, icon);
        return true;
    }
    const HWND self = m_hWnd;
    ++m_nSaveBoxesShown;
    MessageBox(text, u"Vexo", MB_OK | icon);
    // Closed from outside while the box was up: the view is gone.
    if (!::IsWindow(self)) return false;
    --m_nSaveBoxesShown;
    postNextHandOver();
    return true;
}

void CMainView::showHeldSaveBoxes() {
    m_bHeldSaveBoxesPosted = false;
    if (m_bExiting.load()) return;
    while (m_nAddDialogsOpen == 0 && !m_heldSaveBoxes.empty()) {
        const auto [text, icon] = m_heldSaveBoxes.front();
        m_heldSaveBoxes.erase(m_heldSaveBoxes.begin());
        if (!showSaveBox(text, icon)) return;
    }
}

// A hand-over opens its Add Download dialog at once, unless a box about saving is up or waits to show (a dialog
// over it would hide why) or another hand-over's dialog is open (the later one would cover the earlier): then it
// waits its turn.
void CMainView::takeHandOver(bool fromQueue) {
    if (fromQueue) m_bNextHandOverPosted = false;
    const bool mustWait = m_nSaveBoxesShown > 0 || !m_heldSaveBoxes.empty() || m_bHandOverOpen;
    if (!fromQueue && (mustWait || m_nNewDownloadsWaiting > 0)) {
        ++m_nNewDownloadsWaiting;
        postNextHandOver();
        return;
    }
    if (fromQueue) {
        if (mustWait || m_nNewDownloadsWaiting == 0) return;  // taken again when the box or the dialog ends
        --m_nNewDownloadsWaiting;
    }
    openHandOver();
}

void CMainView::openHandOver() {
    const HWND self = m_hWnd;
    m_bHandOverOpen = true;
    CreateManualDownload();
    // Closed from outside while the dialog was up: the view, and what waited with it, are gone.
    if (!::IsWindow(self)) return;
    m_bHandOverOpen = false;
    postNextHandOver();
}

// Posted, not opened here: a box shown meanwhile (another file behind) holds the next one again.
void CMainView::postNextHandOver() {
    if (m_nNewDownloadsWaiting == 0 || m_bNextHandOverPosted || m_nSaveBoxesShown > 0 || !m_heldSaveBoxes.empty() ||
        m_bHandOverOpen)
        return;
    m_bNextHandOverPosted = PostMessage(UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD, kNextHandOver) != FALSE;
}

void CMainView::armSaveRetry() {
    SetTimer(kSaveRetryTimer, m_saveRetry.Failed(), nullptr);
}

void CMainView::RetryBehindSaves() {
    if (m_bExiting.load()) return;
    if (IsSaveBehind(kSavedGroups)) saveGroups();
    if (IsSaveBehind(kSavedHistory)) g_Settings.SaveHistory();
}

void CMainView::OnExit() {
    ShutDown();
    if (CWnd* frame = AfxGetMainWnd()) frame->PostMessage(WM_CLOSE);
}

void CMainView::ShutDown() {
    if (m_shutDown != ShutDownStage::NotStarted) return;
    m_shutDown = ShutDownStage::Running;
    m_bExiting.store(1);
    // The workers the exit waits for may be waiting for an answer.
    CloseManagerQuestions();
    // Held on, so that no late job start sets the timer again.
    m_bSpeedTimerOn.store(true);
    KillTimer(kSpeedTimer);
    g_DownloadsManager.SetAutoProcessing(FALSE);
    AppLog().Log(LOG_DEBUG, u"Normal Exit...");
    const int count = g_DownloadsManager.GetCount();
    for (int index = 0; index < count; ++index) {
        CRefPtr download = g_DownloadsManager.GetDownload(index);
        auto* entry = download.As<CDownloadEntry>();
        if (!entry || !entry->GetHandle() || !entry->GetHandle()->GetJob()) continue;
        entry->SetOwnCallback(nullptr, nullptr);
        entry->GetHandle()->Stop();
    }
    AppLog().Log(LOG_DEBUG, u"closing downloads");
    waitForDownloadsToStop();
    AppLog().Log(LOG_DEBUG, u"try...");
    DispatchMessagesWhileWaiting();
    AppLog().Log(LOG_DEBUG, u"saving all");
    g_DownloadsManager.StopSaving();
    // The files of the last good save stay, and the journals appended since; the changes made while nothing could
    // be written are only in memory: the user may make room and try again before they go.
    while (!SaveAll()) {
        CString format, text;
        format.LoadString(IDS_EXIT_SAVE_FAILED);
        text.Format(format, static_cast<LPCTSTR>(DescribeDataFolderFault()));
        if (MessageBox(text, u"Vexo", MB_RETRYCANCEL | MB_ICONSTOP | MB_DEFBUTTON2) != IDRETRY) break;
    }
    m_Scheduler.StopThread();
    g_Settings.Save();
    ArmWakeUpNotification();
    m_shutDown = ShutDownStage::Done;
}

void CMainView::waitForDownloadsToStop() {
    const DWORD start = GetTickCount();
    for (int index = 0; index < g_DownloadsManager.GetCount(); ++index) {
        CRefPtr download = g_DownloadsManager.GetDownload(index);
        auto* entry = download.As<CDownloadEntry>();
        CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
        if (!handle || !handle->GetJob()) continue;
        // A download stops running before its job thread has handled its end (the end's saves, its change posted to
        // this view): the wait lasts until that thread has left, so that what it sends is handled here.
        IManagedJob* job = entry->GetManagedJob();
        while (handle->IsRunning() || (job && job->HasJobThread())) {
            if (GetTickCount() - start >= kExitWaitLimitMs) {
                AppLog().Log(LOG_ERROR, u"Exit: downloads still running after %u ms; saving anyway", kExitWaitLimitMs);
                return;
            }
            DispatchMessagesWhileWaiting();
            Sleep(kExitPollMs);
        }
    }
}

HRESULT CMainView::ArmWakeUpNotification() {
    if (!g_Settings.General.bAllowScheduledWakeup.load()) return S_OK;
    SYSTEMTIME wake{};
    if (!m_Scheduler.GetNextWakeTime(wake)) return S_OK;
    WCHAR path[MAX_PATH] = {};
    GetModuleFileName(nullptr, path, MAX_PATH);
    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = sizeof trigger;
    trigger.dwType = CNT_TIME;
    trigger.lpszApplication = path;
    trigger.stStartTime = wake;
    return CeSetUserNotificationEx(nullptr, &trigger, nullptr) ? S_OK : E_FAIL;
}

HRESULT CMainView::ClearOwnNotification() {
    const CString program = ownProgramPath();
    auto buffer = std::make_unique<BYTE[]>(kNotificationBufferSize);
    HANDLE handles[kMaxNotifications];
    DWORD count = 0;
    if (!CeGetUserNotificationHandles(handles, kMaxNotifications, &count)) return E_FAIL;
    for (DWORD i = 0; i < count && i < kMaxNotifications; ++i) {
        DWORD needed = 0;
        if (!CeGetUserNotification(handles[i], kNotificationBufferSize, &needed, buffer.get())) continue;
        const auto* info = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer.get());
        if (!info->pcent || !info->pcent->lpszApplication) continue;
        if (program.CompareNoCase(info->pcent->lpszApplication) != 0) continue;
        CeClearUserNotification(handles[i]);
        break;
    }
    return S_OK;
}
