// Status values from the registry state, power and sizes; the watcher threads that follow their notifications and
// the refresh events, and end promptly on stop, also in the middle of a refresh pause while the store is written.
#include "PimTestSupport.h"

#include "plat/Registry.h"
#include "plat/Time.h"
#include "plat/Tick.h"
#include "plat/MsgQueue.h"
#include "plat/Sync.h"
#include "plat/SystemStatus.h"
#include "tessera/PimLists.h"
#include "tessera/StatusWatchers.h"
#include "testsupport/Wait.h"

#include <atomic>
#include <future>
#include <thread>

using namespace pimtest;
using namespace tessera;

namespace {

void setState(HKEY root, LPCWSTR key, LPCWSTR value, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr), ERROR_SUCCESS);
    RegSetValueExW(opened, value, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(opened);
}

void setCount(LPCWSTR key, LPCWSTR value, DWORD count) {
    setState(HKEY_CURRENT_USER, key, value, REG_DWORD, &count, sizeof count);
}

TEST(StatusValues, SizesAndMmsCountsReadAsShown) {
    const uint64_t mb = 1048576;
    struct Size {
        uint64_t bytes;
        std::u16string text;
    } sizes[] = {{1536 * mb, u"1.50G"}, {15360 * mb, u"15.0G"}, {150 * mb, u"150M"}, {15 * mb, u"15.0M"},
                 {11 * mb / 2, u"5.50M"}, {0, u"0.00M"}};
    for (const Size& s : sizes) EXPECT_EQ(FormatSize(s.bytes), s.text) << s.bytes;
    struct Mms {
        std::u16string text;
        DWORD count;
    } texts[] = {{u"Inbox: MMS (2)", 2}, {u"MMS (12) new", 12}, {u"no multimedia", 0}, {u"ab", 0},
                 {u"MMS (3", 0}, {u"MMS (x)", 0}, {u"", 0}};
    for (const Mms& m : texts) EXPECT_EQ(ParseMmsCount(m.text), m.count) << plat::toUtf8(m.text);
}

TEST(StatusValues, MessageCountsTakeTheMmsOutOfTheEmail) {
    testsupport::TempDeviceRoot root;
    setCount(u"System\\State\\Messages\\TotalEmail\\Unread", u"Count", 5);
    setCount(u"System\\State\\Messages\\SMS\\Unread", u"Count", 1);
    const std::u16string other = u"MMS (2)";
    setState(HKEY_CURRENT_USER, u"System\\State\\Messages\\OtherEmail\\Unread", u"Text", REG_SZ, other.c_str(),
             static_cast<DWORD>((other.size() + 1) * 2));
    MessageCounts counts = ReadMessageCounts();
    EXPECT_EQ(counts.emailText, u"3");
    EXPECT_EQ(counts.smsText, u"3");
    EXPECT_EQ(counts.missedText, u"0");
    EXPECT_TRUE(counts.emailLit && counts.smsLit);
    EXPECT_FALSE(counts.missedLit);
    EXPECT_FALSE(ReadAlarmSet());
    BYTE next[8] = {};
    setState(HKEY_CURRENT_USER, u"System\\State\\Shell\\Alarms", u"Next", REG_BINARY, next, sizeof next);
    EXPECT_TRUE(ReadAlarmSet());
}

TEST(StatusValues, ClockAndBattery) {
    SYSTEMTIME t{};
    t.wYear = 2027, t.wMonth = 1, t.wDay = 6, t.wHour = 21, t.wMinute = 5;
    ClockTexts clock = MakeClockTexts(t);
    EXPECT_EQ(clock.time, u"9:05");
    EXPECT_EQ(clock.ampm, u"PM");
    EXPECT_EQ(clock.date, u"Wed, Jan 06, 2027");

    struct Case {
        BYTE ac, percent, value;
        std::u16string text;
    } cases[] = {{1, 255, 100, u"100%"}, {255, 40, 100, u""}, {0, 37, 37, u"37%"}};
    for (const Case& c : cases) {
        SYSTEM_POWER_STATUS_EX2 status{};
        status.ACLineStatus = c.ac;
        status.BatteryLifePercent = c.percent;
        plat::setPowerStatusForTesting(status);
        BarState bar = ReadBattery();
        EXPECT_EQ(bar.value, c.value);
        EXPECT_EQ(bar.text, c.text);
    }
    plat::setPowerStatusForTesting(std::nullopt);
}

TEST(StatusValues, NoStorageCardShowsNotAvailable) {
    testsupport::TempDeviceRoot root;
    BarState programs, card;
    ReadStorage(programs, card);
    EXPECT_EQ(card.value, 0);
    EXPECT_EQ(card.text, u"N/A");
    EXPECT_NE(programs.text, u"N/A");
}

// Counts what the watchers asked the panel to show, and signals each kind.
class RecordingSink : public IStatusSink {
public:
    HANDLE messages = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE appointments = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE tasks = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> lastSms{0};
    CPimLists* lists = nullptr;

    ~RecordingSink() override {
        CloseHandle(messages);
        CloseHandle(appointments);
        CloseHandle(tasks);
    }
    void ShowClock(const ClockTexts&) override {}
    void ShowAlarm(bool) override {}
    void ShowMessageCounts(const MessageCounts& counts) override {
        lastSms = counts.sms;
        SetEvent(messages);
    }
    void ShowBattery(const BarState&) override {}
    void ShowProgramMemory(const BarState&) override {}
    void ShowStorage(const BarState&, const BarState&) override {}
    void RefreshAppointments(BOOL reload) override {
        if (lists) lists->RefreshAppointments(reload, PimSettings{7, 0, 1, 1}, localTime(2027, 1, 6, 10));
        SetEvent(appointments);
    }
    void RefreshTasks(BOOL reload) override {
        if (lists) lists->RefreshTasks(reload, PimSettings{7, 0, 1, 1}, localTime(2027, 1, 6, 10), localTime(2027, 1, 6, 10));
        SetEvent(tasks);
    }
};

struct Events {
    HANDLE appointmentRefresh = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE taskRefresh = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Events() {
        CloseHandle(appointmentRefresh);
        CloseHandle(taskRefresh);
    }
};

constexpr DWORD kGenerousMs = 20000;

TEST(StatusWatchers, ARegistryChangeReachesTheMessageIcons) {
    testsupport::TempDeviceRoot root;
    setCount(u"System\\State\\Messages\\SMS\\Unread", u"Count", 0);
    RecordingSink sink;
    Events events;
    CStatusWatchers watchers(sink, events.appointmentRefresh, events.taskRefresh);
    ASSERT_TRUE(watchers.Start());
    watchers.UpdateAll();
    ASSERT_EQ(WaitForSingleObject(sink.messages, kGenerousMs), WAIT_OBJECT_0);
    ResetEvent(sink.messages);
    // Start returns once the thread listens: a single change made right after it is seen.
    setCount(u"System\\State\\Messages\\SMS\\Unread", u"Count", 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return sink.lastSms == 3; }, std::chrono::milliseconds(kGenerousMs)))
        << sink.lastSms.load();
    EXPECT_EQ(watchers.SmsCount(), 3u);
    watchers.Stop();
}

TEST(StatusWatchers, RefreshEventsAreServedAndStopEndsThePause) {
    PimRoot pim;
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    RecordingSink sink;
    sink.lists = &lists;
    Events events;
    // A pause longer than the test's patience: a stop that waited it out fails.
    const DWORD longPause = 2 * static_cast<DWORD>(testsupport::kPatience.count());
    CStatusWatchers watchers(sink, events.appointmentRefresh, events.taskRefresh, longPause);

    // A writer keeps the store busy while the refreshes read it (a bounded burst, so that each reload ends).
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 200 && writing; ++i) pim.addTask(u"busy", localTime(2027, 1, 7));
    });
    // Both asked for before the thread listens, so that its first round serves both: set one by one while it
    // waits, the first could be served alone and the second wait out the pause.
    SetEvent(events.appointmentRefresh);
    SetEvent(events.taskRefresh);
    EXPECT_TRUE(watchers.Start());
    EXPECT_EQ(WaitForSingleObject(sink.appointments, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sink.tasks, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events.appointmentRefresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The date-and-time thread now pauses after its refresh; stopping does not wait the pause out.
    auto stopped = std::async(std::launch::async, [&] { watchers.Stop(); });
    EXPECT_TRUE(testsupport::ready(stopped)) << "the stop waited for the refresh pause to end";
    stopped.get();
    writing = false;
    writer.join();
    lists.Close();
}

// Records which lists were refreshed and how; the first reload of the tasks holds the date-and-time thread until
// released, so that a test can line up what its next round finds.
class MinuteSink : public IStatusSink {
public:
    HANDLE taskReloadStarted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE releaseTaskReload = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> appointmentReloads{0}, appointmentMinutes{0}, taskReloads{0}, taskMinutes{0};

    ~MinuteSink() override {
        CloseHandle(taskReloadStarted);
        CloseHandle(releaseTaskReload);
    }
    void ShowClock(const ClockTexts&) override {}
    void ShowAlarm(bool) override {}
    void ShowMessageCounts(const MessageCounts&) override {}
    void ShowBattery(const BarState&) override {}
    void ShowProgramMemory(const BarState&) override {}
    void ShowStorage(const BarState&, const BarState&) override {}
    void RefreshAppointments(BOOL reload) override { ++(reload ? appointmentReloads : appointmentMinutes); }
    void RefreshTasks(BOOL reload) override {
        if (!reload) {
            ++taskMinutes;
            return;
        }
        SetEvent(taskReloadStarted);
        WaitForSingleObject(releaseTaskReload, kGenerousMs);
        ++taskReloads;
    }
};

// Messages waiting in the named queue, read through a writer's handle so that none is taken.
DWORD QueuedMessages(LPCWSTR name) {
    MSGQUEUEOPTIONS options{};
    options.dwSize = sizeof options;
    options.bReadAccess = FALSE;
    options.cbMaxMessage = 4096;
    HANDLE writer = CreateMsgQueue(name, &options);
    if (!writer) return 0;
    MSGQUEUEINFO info{};
    info.dwSize = sizeof info;
    const DWORD waiting = GetMsgQueueInfo(writer, &info) ? info.dwCurrentMessages : 0;
    CloseMsgQueue(writer);
    return waiting;
}

// "Time" and "Date" of the clock state values as the platform keeps them for the current minute.
void WriteClockValues() {
    constexpr uint64_t kDay = 24ULL * 60 * 60 * 10000000;
    const uint64_t utc = plat::systemTimeNow();
    const FILETIME utcTime{DWORD(utc), DWORD(utc >> 32)};
    FILETIME localTime{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utcTime, &localTime));
    const uint64_t local = (uint64_t(localTime.dwHighDateTime) << 32) | localTime.dwLowDateTime;
    const FILETIME day{DWORD(local - local % kDay), DWORD((local - local % kDay) >> 32)};
    setState(HKEY_LOCAL_MACHINE, u"System\\State\\DateTime", u"Date", REG_BINARY, &day, sizeof day);
    setState(HKEY_LOCAL_MACHINE, u"System\\State\\DateTime", u"Time", REG_BINARY, &localTime, sizeof localTime);
}

// A new minute found together with a refresh of one list only still refreshes the other: at start-up the two
// refreshes are often served in different rounds, and a midnight falling in such a round left the other list a
// day behind until the next minute.
TEST(StatusWatchers, ANewMinuteReachesTheListThatItsRoundDoesNotReload) {
    testsupport::TempDeviceRoot root;
    plat::TestClock::install(5000000);
    plat::TestWallClock::install(SYSTEMTIME{2027, 1, 3, 6, 23, 59, 0, 0});
    // The clock values already hold this minute, so starting to watch them brings no notice.
    ASSERT_NO_FATAL_FAILURE(WriteClockValues());
    MinuteSink sink;
    Events events;
    {
        CStatusWatchers watchers(sink, events.appointmentRefresh, events.taskRefresh, 0);
        ASSERT_TRUE(watchers.Start());

        // While the thread reloads the tasks, the appointments ask for a reload and a new day is published.
        SetEvent(events.taskRefresh);
        ASSERT_EQ(WaitForSingleObject(sink.taskReloadStarted, kGenerousMs), WAIT_OBJECT_0);
        SetEvent(events.appointmentRefresh);
        plat::TestClock::advance(60 * 1000);
        // A new day is published in two writes (the date, then the time), each its own notice: both are waited
        // for, or the time's could come after the round drained the date's and make a round of its own.
        ASSERT_TRUE(testsupport::waitUntil([] { return QueuedMessages(u"TIMEMSGQUEUE") == 2; }));
        SetEvent(sink.releaseTaskReload);

        // The next round reloads the appointments and refreshes the tasks it held for the new day.
        EXPECT_TRUE(testsupport::waitUntil([&] { return sink.appointmentReloads == 1 && sink.taskMinutes == 1; }))
            << "appointment reloads " << sink.appointmentReloads << ", task minute refreshes " << sink.taskMinutes;
        EXPECT_EQ(sink.taskReloads, 1);
        watchers.Stop();
    }
    plat::TestWallClock::uninstall();
    plat::TestClock::uninstall();
}

}  // namespace
