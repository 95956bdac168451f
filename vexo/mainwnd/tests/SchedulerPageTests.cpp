// The Scheduler page: marking and deleting tasks while the scheduler's thread deletes a task that ran, the
// active switches, the hold menus by marks, the key rings in both header modes, shortening of long texts, the
// log variant, and both variants as the user sees them.
#include "ManagerPageFixture.h"

#include "PPCWizard.h"
#include "PageDrawing.h"
#include "Scheduler.h"

#include "plat/Time.h"
#include "testsupport/MemoryCanvas.h"
#include "testsupport/Wait.h"

#include <functional>
#include <thread>

namespace page_test {
namespace {

ULONGLONG localTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME time{};
    SystemTimeToFileTime(&now, &time);
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class SchedulerPage : public ManagerPageTest {
protected:
    void SetUp() override {
        ManagerPageTest::SetUp();
        g_SchedulerPane.SetScheduler(&m_scheduler);
        g_ScheduleLogPane.SetEventList(&m_log);
        g_Settings.General.bShowTimeStamp.store(0);
        g_Settings.General.bAutoScroll.store(1);
    }
    void TearDown() override {
        m_scheduler.StopThread();
        if (plat::TestWallClock::installed()) plat::TestWallClock::uninstall();
        ManagerPageTest::TearDown();  // the pages let go of the fixture's scheduler and log
    }

    // A task that the scheduler's thread never runs here (no downloads to watch), told apart by its tag.
    const ScheduleTask* addTask(DWORD tag, DWORD flags = TASK_ACTIVE, DWORD action = TASK_NO_ACTION) {
        ScheduleTask task;
        task.dwAction = action;
        task.dwOccurrence = OCCURS_NO_TRANSFER;
        task.dwFlags = flags;
        task.dwActionValue = tag;
        const int index = m_scheduler.AddTask(task);
        return m_scheduler.GetTask(index).get();
    }
    std::vector<DWORD> tags() {
        std::vector<DWORD> left;
        for (int i = 0; i < m_scheduler.GetTaskCount(); ++i) left.push_back(m_scheduler.GetTask(i)->dwActionValue);
        return left;
    }
    void mark(std::initializer_list<int> rows) {
        m_scheduler.Lock();
        g_SchedulerPane.GetMarksForTesting().Clear();
        for (int row : rows) g_SchedulerPane.GetMarksForTesting().Mark(row);
        m_scheduler.Unlock();
    }

    CScheduler m_scheduler;
    CEventList m_log;
};

TEST_F(SchedulerPage, DeleteTakesTheMarkedTasksWhileTheSchedulerThreadDeletesOneThatRan) {
    // Early in a minute: the finished task is due for the rest of it.
    plat::TestWallClock::install(SYSTEMTIME{2027, 3, 0, 9, 10, 20, 5, 0});
    ScheduleTask finishing;
    finishing.dwAction = TASK_NO_ACTION;
    finishing.dwOccurrence = OCCURS_ONCE;
    finishing.nextRun = localTimeNow();
    finishing.dwFlags = TASK_ACTIVE | TASK_DELETE_AFTER_RUN;
    m_scheduler.AddTask(finishing);
    for (DWORD tag : {1, 2, 3, 4}) addTask(tag);
    mark({0, 2, 4});  // the finishing task, and the tasks 2 and 4

    // "Are you sure?" stays open until the scheduler's thread has run and deleted the finishing task, so every
    // index behind it has moved by the time the answer comes.
    bool threadDeleted = false;
    plat::MessageBoxResponder::install([&](const plat::MessageBoxCall& call) {
        EXPECT_EQ(plat::toUtf8(call.text), "Are you sure?");
        threadDeleted = testsupport::waitUntil([&] { return m_scheduler.GetTaskCount() != 5; }) &&
                        m_scheduler.GetTaskCount() == 4;
        return IDYES;
    });
    m_scheduler.Start(0);
    g_SchedulerPane.Delete();
    ASSERT_TRUE(threadDeleted) << "the scheduler's thread did not run the finished task";
    EXPECT_EQ(tags(), (std::vector<DWORD>{1, 3})) << "exactly the marked tasks went";
}

TEST_F(SchedulerPage, DeleteAnsweredNoKeepsEveryTask) {
    for (DWORD tag : {1, 2, 3}) addTask(tag);
    mark({0, 1, 2});
    plat::MessageBoxResponder::queueAnswers({IDNO});
    g_SchedulerPane.Delete();
    EXPECT_EQ(tags(), (std::vector<DWORD>{1, 2, 3}));
}

TEST_F(SchedulerPage, SetActiveAndInactiveChangeOnlyTheActiveBitOfMarkedTasks) {
    addTask(1, TASK_DELETE_AFTER_RUN);
    addTask(2, TASK_ACTIVE | TASK_INACTIVE_AFTER_RUN);
    addTask(3, 0);
    mark({0, 1});
    g_SchedulerPane.SetActive();
    EXPECT_EQ(m_scheduler.GetTask(0)->dwFlags, TASK_ACTIVE | TASK_DELETE_AFTER_RUN);
    EXPECT_EQ(m_scheduler.GetTask(1)->dwFlags, TASK_ACTIVE | TASK_INACTIVE_AFTER_RUN);
    EXPECT_EQ(m_scheduler.GetTask(2)->dwFlags, 0u);
    g_SchedulerPane.SetInactive();
    EXPECT_EQ(m_scheduler.GetTask(0)->dwFlags, TASK_DELETE_AFTER_RUN);
    EXPECT_EQ(m_scheduler.GetTask(1)->dwFlags, TASK_INACTIVE_AFTER_RUN);
    EXPECT_EQ(m_scheduler.GetTask(2)->dwFlags, 0u);
}

// Properties edits a copy of the task. Whatever happens to the task while the wizard is open, Finish writes the
// copy back only into a task that the scheduler still lists.
TEST_F(SchedulerPage, PropertiesWritesBackOnlyIntoATaskStillListed) {
    for (bool deletedMeanwhile : {false, true}) {
        SCOPED_TRACE(deletedMeanwhile ? "deleted meanwhile" : "still listed");
        m_scheduler.RemoveAllTasks();
        ScheduleTask once;
        once.dwAction = TASK_NO_ACTION;
        once.nextRun = localTimeNow() + 60 * kFileTimeMinute;
        once.dwFlags = TASK_ACTIVE;
        once.dwCountdown = 7;
        m_scheduler.AddTask(once);
        const std::shared_ptr<ScheduleTask> task = m_scheduler.GetTask(0);
        g_SchedulerPane.SetFocus(0);
        bool finished = false;
        m_menuView.inModalLoop = [&] {
            // The scheduler's thread changes the task, and may delete it, while the wizard shows the copy.
            std::thread([&] {
                m_scheduler.Lock();
                task->dwCountdown = 99;
                m_scheduler.Unlock();
                if (deletedMeanwhile) m_scheduler.DeleteTask(task.get());
            }).join();
            const HWND wizard = ::GetActiveWindow();
            for (int step = 0; step < 5 && ::IsWindowVisible(wizard); ++step)
                ::SendMessage(wizard, WM_COMMAND, ID_WIZARD_NEXT, 0);
            finished = !::IsWindowVisible(wizard);
        };
        m_menuView.PostMessage(MenuReadingView::kRunInModalLoop, 0, 0);
        g_SchedulerPane.Properties();
        m_menuView.inModalLoop = nullptr;
        ASSERT_TRUE(finished) << "the wizard did not finish";
        if (deletedMeanwhile) {
            EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
            EXPECT_EQ(task->dwCountdown, 99u) << "nothing was written into the deleted task";
        } else {
            EXPECT_EQ(task->dwCountdown, 7u) << "Finish wrote the copy back";
        }
    }
}

TEST_F(SchedulerPage, HoldMenuFollowsTheMarks) {
    for (DWORD tag : {1, 2, 3}) addTask(tag);
    showPage(kPageScheduler);
    const CRowWalk& rows = g_SchedulerPane.GetRows();
    ASSERT_EQ(rows.GetShownCount(), 3);
    const POINT second = centre(rows.GetRowRect(1));
    EXPECT_EQ(commandsOf(menuOf([&] { g_SchedulerPane.Menu(second.x, second.y); })),
              (std::vector<UINT>{32868, 32869, 32870, 0, 32871, 0, 32874, 32916}));
    EXPECT_EQ(g_SchedulerPane.GetFocus(), 1);
    const POINT third = centre(rows.GetRowRect(2));
    EXPECT_EQ(g_SchedulerPane.Tap(third.x, third.y, MK_CONTROL), 1);
    EXPECT_EQ(commandsOf(menuOf([&] { g_SchedulerPane.Menu(third.x, third.y); })),
              (std::vector<UINT>{32868, 32869, 32870, 0, 32874, 32916}));
    const RECT page = m_host->GetPageRect();
    EXPECT_EQ(g_SchedulerPane.Tap(third.x, page.bottom - 2, 0), 1);
    EXPECT_TRUE(g_SchedulerPane.GetMarkedTasks().empty());
    EXPECT_EQ(commandsOf(menuOf([&] { g_SchedulerPane.Menu(third.x, page.bottom - 2); })),
              (std::vector<UINT>{0, 32874, 32916}));
}

TEST_F(SchedulerPage, KeysRingInBothHeaderModes) {
    const struct {
        DWORD largeRows;
        int rows;
        UINT key;
        std::vector<int> ring;
    } cases[] = {
        {0, 2, VK_DOWN, {-1, -3, 0, 1, -1}},
        {1, 2, VK_DOWN, {-1, -3, -2, 0, 1, -1}},
        {0, 2, VK_UP, {-1, 1, 0, -3, -1}},
        {1, 2, VK_UP, {-1, 1, 0, -2, -3, -1}},
        {0, 0, VK_DOWN, {-1, -3, -1}},
        {1, 0, VK_DOWN, {-1, -3, -2, -1}},
        {0, 0, VK_UP, {-1, -3, -1}},
        {1, 0, VK_UP, {-1, -2, -3, -1}},
    };
    for (const auto& c : cases) {
        m_scheduler.RemoveAllTasks();
        for (int i = 0; i < c.rows; ++i) addTask(static_cast<DWORD>(i));
        g_Settings.General.bShowTopBar.store(c.largeRows);
        std::vector<int> ring{-1};
        g_SchedulerPane.SetFocus(-1);
        for (size_t step = 1; step < c.ring.size(); ++step) {
            EXPECT_EQ(g_SchedulerPane.Key(c.key, 1, 0), 1);
            ring.push_back(g_SchedulerPane.GetFocus());
        }
        EXPECT_EQ(ring, c.ring) << "large rows " << c.largeRows << ", " << c.rows << " rows, key " << c.key;
    }
    g_Settings.General.bShowTopBar.store(0);
    g_SchedulerPane.SetFocus(-2);
    g_SchedulerPane.Key(VK_DOWN, 1, 0);
    EXPECT_EQ(g_SchedulerPane.GetFocus(), -1) << "a stray switch focus in normal mode";
    g_SchedulerPane.SetFocus(-1);
    EXPECT_EQ(g_SchedulerPane.Key(VK_LEFT, 1, 0), 0);
    g_SchedulerPane.SetFocus(-2);
    EXPECT_EQ(g_SchedulerPane.Key(VK_RETURN, 1, 0), 1);
    EXPECT_TRUE(g_SchedulerPane.ShowsLog()) << "Enter on the switch shows the log";
    g_ScheduleLogPane.SetFocus(-2);
    EXPECT_EQ(g_ScheduleLogPane.Key(VK_RETURN, 1, 0), 1);
    EXPECT_FALSE(g_SchedulerPane.ShowsLog()) << "and back to the list";
}

TEST_F(SchedulerPage, KeysMarkOnlyTheFocusedTask) {
    for (DWORD tag : {1, 2, 3}) addTask(tag);
    mark({0, 2});
    g_SchedulerPane.SetFocus(0);
    g_SchedulerPane.Key(VK_DOWN, 1, 0);
    const auto marked = g_SchedulerPane.GetMarkedTasks();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0]->dwActionValue, 2u);
}

TEST_F(SchedulerPage, SwitchButtonShowsOnlyInLargeRowMode) {
    addTask(1);
    showPage(kPageScheduler);
    EXPECT_TRUE(IsRectEmpty(&g_SchedulerPane.GetSwitchButton()));
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    showPage(kPageScheduler);
    const RECT button = g_SchedulerPane.GetSwitchButton();
    ASSERT_FALSE(IsRectEmpty(&button));
    const POINT at = centre(button);
    EXPECT_EQ(g_SchedulerPane.Tap(at.x, at.y, 0), 1);
    EXPECT_TRUE(g_SchedulerPane.ShowsLog());
}

TEST(ShortenText, DropsFourCharactersThenOneAtATime) {
    g_Theme.CreateFonts(nullptr, 0);
    testsupport::MemoryCanvas canvas(200, 50, RGB(255, 255, 255));
    HDC dc = canvas.dc();
    SelectObject(dc, g_Theme.fontNormal.m_hObject);
    const CString text = u"Start Downloads (Every 30 minutes)";
    auto width = [&](const CString& t) { return MeasureText(dc, t).cx; };
    const int full = width(text);
    EXPECT_EQ(utf8(ShortenText(dc, text, full + px(4))), utf8(text)) << "a text that fits stays";
    EXPECT_EQ(utf8(ShortenText(dc, text, px(4) + width(text.Left(text.GetLength() - 4) + u"..."))),
              utf8(text.Left(text.GetLength() - 4) + u"..."))
        << "the first step drops four characters";
    EXPECT_EQ(utf8(ShortenText(dc, text, px(4) + width(text.Left(10) + u"..."))), utf8(text.Left(10) + u"..."));
    EXPECT_EQ(utf8(ShortenText(dc, text, px(4) + 1)), "...") << "nothing of the text left";
}

TEST_F(SchedulerPage, LogFollowsNewEventsAndItsMenu) {
    g_SchedulerPane.ShowLog(true);
    showPage(kPageScheduler);
    const RECT page = m_host->GetPageRect();
    const POINT at = centre(page);
    EXPECT_EQ(commandsOf(menuOf([&] { g_ScheduleLogPane.Menu(at.x, at.y); })), (std::vector<UINT>{32873}));
    for (int i = 0; i < 30; ++i) {
        EventEntry line;
        line.text = MakeEventText(u"Task done");
        m_log.AddNow(std::move(line));
        m_host->InvalidatePageLog(kPageScheduler);
    }
    m_host->RepaintNoted();
    paint();
    EXPECT_EQ(g_ScheduleLogPane.GetFocus(), 29);
    EXPECT_TRUE(g_ScheduleLogPane.GetRows().IsShown(29)) << "auto-scroll brings the newest in view";
    EXPECT_EQ(commandsOf(menuOf([&] { g_ScheduleLogPane.Menu(at.x, at.y); })),
              (std::vector<UINT>{32872, 0, 32873}));
}

// Each half of the page has its own scroll range once shown, by a tap on the switch or by a key; lines that came
// while the task list showed are followed when the log shows.
TEST_F(SchedulerPage, EachHalfShownByTapOrKeyTakesItsRangeAndTheLogFollowsLinesThatCameMeanwhile) {
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    addTask(1);
    auto tapSwitch = [&](const RECT& button) {
        m_host->OnTap((button.left + button.right) / 2, (button.top + button.bottom) / 2, 0);
    };
    auto enterOnSwitch = [&](auto& half) {
        half.SetFocus(-2);  // the header's switch button
        m_host->OnKeyDown(VK_RETURN, 1, 0);
    };
    const struct {
        const char* how;
        std::function<void()> toLog, toTasks;
    } ways[] = {
        {"tap", [&] { tapSwitch(g_SchedulerPane.GetSwitchButton()); },
         [&] { tapSwitch(g_ScheduleLogPane.GetSwitchButton()); }},
        {"key", [&] { enterOnSwitch(g_SchedulerPane); }, [&] { enterOnSwitch(g_ScheduleLogPane); }},
    };
    auto scrollMax = [&] {
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        ::GetScrollInfo(m_menuView.m_hWnd, SB_VERT, &info);
        return info.nMax;
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        showPage(kPageScheduler);
        for (int i = 0; i < 40; ++i) {
            EventEntry line;
            line.text = MakeEventText(u"Task done");
            m_log.AddNow(std::move(line));
            m_host->InvalidatePageLog(kPageScheduler);
        }
        m_host->RepaintNoted();
        g_ScheduleLogPane.SetFocus(0);
        way.toLog();
        paint();
        ASSERT_TRUE(g_SchedulerPane.ShowsLog());
        EXPECT_EQ(scrollMax(), m_log.GetCount());
        EXPECT_EQ(g_ScheduleLogPane.GetFocus(), m_log.GetCount() - 1);
        EXPECT_TRUE(g_ScheduleLogPane.GetRows().IsShown(m_log.GetCount() - 1));
        way.toTasks();
        paint();
        ASSERT_FALSE(g_SchedulerPane.ShowsLog());
        EXPECT_EQ(scrollMax(), m_scheduler.GetTaskCount());
    }
}

ULONGLONG fixedTime(WORD hour, WORD minute) {
    SYSTEMTIME st{2026, 3, 0, 14, hour, minute, 0, 0};
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST_F(SchedulerPage, SchedulerPageLooksRight) {
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    addTask(0, TASK_ACTIVE, TASK_START_ALL);
    addTask(0, 0, TASK_STOP_ALL);
    ScheduleTask program;
    program.dwAction = TASK_RUN_PROGRAM;
    program.program = CString(u"\\Program Files\\Backup\\backup-all-my-documents.exe");
    program.dwOccurrence = OCCURS_NO_DOWNLOADING;
    program.dwFlags = TASK_ACTIVE;
    program.lastRun = fixedTime(9, 30);
    m_scheduler.AddTask(program);
    mark({1});
    g_SchedulerPane.SetFocus(1);
    showPage(kPageScheduler);
    const auto list = paint();
    EXPECT_SURFACE_MATCHES_PNG(list->surface(), kGoldenDir / ("scheduler_" + screenName() + ".png"));

    g_Settings.General.bShowTopBar.store(0);
    g_Settings.General.bShowTimeStamp.store(1);
    m_host = std::make_unique<CPageHost>();
    const struct {
        const char16_t* text;
        COLORREF background;
    } events[] = {
        {u"Start All: done", 0x00E6FFE6},
        {u"Run Program \\Program Files\\Backup\\backup-all-my-documents.exe: failed", 0x00F0F0FA},
        {u"Stop All: skipped", 0x00D2FFFF},
    };
    WORD minute = 0;
    for (const auto& e : events) {
        EventEntry line;
        line.text = MakeEventText(e.text);
        line.bgColor = e.background;
        const ULONGLONG at = fixedTime(10, minute += 5);
        line.time = FILETIME{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
        m_log.GetEntries().AddTail(std::move(line));
    }
    g_SchedulerPane.ShowLog(true);
    g_ScheduleLogPane.SetFocus(2);
    showPage(kPageScheduler);
    const auto log = paint();
    EXPECT_SURFACE_MATCHES_PNG(log->surface(), kGoldenDir / ("schedulelog_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
