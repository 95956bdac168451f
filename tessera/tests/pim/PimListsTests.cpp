// The appointment and task lists over real volumes: the loaders' windows, the preview maps, the icon states and
// the preview-line texts, and a change made with pimctl reaching the lists through the change notification.
#include "PimTestSupport.h"

#include "plat/PimRecurrence.h"
#include "plat/Sync.h"
#include "tessera/PimLists.h"

using namespace pimtest;
using namespace tessera;
using plat::pim::RecurrenceKind;

namespace {

// Drives CPimLists against a store filled through PimRoot or by pimctl, and compares the icon
// states and preview lines that come back. A test opens the lists, calls RefreshAppointments or
// RefreshTasks with a fixed clock, then reads the lines, mostly through helpers that copy the
// texts while they hold the lock. TRUE asks for a reload from the store, FALSE for a refresh of
// what was loaded. The last test adds a window that turns a database notice into refresh events.
std::vector<std::u16string> lineOnes(CPimLists& lists) {
    auto lock = lists.Lock();
    std::vector<std::u16string> out;
    for (auto& line : lists.AppointmentLines()) out.push_back(line.lineOne);
    return out;
}

std::vector<std::u16string> subjects(CPimLists& lists) {
    auto lock = lists.Lock();
    std::vector<std::u16string> out;
    for (auto& line : lists.AppointmentLines()) out.push_back(line.lineTwo);
    return out;
}

std::vector<std::u16string> taskTexts(CPimLists& lists) {
    auto lock = lists.Lock();
    std::vector<std::u16string> out;
    for (auto& line : lists.TaskLines()) out.push_back(line.text);
    return out;
}

// A task window of 0 sets no limit: a task due 30 days ahead is still listed. Arguments go by
// position, so settings(7, 0, 0) hides completed tasks and settings(7, 0, 1, 0) overdue ones.
PimSettings settings(DWORD appointmentDays = 7, DWORD taskDays = 0, DWORD showCompleted = 1, DWORD showOverdue = 1) {
    return PimSettings{appointmentDays, taskDays, showCompleted, showOverdue};
}

TEST(PimLists, RelativeTimesRoundAsTheIconShowsThem) {
    const uint64_t ten = localTime(2027, 1, 6, 10);
    // Times count in units of 100 ns, so 30 * 10000000 is 30 seconds. Minutes read one above the
    // whole minutes left: 9:58 to 10:00 gives 3 m. Hours go in halves: 60 and 90 minutes both give
    // 1.5 h, 100 minutes 2 h. Further ahead the date counts: 25 hours is Tmr, 73 hours is 3 d.
    struct Case {
        uint64_t now;
        uint64_t start;
        std::u16string text;
    } cases[] = {
        {ten - 30 * 10000000ULL, ten, u"<1 m"},
        {localTime(2027, 1, 6, 9, 58), ten, u"3 m"},
        {localTime(2027, 1, 6, 9), ten, u"1.5 h"},
        {localTime(2027, 1, 6, 8, 30), ten, u"1.5 h"},
        {localTime(2027, 1, 6, 8, 20), ten, u"2 h"},
        {localTime(2027, 1, 5, 9), ten, u"Tmr"},
        {localTime(2027, 1, 3, 9), ten, u"3 d"},
        {ten, ten, u"Now"},
    };
    for (const Case& c : cases) EXPECT_EQ(RelativeTimeText(c.now, c.start), c.text) << plat::toUtf8(c.text);
}

TEST(PimLists, AStartedAppointmentTintsTheIconAndShowsNow) {
    PimRoot pim;
    pim.addAppointment(u"Meeting", localTime(2027, 1, 6, 10), 60);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    AppointmentIconState icon = lists.RefreshAppointments(TRUE, settings(), localTime(2027, 1, 6, 10, 30));
    EXPECT_EQ(icon.text, u"Now");
    EXPECT_EQ(icon.startedCount, 1u);
    EXPECT_EQ(icon.backgroundMode, 2);
    EXPECT_EQ(icon.tint, 0xC0006060u);
    EXPECT_EQ(icon.childAlpha, 255);
    // Held to the end of the test, because the lines are read in place here and not copied.
    auto lock = lists.Lock();
    ASSERT_EQ(lists.AppointmentLines().size(), 1u);
    EXPECT_EQ(lists.AppointmentLines()[0].lineOne, u"Now | 10:00 AM-11:00 AM (Today)");
    EXPECT_EQ(lists.AppointmentLines()[0].lineTwo, u"Meeting");
    EXPECT_EQ(lists.AppointmentLines()[0].background, LineBackground::Now);
}

// Durations are the object model's signed minutes: 0xFFFFFFFF is one minute back, not 8,000 years on, so an
// appointment of 1601 does not run now.
TEST(PimLists, ANegativeDurationIsNotAnAppointmentThatRunsNow) {
    PimRoot pim;
    pim.addAppointment(u"Forever", localTime(1601, 1, 2), 0xFFFFFFFF);
    // The largest signed value is about 4,083 years of minutes, so this one runs from 1601 to
    // about 5684 and covers 2027. An early start alone must not keep a record out.
    pim.addAppointment(u"Since 1601", localTime(1601, 1, 2), 0x7FFFFFFF);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const AppointmentIconState icon = lists.RefreshAppointments(TRUE, settings(), localTime(2027, 1, 6, 10));
    EXPECT_EQ(subjects(lists), std::vector<std::u16string>{u"Since 1601"});
    EXPECT_EQ(icon.startedCount, 1u);
}

TEST(PimLists, AnEmptyStoreGivesADimmedZero) {
    PimRoot pim;
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    AppointmentIconState appointments = lists.RefreshAppointments(TRUE, settings(), localTime(2027, 1, 6, 10));
    // The two times are UTC, then local. With no task to file, one value serves for both.
    TaskIconState tasks = lists.RefreshTasks(TRUE, settings(), localTime(2027, 1, 6, 10), localTime(2027, 1, 6, 10));
    EXPECT_EQ(appointments.text, u"0");
    EXPECT_EQ(appointments.childAlpha, 128);
    EXPECT_EQ(appointments.backgroundMode, 1);
    EXPECT_EQ(tasks.text, u"0");
    EXPECT_EQ(tasks.childAlpha, 128);
    EXPECT_TRUE(lineOnes(lists).empty());
}

TEST(PimLists, AppointmentsOfAPimctlStoreAreFiledInTheirWindow) {
    testsupport::TempDeviceRoot root;
    // 6 January 2027 is a Wednesday.
    for (const std::vector<std::string>& add : std::vector<std::vector<std::string>>{
             {"add-appointment", "Standup", "2027-01-04T09:00", "15", "--daily", "1"},
             {"add-appointment", "Lunch", "2027-01-07T12:00", "60"},
             {"add-appointment", "Call", "2027-01-07T12:00", "30"},
             {"add-appointment", "Holiday", "2027-01-07T00:00", "1440", "--all-day"},
             {"add-appointment", "Review", "2027-01-09T15:00", "60"},
             {"add-appointment", "Gone", "2027-01-05T10:00", "60"},
             {"add-appointment", "Later", "2027-02-20T10:00", "60"},
         })
        ASSERT_EQ(runPimctl(add).exitCode, 0);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10, 30);
    AppointmentIconState icon = lists.RefreshAppointments(TRUE, settings(21), now);
    {
        // The map is read in place, so this block holds the lock and gives it up before lineOnes
        // takes it again.
        auto lock = lists.Lock();
        const auto& map = lists.AppointmentPreview();
        // One record stands under many start times, so the loop counts by pointer: the record
        // filed at 9:00 on 7 January is the daily one, and the sum grows wherever that pointer
        // turns up.
        size_t standups = 0;
        for (auto& [start, records] : map)
            for (auto* r : records) standups += r == map.at(localTime(2027, 1, 7, 9)).front();
        EXPECT_EQ(standups, 21u);  // 7 to 27 January; today's ended before now
        const auto& noon = map.at(localTime(2027, 1, 7, 12));
        ASSERT_EQ(noon.size(), 2u);
        // The reader hands over a string that the caller must free. The comparison is an EXPECT,
        // so a mismatch still reaches SysFreeString.
        BSTR first = nullptr;
        ASSERT_TRUE(ReadAppointmentSubject(*noon[0], first));
        EXPECT_EQ(std::u16string(first), u"Lunch");
        SysFreeString(first);
        EXPECT_EQ(map.count(localTime(2027, 1, 5, 10)), 0u);
        EXPECT_EQ(map.count(localTime(2027, 2, 20, 10)), 0u);
    }
    EXPECT_EQ(icon.text, u"13.5 h");  // the holiday at midnight is next
    EXPECT_EQ(icon.startedCount, 0u);
    EXPECT_EQ(icon.backgroundMode, 1);
    auto lines = lineOnes(lists);
    // The order is the holiday at midnight, the standup at 9:00, Lunch and Call at noon, then the
    // standup of 8 January. That last one is 46.5 hours away, yet reads 2 d because days are
    // counted by date.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], u"13.5 h | All Day (Tomorrow)");
    EXPECT_EQ(lines[1], u"22.5 h | 9:00 AM-9:15 AM (Tomorrow)");
    EXPECT_EQ(lines[4], u"2 d | 9:00 AM-9:15 AM (Fri 1/8/2027)");
}

// The clock's minute refreshes what the previews show from what the last load read: what ended leaves, nothing is
// read from the store; a new day, or a clock set back, loads the window again.
TEST(PimLists, AMinuteLaterOnlyWhatEndedLeavesAndANewDayReloads) {
    testsupport::TempDeviceRoot root;
    auto add = [](const char* subject, const char* start, const char* minutes, bool daily = false) {
        std::vector<std::string> args{"add-appointment", subject, start, minutes};
        if (daily) args.insert(args.end(), {"--daily", "1"});
        ASSERT_EQ(runPimctl(args).exitCode, 0) << subject;
    };
    // Standup runs until 10:15 and Daily until 10:10, so both show at 10:00 and neither at 10:20.
    add("Standup", "2027-01-06T09:30", "45");
    add("Daily", "2027-01-04T10:00", "10", true);
    add("Review", "2027-01-06T11:00", "60");
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    lists.RefreshAppointments(TRUE, settings(1), localTime(2027, 1, 6, 10));
    // One day shown: room for one occurrence of the daily series.
    EXPECT_EQ(subjects(lists), (std::vector<std::u16string>{u"Standup", u"Daily", u"Review"}));

    add("Lunch", "2027-01-06T12:00", "60");
    add("Later", "2027-01-07T15:00", "30");
    lists.RefreshAppointments(FALSE, settings(1), localTime(2027, 1, 6, 10, 20));
    EXPECT_EQ(subjects(lists), std::vector<std::u16string>{u"Review"})
        << "the ended ones leave; the lunch added since is not read before the next load";
    EXPECT_EQ(lineOnes(lists)[0], u"41 m | 11:00 AM-12:00 PM (Today)");

    // Still FALSE: the change of date since the last refresh is what causes the load.
    lists.RefreshAppointments(FALSE, settings(1), localTime(2027, 1, 7, 9));
    EXPECT_EQ(subjects(lists), (std::vector<std::u16string>{u"Daily", u"Later"})) << "a new day loads its window";

    // Stored after the last load, so seeing it at 8:00 on the same date proves that the store was
    // read again.
    add("Early", "2027-01-07T08:30", "15");
    lists.RefreshAppointments(FALSE, settings(1), localTime(2027, 1, 7, 8));
    EXPECT_EQ(subjects(lists), (std::vector<std::u16string>{u"Early", u"Daily", u"Later"}))
        << "a clock set back loads again";
}

TEST(PimLists, AHundredLinesAtMostAndFewerAfterAReload) {
    PimRoot pim;
    const uint64_t now = localTime(2027, 1, 6, 8);
    std::vector<CEOID> made;
    // One-minute appointments from 9:00 to 11:29, all ahead of the 8:00 clock, so that nothing but
    // the line limit cuts the list.
    for (int i = 0; i < 150; ++i) made.push_back(pim.addAppointment(u"a", localTime(2027, 1, 6, 9) + i * tessera::kMinute, 1));
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    lists.RefreshAppointments(TRUE, settings(1), now);
    EXPECT_EQ(lineOnes(lists).size(), 100u);
    // Leaves the first three; the reload must drop the surplus lines of the longer list.
    for (size_t i = 3; i < made.size(); ++i) pim.store().deleteRecord(made[i]);
    lists.RefreshAppointments(TRUE, settings(1), now);
    EXPECT_EQ(lineOnes(lists).size(), 3u);
}

TEST(PimLists, TasksAreFiledByDueDateWithTheirPrefixes) {
    PimRoot pim;
    const uint64_t now = localTime(2027, 1, 6, 10);
    pim.addTask(u"someday", plat::pim::kNoDate);
    pim.addTask(u"today", localTime(2027, 1, 6));
    pim.addTask(u"late", localTime(2027, 1, 4));
    pim.addTask(u"tomorrow", localTime(2027, 1, 7));
    pim.addTask(u"next month", localTime(2027, 2, 5));
    pim.addTask(u"done", localTime(2027, 1, 8), localTime(2027, 1, 5));
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));

    // Six tasks are listed but the icon says 5, since the completed one is not counted.
    TaskIconState icon = lists.RefreshTasks(TRUE, settings(), toUtc(now), now);
    EXPECT_EQ(icon.text, u"5");
    EXPECT_EQ(icon.childAlpha, 255);
    // Tasks sort by due date with the undated one last, whatever the order of adding. The ! marks
    // what is overdue or due today. Days go by date: the 8th is 2 d although it begins 38 hours
    // away.
    EXPECT_EQ(taskTexts(lists), (std::vector<std::u16string>{u"(!2 d) late", u"(!Today) today", u"(Tmr) tomorrow",
                                                             u"(2 d) done", u"(30 d) next month", u"someday"}));
    {
        auto lock = lists.Lock();
        const auto& lines = lists.TaskLines();
        EXPECT_EQ(lines[0].background, LineBackground::Overdue);
        EXPECT_EQ(lines[1].background, LineBackground::Now);
        EXPECT_EQ(lines[2].background, LineBackground::None);
        EXPECT_TRUE(lines[3].completed && lines[3].completionKnown);
        EXPECT_FALSE(lines[4].completed);
    }

    // The seven-day window drops next month but keeps late and the undated someday. Hiding
    // completed tasks leaves the count at 5, as done was not in it; hiding overdue ones takes late
    // out of list and count.
    struct Case {
        const char* name;
        PimSettings s;
        std::vector<std::u16string> texts;
        std::u16string count;
    } cases[] = {
        {"a week ahead", settings(7, 7), {u"(!2 d) late", u"(!Today) today", u"(Tmr) tomorrow", u"(2 d) done", u"someday"}, u"4"},
        {"without completed ones", settings(7, 0, 0),
         {u"(!2 d) late", u"(!Today) today", u"(Tmr) tomorrow", u"(30 d) next month", u"someday"}, u"5"},
        {"without overdue ones", settings(7, 0, 1, 0),
         {u"(!Today) today", u"(Tmr) tomorrow", u"(2 d) done", u"(30 d) next month", u"someday"}, u"4"},
    };
    for (const Case& c : cases) {
        icon = lists.RefreshTasks(TRUE, c.s, toUtc(now), now);
        EXPECT_EQ(taskTexts(lists), c.texts) << c.name;
        EXPECT_EQ(icon.text, c.count) << c.name;
    }
}

TEST(PimLists, RecordsWhoseIdsDifferAboveBit15AreListedApart) {
    PimRoot pim;
    // Both ids have 0x0001 in their low 16 bits. If records were told apart by that half alone,
    // the two tasks would fall together.
    pim.addTask(u"first", localTime(2027, 1, 7), plat::pim::kNoDate, plat::pim::kNoDate, 0x00010001);
    pim.addTask(u"second", localTime(2027, 1, 8), plat::pim::kNoDate, plat::pim::kNoDate, 0x00020001);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    lists.RefreshTasks(TRUE, settings(), toUtc(now), now);
    EXPECT_EQ(taskTexts(lists), (std::vector<std::u16string>{u"(Tmr) first", u"(2 d) second"}));
}

// A window that hands WM_DBNOTIFICATION to the lists, as the item window does.
struct ItemWindow {
    CPimLists* lists = nullptr;
    // Manual-reset: once set it stays set, so polling it with a zero timeout does not use it up.
    HANDLE appointmentRefresh = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE taskRefresh = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HWND hwnd = nullptr;

    explicit ItemWindow(CPimLists& owner) : lists(&owner) {
        // A class name can be registered once per process, so the static initializer does it for
        // the first ItemWindow and later ones reuse it.
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = proc;
            wc.lpszClassName = u"PimListsItemWindow";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowEx(0, u"PimListsItemWindow", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // Messages sent while CreateWindowEx runs arrive before this pointer is stored; proc finds
        // null then and falls back to DefWindowProc.
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ItemWindow() {
        // The window goes first, because proc passes the two handles on and they must be open
        // while messages can still arrive.
        DestroyWindow(hwnd);
        CloseHandle(appointmentRefresh);
        CloseHandle(taskRefresh);
    }
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto self = reinterpret_cast<ItemWindow*>(GetWindowLong(hwnd, GWL_USERDATA));
        if (message == WM_DBNOTIFICATION && self)
            return self->lists->OnDbNotification(wParam, lParam, self->appointmentRefresh, self->taskRefresh);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
};

TEST(PimLists, APimctlChangeSetsBothRefreshEventsAndTheReloadShowsIt) {
    PimRoot pim;
    CPimLists lists;
    // Declared after lists, so it is destroyed first and proc cannot reach lists that are gone.
    ItemWindow window(lists);
    ASSERT_TRUE(lists.Open(window.hwnd));
    const uint64_t now = localTime(2027, 1, 6, 10);
    lists.RefreshTasks(TRUE, settings(), toUtc(now), now);
    EXPECT_TRUE(taskTexts(lists).empty());

    ASSERT_EQ(runPimctl({"add-task", "Call Bob", "--due", "2027-01-07"}).exitCode, 0);
    // The window belongs to this thread, so a posted notice is handled only while the thread pumps
    // messages; a plain blocking wait on the event would hold up the code that sets it.
    NotificationWindow pump;
    ASSERT_TRUE(pump.pumpUntil([&] { return WaitForSingleObject(window.taskRefresh, 0) == WAIT_OBJECT_0; }));
    // Polled without further pumping: by the time the task event is set this one must be too,
    // although only a task was added.
    EXPECT_EQ(WaitForSingleObject(window.appointmentRefresh, 0), WAIT_OBJECT_0);
    lists.RefreshTasks(TRUE, settings(), toUtc(now), now);
    EXPECT_EQ(taskTexts(lists), (std::vector<std::u16string>{u"(Tmr) Call Bob"}));
    lists.Close();
}

}  // namespace
