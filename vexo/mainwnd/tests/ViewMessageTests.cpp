// The view's own window messages and the manager's events: who owns each argument (counted by reference
// counts), the launchers, and what download events change.
#include "RunningVexo.h"

#include "AppLog.h"
#include "CommandIds.h"
#include "DetailSubPane.h"
#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadListPane.h"
#include "DownloadLogPane.h"
#include "DownloadsManager.h"
#include "ManagerUi.h"
#include "ScheduleTask.h"
#include "SchedulerPane.h"
#include "TestDownloads.h"

#include "plat/Paint.h"
#include "plat/Process.h"
#include "plat/Text.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// 2026-03-01 10:20:30 and one day, as the list's date column takes them.
constexpr ULONGLONG kFirstDay = 134168340300000000ULL;
// One day in 100-nanosecond units: 24 * 3600 seconds * 10,000,000 = 864,000,000,000. Adding a
// multiple of it moves the date by whole days and leaves the time of day alone.
constexpr ULONGLONG kOneDay = 864000000000ULL;

// Counts the paints of one window and leaves the painting itself to the screen.
class PaintCounter : public plat::PaintProvider {
public:
    explicit PaintCounter(HWND window) : m_window(window) {}
    // Only the watched window counts, so paints of other windows do not blur the number. Each
    // paint is still passed on, because the tests compare the pixels on the screen afterwards.
    HDC beginPaint(HWND hwnd, const plat::gfx::Region& update) override {
        if (hwnd == m_window) m_paints.fetch_add(1);
        return m_screen->beginPaint(hwnd, update);
    }
    void endPaint(HWND hwnd, HDC hdc) override { m_screen->endPaint(hwnd, hdc); }
    bool eraseBackground(HWND hwnd, HDC hdc, HBRUSH brush) override {
        return m_screen->eraseBackground(hwnd, hdc, brush);
    }
    int paints() const { return m_paints.load(); }

private:
    HWND m_window;
    // Takes whichever provider is current when the counter is built. The counter must therefore be
    // made before it is installed itself; built afterwards, it would forward to another counter
    // and not straight to the screen.
    std::shared_ptr<plat::PaintProvider> m_screen = plat::paintProvider();
    std::atomic<int> m_paints{0};
};

// Makes a download with a chosen id, so that a test can name the same id in a task. It joins
// neither the list nor the manager here; a test that needs that adds it itself.
CRefPtr newEntry(DWORD id) {
    CRefPtr download;
    CreateNewDownload(download);
    EntryOf(download)->m_dwId.store(id);
    return download;
}

}  // namespace

// The fixture runs a started program for each test and adds two ways to drain messages. The shell
// recorder, the paint provider and the test clock are shared beyond one test, so the fixture puts
// them back itself.
class ViewMessages : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
    }
    // Runs even when an ASSERT has left a test halfway, with a counter or a stopped clock still in
    // place. Hooks and clock go first, so the base class shuts the program down without them. The
    // clock is checked because most tests never install it or have already removed it.
    void TearDown() override {
        plat::setShellExecuteRecorder(nullptr);
        plat::setPaintProvider(nullptr);
        if (plat::TestClock::installed()) plat::TestClock::uninstall();
        RunningVexo::TearDown();
    }
    // Takes the pointer by const reference: a parameter by value would hold a reference of its own
    // and raise the count being read by one.
    LONG refs(const CRefPtr& object) { return object.Get()->GetRefCount(); }
    // Posts the message and dispatches until the view's queue is empty.
    void post(UINT message, WPARAM w, LPARAM l) {
        ASSERT_TRUE(view->PostMessage(message, w, l));
        MSG msg;
        // PM_NOREMOVE only looks. Removing the message here would swallow it undelivered, and the
        // reference it carries would never be released.
        ASSERT_TRUE(pumpUntil([&] { return !PeekMessage(&msg, view->m_hWnd, 0, 0, PM_NOREMOVE); }));
    }
    // Dispatches until nothing waits in the thread's queue, paints included.
    void settle() {
        MSG msg;
        // The null window widens the check from the view to every window of this thread, which
        // matters for messages posted to the frame and for paints.
        ASSERT_TRUE(pumpUntil([&] { return !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); }));
    }
};

TEST_F(ViewMessages, EachMessageLeavesTheReferenceCountItsOwnershipRuleSays) {
    CRefPtr entry = newEntry(7);
    struct Case {
        const char* what;
        UINT message;
        WPARAM code;
        // When true, the handler must release one reference; when false, it only borrows the
        // object for the length of the call.
        bool carriesReference;  // the sender gave the receiver one reference
        bool posted;
    };
    const Case cases[] = {
        {"UM_DOWNLOAD_CHANGED", UM_DOWNLOAD_CHANGED, 0, true, true},
        {"NOTIFY_DOWNLOAD_EVENT", UM_VIEW_NOTIFY, NOTIFY_DOWNLOAD_EVENT, true, true},
        {"NOTIFY_HASH_RESULT", UM_VIEW_NOTIFY, NOTIFY_HASH_RESULT, false, false},
    };
    for (const Case& c : cases) {
        const LONG before = refs(entry);
        // Stands in for the sender's side of the rule. If the count was 1, this makes it 2 and the
        // handler's release brings it back to 1.
        if (c.carriesReference) entry.Get()->AddRef();
        const LPARAM argument = reinterpret_cast<LPARAM>(entry.Get());
        if (c.posted)
            post(c.message, c.code, argument);
        else
            view->SendMessage(c.message, c.code, argument);
        // A higher count means the handler kept a reference it should have released; a lower one
        // means it released one it was never given, which could destroy the object while this test
        // still holds it.
        EXPECT_EQ(refs(entry), before) << c.what;
    }
    // A null argument does nothing.
    for (const Case& c : cases) view->SendMessage(c.message, c.code, 0);
}

TEST_F(ViewMessages, LogLinesAreFreedByTheReceiver) {
    // Under the address sanitizer a line that is not freed fails the run.
    const char16_t line[] = u"[10:00:00] a line";
    // The line must come from malloc, since ownership passes to the receiver and the allocation
    // has to match how it is freed. sizeof counts the terminator too: 17 characters and the zero
    // make 18 units, or 36 bytes.
    auto* copy = static_cast<char16_t*>(std::malloc(sizeof line));
    std::memcpy(copy, line, sizeof line);
    // Sent and not posted, so the handler is finished when the call returns. The copy belongs to
    // the receiver from here on and must not be touched again.
    EXPECT_EQ(frame->SendMessage(UM_LOG_MESSAGE, 3, reinterpret_cast<LPARAM>(copy)), 0);
}

TEST_F(ViewMessages, OpenFolderClosesNothingAndAppendsOneBackslash) {
    // Static, so that the recorder below can reach it without a capture. It keeps its content
    // between runs in one process, hence the clear.
    static std::vector<plat::LaunchRequest> launches;
    launches.clear();
    plat::setShellExecuteRecorder([](const plat::LaunchRequest& request) {
        launches.push_back(request);
        return true;
    });
    const struct {
        const char16_t* path;
        const char16_t* opened;
    } cases[] = {
        {u"\\My Documents\\Videos", u"\\My Documents\\Videos\\"},
        {u"\\My Documents\\Videos\\", u"\\My Documents\\Videos\\"},
        {u"", u"\\"},
    };
    for (const auto& c : cases) {
        // The path is only lent: the literal outlives the synchronous call, and nothing here hands
        // over ownership.
        view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_OPEN_FOLDER, reinterpret_cast<LPARAM>(c.path));
        ASSERT_FALSE(launches.empty());
        EXPECT_EQ(launches.back().file, u":MSFEXPLORE");
        // Comparing the whole vector checks the count as well as the text: a path split at the
        // blank in "My Documents" would give two arguments and fail. The three cases cover a
        // missing backslash, one already there, and an empty path that becomes the root.
        EXPECT_EQ(launches.back().arguments, std::vector<plat::wstring>{c.opened}) << "one argument, blanks kept";
    }
}

TEST_F(ViewMessages, ExecuteFileStartsAnExistingFileOnly) {
    static std::vector<plat::LaunchRequest> launches;
    launches.clear();
    plat::setShellExecuteRecorder([](const plat::LaunchRequest& request) {
        launches.push_back(request);
        return true;
    });
    // The file is made below the test's device root, which is where the device path
    // \Downloads\tool.txt leads.
    std::filesystem::create_directories(root.device() / "Downloads");
    std::ofstream(root.device() / "Downloads" / "tool.txt") << "x";
    view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE, reinterpret_cast<LPARAM>(u"\\Downloads\\tool.txt"));
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].file, u"\\Downloads\\tool.txt");
    view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE, reinterpret_cast<LPARAM>(u"\\Downloads\\missing.exe"));
    EXPECT_EQ(launches.size(), 1u) << "a missing file is not handed to the shell";
}

// Help, File Explorer and a file's own program are not on this device: each road says so instead of nothing.
TEST_F(ViewMessages, WhatCannotBeStartedForWantOfItsProgramIsTold) {
    std::filesystem::create_directories(root.device() / "Downloads");
    // The file has to exist, since a missing one never reaches the shell. Its made-up extension is
    // what leaves it without a program to open it.
    std::ofstream(root.device() / "Downloads" / "film.unknownkind") << "x";
    struct Case {
        const char* road;
        std::function<void()> ask;
        const char16_t* told;
    } cases[] = {
        {"Help", [&] { view->SendMessage(WM_COMMAND, ID_HELP_CONTENTS, 0); }, u"Help"},
        {"File Explorer",
         [&] { view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_OPEN_FOLDER, reinterpret_cast<LPARAM>(u"\\Downloads")); },
         u"File Explorer"},
        {"Execute",
         [&] {
             view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE,
                               reinterpret_cast<LPARAM>(u"\\Downloads\\film.unknownkind"));
         },
         u"\\Downloads\\film.unknownkind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // Each road is judged by its own messages; without this the second case would count the
        // first one's box as well.
        plat::MessageBoxResponder::clearCalls();
        c.ask();
        const auto calls = plat::MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), 1u) << "nothing said";
        // The name is put in front of one shared sentence, so Help gives "Help cannot be started:
        // ..." and a file gives its full device path.
        EXPECT_EQ(calls[0].text,
                  plat::wstring(c.told) + u" cannot be started: the program for it is not on this device.");
    }
}

TEST_F(ViewMessages, DeletingTheDefaultGroupAsksNothingAndKeepsIt) {
    CRefPtr other = g_GroupStore.FindGroupById(0);
    ASSERT_TRUE(other.Get());
    view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_DELETE_GROUP, reinterpret_cast<LPARAM>(other.Get()));
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
    // Looks the group up afresh, because the pointer held above would stay valid even if the store
    // had dropped the group.
    EXPECT_TRUE(g_GroupStore.FindGroupById(0).Get());
}

TEST_F(ViewMessages, ADeletedDownloadLeavesItsTasksAndAnEmptyTaskGoes) {
    auto addTask = [&](std::initializer_list<DWORD> ids) {
        ScheduleTask task;
        task.dwAction = TASK_START_DOWNLOADS;
        for (DWORD id : ids) task.GetIds().AddTail(id);
        view->m_Scheduler.AddTask(task);
    };
    addTask({7});
    addTask({7, 8});
    // A new object that shares only the id with the tasks. They hold plain ids, so the match goes
    // by number and not by object.
    CRefPtr entry = newEntry(7);
    // The first task held only 7, becomes empty and goes. The second shrinks from {7, 8} to {8}
    // and is then the one at index 0.
    EXPECT_EQ(CMainView::OnDownloadEvent(entry.Get(), 3, view), 1);
    ASSERT_EQ(view->m_Scheduler.GetTaskCount(), 1);
    CLockedList& left = view->m_Scheduler.GetTask(0)->GetIds();
    ASSERT_EQ(left.GetCount(), 1);
    EXPECT_EQ(left.GetAt(0)->value, 8u);
}

TEST_F(ViewMessages, EventsAfterExitHasBegunChangeNothing) {
    ScheduleTask task;
    task.dwAction = TASK_STOP_DOWNLOADS;
    task.GetIds().AddTail(7);
    view->m_Scheduler.AddTask(task);
    // The same event as in the test above, on a task that would be emptied and dropped if the
    // program were not exiting.
    view->m_bExiting.store(1);
    CRefPtr entry = newEntry(7);
    // The return value is 1 here as well, so it does not tell whether the event was acted on; only
    // the task count does.
    EXPECT_EQ(CMainView::OnDownloadEvent(entry.Get(), 3, view), 1);
    EXPECT_EQ(view->m_Scheduler.GetTaskCount(), 1);
    // Taken back so that the fixture's teardown meets a view that is not already marked as
    // exiting.
    view->m_bExiting.store(0);
}

TEST_F(ViewMessages, ScheduleLinesTakeTheirLevelsColourAndIcon) {
    const struct {
        int level;
        // A COLORREF holds blue, green, red from high to low byte. 0x00D2FFFF is therefore red FF,
        // green FF, blue D2, a pale yellow, and 0x00F0F0FA is a pale red, not a pale blue.
        COLORREF colour;
        DWORD icon;
    } cases[] = {{0, 0x00E6FFE6, 2}, {1, 0x00F0F0FA, 3}, {2, 0x00D2FFFF, 0}};
    for (const auto& c : cases) {
        CMainView::OnScheduleText(u"task ran", c.level, view);
        EventEntry line;
        // Reads the last line and not a fixed index, since each case appends to the same log and
        // earlier lines stay in it.
        ASSERT_TRUE(view->m_ScheduleLog.CopyAt(view->m_ScheduleLog.GetCount() - 1, line));
        EXPECT_EQ(line.bgColor, c.colour) << c.level;
        EXPECT_EQ(line.icon, c.icon) << c.level;
        EXPECT_EQ(plat::wstring(line.GetText()), u"task ran");
    }
}

TEST_F(ViewMessages, ARestartedDownloadGoesToTheEndOfTheList) {
    CRefPtr first = newEntry(31), second = newEntry(32);
    // Loops over addresses because an initializer list would copy the smart pointers and take
    // extra references.
    for (const CRefPtr* download : {&first, &second}) g_DownloadListPane.AddDownload(*download, FALSE, FALSE);
    ASSERT_EQ(g_DownloadListPane.GetShownDownloads(), (std::vector<CRefPtr>{first, second}));

    view->RestartDownload(EntryOf(first), TRUE);
    EXPECT_EQ(g_DownloadListPane.GetShownDownloads(), (std::vector<CRefPtr>{second, first}));
    g_DownloadListPane.ClearList();  // the downloads go before the program's message queues
}

// The duplicate check restarts a listed download outside the view and tells it through the manager's hook.
TEST_F(ViewMessages, ADownloadTheManagerMovedToItsEndMovesItsRowToo) {
    CRefPtr first = newEntry(33), second = newEntry(34);
    for (const CRefPtr* download : {&first, &second}) g_DownloadListPane.AddDownload(*download, FALSE, FALSE);

    // Calls the hook directly, with no restart through the view, so the row can only have moved
    // because of the hook.
    ShowMovedToEnd(first);
    EXPECT_EQ(g_DownloadListPane.GetShownDownloads(), (std::vector<CRefPtr>{second, first}));
    g_DownloadListPane.ClearList();
}

TEST_F(ViewMessages, DeletingTheGroupTheListShowsFallsBackToAllGroups) {
    CRefPtr doomed;
    doomed.CreateGroup();
    doomed.As<CDownloadGroup>()->m_strName = u"Doomed";
    g_GroupStore.AddGroup(doomed, CRefPtr(), FALSE);
    CRefPtr kept = newEntry(35);
    // Goes in through the manager and not straight into the list pane: the list has to find it
    // again when it falls back to all groups.
    g_DownloadsManager.AddDownload(kept, FALSE, FALSE);
    g_Settings.Downloads.dwCurrentGroupID.store(doomed.As<CDownloadGroup>()->m_dwId);

    view->SendMessage(UM_VIEW_NOTIFY, NOTIFY_DELETE_GROUP, reinterpret_cast<LPARAM>(doomed.Get()));
    // Searching by the object is still valid after the deletion, because the local pointer keeps
    // the group alive.
    EXPECT_FALSE(g_GroupStore.FindNode(doomed.As<CDownloadGroup>()));
    EXPECT_EQ(g_Settings.Downloads.dwCurrentGroupID.load(), kAllGroups);
    const auto shown = g_DownloadListPane.GetShownDownloads();
    EXPECT_NE(std::find(shown.begin(), shown.end(), kept), shown.end()) << "the other groups' downloads show";
    // The manager is global, so the download is taken out again before the next test.
    g_DownloadsManager.DeleteDownloads(DownloadSet{kept}, FALSE, FALSE);
    g_DownloadListPane.ClearList();
}

// A download's events come faster than a screen shows them: the view paints for a flood of them once, its last
// state, and leaves nothing stale, on the list and on the sub-pane of the download's log. The clock stands still
// during the flood, so the count does not hang on speed.
TEST_F(ViewMessages, AFloodOfDownloadEventsIsPaintedOnceInItsLastState) {
    const struct {
        const char* what;
        int subPane;
        DWORD code;
    } cases[] = {
        {"the list's row", kSubPaneList, MANAGER_DOWNLOAD_CHANGED},
        {"the download's log", kSubPaneLog, MANAGER_LOG_LINE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CRefPtr download = NewTestDownload("http://127.0.0.1:9/flood.bin");
        CDownloadEntry* entry = EntryOf(download);
        entry->m_ftAdded.store(kFirstDay);
        g_DownloadListPane.AddDownload(download, FALSE, FALSE);
        // The row is focused and the download made current before the sub-pane is chosen, so that
        // the log case shows this download's log.
        g_DownloadListPane.SetFocus(g_DownloadListPane.FindDownload(download));
        g_DownloadListPane.SetCurrentDownload(download);
        view->m_PageHost.SetPage(kPageDownloads);
        g_DownloadListPane.SetSubPane(c.subPane);
        view->m_PageHost.Layout();
        // Finishes the paints caused by the setup, so they are neither counted nor missing from
        // the first picture.
        settle();
        const plat::gfx::Surface before = screenOf(view->m_hWnd);

        auto counter = std::make_shared<PaintCounter>(view->m_hWnd);
        plat::setPaintProvider(counter);
        // Starts the stopped clock at the present tick, so timers already running see no jump in
        // time.
        plat::TestClock::install(plat::tickCount64());
        constexpr int kEvents = 50;
        for (int day = 1; day <= kEvents; ++day) {
            // Each event comes with a new date on the row and a line in the log, as a running download's do.
            entry->m_ftAdded.store(kFirstDay + day * kOneDay);
            const plat::wstring line = u"line " + plat::fromUtf8(std::to_string(day));
            entry->m_log.AddTail(EventEntry{MakeEventText(line.c_str())});
            // The event comes from another thread, as a worker's would. Joining at once keeps the
            // entry from being changed by this loop while the event is handled.
            std::thread([&] { CMainView::OnDownloadEvent(entry, c.code, view); }).join();
            // Draining after each event gives the view a chance to paint every time. Without it
            // the window system could merge the fifty paints by itself, and the count would prove
            // nothing about the view.
            settle();
        }
        plat::TestClock::advance(kRepaintFrameMs);
        ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
        // A view that painted for each event would reach 50.
        EXPECT_LE(counter->paints(), 2) << "paints for " << kEvents << " events";
        plat::TestClock::uninstall();
        // The picture must be taken before the whole new paint below, which would cover up any
        // stale pixels.
        const plat::gfx::Surface after = screenOf(view->m_hWnd);
        plat::setPaintProvider(nullptr);

        const plat::gfx::Surface whole = wholeNewPaint(view->m_hWnd);
        // The two checks work together: this one fails if nothing was painted, the next one if
        // only part of the change was.
        EXPECT_FALSE(samePixels(before, after)) << "the last change is not on the screen";
        EXPECT_TRUE(samePixels(after, whole)) << "the screen differs from a whole new paint";
        g_DownloadListPane.SetSubPane(kSubPaneList);
        g_DownloadListPane.SetCurrentDownload(CRefPtr());
        g_DownloadListPane.ClearList();
    }
}

// Log lines come in floods too: the Log page paints a flood together and ends on its newest line; another page
// paints nothing for them.
TEST_F(ViewMessages, AFloodOfLogLinesIsPaintedOnceAndOnlyOnTheLogPage) {
    g_Settings.General.bVerbose.store(1);
    const struct {
        int page;
        int fewestPaints;
        // The home page must not paint at all, while the Log page must paint at least once, so a
        // view that ignores log lines fails too.
        int mostPaints;
    } cases[] = {{kPageHome, 0, 0}, {kPageLog, 1, 2}};
    for (const auto& c : cases) {
        view->m_PageHost.SetPage(c.page);
        settle();
        auto counter = std::make_shared<PaintCounter>(view->m_hWnd);
        plat::setPaintProvider(counter);
        plat::TestClock::install(plat::tickCount64());
        for (int i = 0; i < 50; ++i) {
            const plat::wstring line = u"line " + plat::fromUtf8(std::to_string(i));
            auto* copy = static_cast<char16_t*>(std::malloc((line.size() + 1) * sizeof(char16_t)));
            std::copy(line.c_str(), line.c_str() + line.size() + 1, copy);
            ASSERT_TRUE(frame->PostMessage(UM_LOG_MESSAGE, 1, reinterpret_cast<LPARAM>(copy)));
            settle();
        }
        plat::TestClock::advance(kRepaintFrameMs);
        ASSERT_TRUE(pumpUntil([&] { return repaintDone(); })) << c.page;
        plat::TestClock::uninstall();
        EXPECT_GE(counter->paints(), c.fewestPaints) << c.page;
        EXPECT_LE(counter->paints(), c.mostPaints) << c.page;
        const plat::gfx::Surface after = screenOf(view->m_hWnd);
        plat::setPaintProvider(nullptr);
        const plat::gfx::Surface whole = wholeNewPaint(view->m_hWnd);
        EXPECT_TRUE(samePixels(after, whole)) << "page " << c.page << " differs from a whole new paint";
    }
}

// A download's log lines come on its worker threads; what the shown page does with them is decided on the window
// thread at the next repaint tick, by what shows then: the log sub-pane of that download goes to its newest line,
// painted once, and the log of another download keeps its place.
TEST_F(ViewMessages, NewLogLinesAreFollowedByTheLogThatShowsAtTheNextTick) {
    g_Settings.General.bAutoScroll.store(1);
    const CRefPtr logging = NewTestDownload("http://127.0.0.1:9/logging.bin");
    const CRefPtr other = NewTestDownload("http://127.0.0.1:9/other.bin");
    for (const CRefPtr* download : {&logging, &other}) {
        // Three lines give each log room for a focus at 1 that is not its end, so following the
        // newest line shows as a change.
        for (int i = 0; i < 3; ++i) EntryOf(*download)->m_log.AddTail(EventEntry{MakeEventText(u"earlier line")});
        g_DownloadListPane.AddDownload(*download, FALSE, FALSE);
    }
    view->m_PageHost.SetPage(kPageDownloads);
    // What the user shows: the list, or the log of one of the downloads.
    auto show = [&](const CRefPtr* download) {
        ReturnToDownloadList();
        if (!download) return;
        g_DownloadListPane.SetFocus(g_DownloadListPane.FindDownload(*download));
        ShowDownloadSubPane(kSubPaneLog);
        g_DownloadLogPane.SetFocus(1);  // a line the user looked at
    };
    const struct {
        const char* what;
        const CRefPtr* shownWhenTheLineCame;
        const CRefPtr* shownAtTheTick;
        bool followed;
        int paints;
    } cases[] = {
        {"its log shows throughout", &logging, &logging, true, 1},
        {"its log was opened before the tick", nullptr, &logging, true, 1},
        {"another download's log was opened before the tick", &logging, &other, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.shownWhenTheLineCame);
        settle();
        // The clock stands still until the tick.
        plat::TestClock::install(plat::tickCount64());
        CDownloadEntry* entry = EntryOf(logging);
        // The worker appends the line before it reports it, and the join makes sure both are done
        // before the user's next step is played.
        std::thread([&] {
            entry->m_log.AddTail(EventEntry{MakeEventText(u"newest line")});
            CMainView::OnDownloadEvent(entry, MANAGER_LOG_LINE, view);
        }).join();
        // Compares addresses of the two local pointers, which is enough to tell the cases apart.
        // Reopening the same log would reset its focus and spoil the first case.
        if (c.shownAtTheTick != c.shownWhenTheLineCame) show(c.shownAtTheTick);
        settle();
        ASSERT_EQ(g_DownloadLogPane.GetFocus(), 1) << "the log pane changed before the window thread's tick";

        // Installed only after the pane has been opened and settled, so that just the paints of
        // the tick are counted.
        auto counter = std::make_shared<PaintCounter>(view->m_hWnd);
        plat::setPaintProvider(counter);
        plat::TestClock::advance(kRepaintFrameMs);
        ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
        plat::TestClock::uninstall();
        const int shownLines = EntryOf(*c.shownAtTheTick)->m_log.GetCount();
        // The newest line's focus index is the line count itself, not one less. With three earlier
        // lines and one new, the first case expects 4; the last case stays at 1, because the new
        // line went to the other download's log.
        EXPECT_EQ(g_DownloadLogPane.GetFocus(), c.followed ? shownLines : 1);
        EXPECT_EQ(counter->paints(), c.paints);
        const plat::gfx::Surface after = screenOf(view->m_hWnd);
        plat::setPaintProvider(nullptr);
        const plat::gfx::Surface whole = wholeNewPaint(view->m_hWnd);
        EXPECT_TRUE(samePixels(after, whole)) << "the screen differs from a whole new paint";
    }
    ReturnToDownloadList();
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.ClearList();
}

// The scheduler's lines come on its thread: the shown schedule log goes to the newest of them at the window thread's
// next repaint tick, painted once.
TEST_F(ViewMessages, ScheduleLinesAreFollowedByTheShownScheduleLogAtTheNextTick) {
    g_Settings.General.bAutoScroll.store(1);
    view->m_PageHost.SetPage(kPageScheduler);
    g_SchedulerPane.ShowLog(true);
    view->m_PageHost.Layout();
    settle();
    // Puts the focus at the top, so that a move to the newest line can be told from a log that was
    // already there.
    g_ScheduleLogPane.SetFocus(0);

    plat::TestClock::install(plat::tickCount64());
    std::thread([&] {
        // All thirty lines arrive while the clock stands still, so they fall into one tick and may
        // cost only one paint.
        for (int i = 0; i < 30; ++i) CMainView::OnScheduleText(u"task ran", SCHEDULE_DONE, view);
    }).join();
    settle();
    // Checked after the queue is drained, so it also rules out a posted message that moves the
    // focus ahead of the tick.
    ASSERT_EQ(g_ScheduleLogPane.GetFocus(), 0) << "the log pane changed before the window thread's tick";
    auto counter = std::make_shared<PaintCounter>(view->m_hWnd);
    plat::setPaintProvider(counter);
    plat::TestClock::advance(kRepaintFrameMs);
    ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
    plat::TestClock::uninstall();
    // Here the index is the count less one, unlike the download log above: thirty lines in an
    // empty log put the newest at 29.
    const int newest = view->m_ScheduleLog.GetCount() - 1;
    EXPECT_EQ(g_ScheduleLogPane.GetFocus(), newest);
    EXPECT_TRUE(g_ScheduleLogPane.GetRows().IsShown(newest)) << "auto-scroll brings the newest in view";
    EXPECT_EQ(counter->paints(), 1);
    const plat::gfx::Surface after = screenOf(view->m_hWnd);
    plat::setPaintProvider(nullptr);
    const plat::gfx::Surface whole = wholeNewPaint(view->m_hWnd);
    EXPECT_TRUE(samePixels(after, whole)) << "the screen differs from a whole new paint";
    // The pane is global, so it is switched back from its log for the tests that follow.
    g_SchedulerPane.ShowLog(false);
}
