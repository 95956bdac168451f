// Item actions: the programs the launchers start (recorded, never run), deleting and marking through the object
// model with the user's answer, the call log brought forward, and the item switched off.
#include "PimTestSupport.h"

#include "plat/Ipc.h"
#include "plat/PimRecurrence.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "tessera/PimActions.h"

using namespace pimtest;
using namespace tessera;

namespace {

// The two fields of a launch request that the tests compare.
struct Launch {
    std::u16string file;
    std::u16string parameters;
};

// Records every program start instead of running it.
class Launches {
public:
    // Both recorders add to one list, so the order of starts is kept across the two ways of
    // starting a program. They hold `this`, so the object must stay where it is while they are
    // set. Answering true tells the caller that the start worked.
    Launches() {
        plat::setShellExecuteRecorder([this](const plat::LaunchRequest& r) {
            m_seen.push_back({r.file, r.parameters});
            return true;
        });
        plat::setCreateProcessRecorder([this](const plat::LaunchRequest& r) {
            m_seen.push_back({r.file, r.parameters});
            return true;
        });
    }
    // The recorders must go before the list they write to, or a later start would write through a
    // dead pointer.
    ~Launches() {
        plat::setShellExecuteRecorder(nullptr);
        plat::setCreateProcessRecorder(nullptr);
    }
    // Empties the list as it hands it over, so the next call gives only the starts made since.
    std::vector<Launch> take() { return std::exchange(m_seen, {}); }

private:
    std::vector<Launch> m_seen;
};

// Answers the question with a value set by the test and keeps each text and caption, so a test can
// tell a refusal from a question never asked.
struct Prompt {
    int answer = IDYES;
    std::vector<std::pair<std::u16string, std::u16string>> asked;
    // The returned function refers to this object, which must outlive it. It reads `answer` when
    // called, so a change made after ask() still counts.
    AskUser ask() {
        return [this](const std::u16string& text, const std::u16string& caption) {
            asked.emplace_back(text, caption);
            return answer;
        };
    }
};

PimSettings week() { return PimSettings{7, 0, 1, 1}; }

// Loads the tasks as at now and gives the id of the record the first preview line shows (0 without lines).
CEOID firstTaskLine(CPimLists& lists, uint64_t now) {
    // The refresh takes the same moment twice, in UTC and in local time, so both are made from one
    // `now`.
    lists.RefreshTasks(TRUE, week(), toUtc(now), now);
    // The lock ends with this function, so only the id is returned; a reference to the line would
    // not be protected from the next reload.
    auto lock = lists.Lock();
    return lists.TaskLines().empty() ? 0 : lists.TaskLines()[0].oid;
}

TEST(PimActions, LaunchersStartTheDevicePrograms) {
    testsupport::TempDeviceRoot root;
    Launches launches;
    OpenTasksView();
    OpenTaskList();
    OpenClock();
    OpenMail();
    struct Case {
        // MMS is opened only for the case with unread MMS and no SMS: {0, 2} gives MMS, while {1,
        // 2} and {0, 0} both give SMS.
        DWORD sms, mms;
        const char16_t* service;
    } messaging[] = {{0, 2, u"-service \"MMS\""}, {1, 2, u"-service \"SMS\""}, {0, 0, u"-service \"SMS\""}};
    for (const Case& c : messaging) OpenMessaging(c.sms, c.mms);
    auto seen = launches.take();
    // Four launchers and three messaging calls, each with exactly one start.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].file, u"\\windows\\poutlook.exe");
    EXPECT_EQ(seen[0].parameters, u"tasks");
    EXPECT_EQ(seen[1].file, u"\\windows\\tasks.lnk");
    EXPECT_EQ(seen[2].file, u"\\windows\\clock.exe");
    EXPECT_EQ(seen[3].file, u"\\windows\\tmail.exe");
    EXPECT_EQ(seen[3].parameters, u"-service \"ActiveSync\"");
    // The messaging starts follow the first four, at 4, 5 and 6.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[4 + i].parameters, messaging[i].service);
}

TEST(PimActions, TheCalendarOpensAtTheDayOfEachMode) {
    PimRoot pim;
    plat::pim::RecurrencePattern weekly;
    weekly.kind = plat::pim::RecurrenceKind::Weekly;
    weekly.dayMask = 0x02;  // Mondays
    // 4 January 2027 is a Monday, so the series starts on a day of its own mask and goes on with
    // 11 and 18 January.
    weekly.seriesStart = localTime(2027, 1, 4, 9);
    pim.addAppointment(u"Weekly", weekly.seriesStart, 30,
                       {{plat::pim::kRecurrencePatternProp, plat::pim::writeRecurrencePattern(weekly)},
                        {kApptRecurring, int64_t(1)}});
    // Runs from 8:00 for 180 minutes, so at 10:00 it is still going on and takes the first line.
    pim.addAppointment(u"Earlier", localTime(2027, 1, 6, 8), 180);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    lists.RefreshAppointments(TRUE, PimSettings{14, 0, 1, 1}, now);
    uint64_t secondOccurrence = 0;
    {
        auto lock = lists.Lock();
        ASSERT_EQ(lists.AppointmentLines().size(), 3u);  // the running one, and Mondays 11 and 18 January
        // Copied out under the lock, because it is used after the lock is gone.
        secondOccurrence = lists.AppointmentLines()[2].start;
    }
    Launches launches;
    // Modes 0 and 1 both give 6 January here, as the first line is an appointment of today. Mode 2
    // gives 11 January, the day of the coming occurrence and not 4 January, where the series
    // began. Mode 3 takes the day from the time passed in.
    EXPECT_TRUE(OpenCalendarDay(lists, 0, nullptr, now));
    EXPECT_TRUE(OpenCalendarDay(lists, 1, nullptr, now));
    EXPECT_TRUE(OpenCalendarDay(lists, 2, nullptr, now));
    EXPECT_TRUE(OpenCalendarDay(lists, 3, &secondOccurrence, now));
    // Mode 3 without a time fails and starts nothing. Mode 9 answers TRUE but starts nothing
    // either, so six calls leave four starts.
    EXPECT_FALSE(OpenCalendarDay(lists, 3, nullptr, now));
    EXPECT_TRUE(OpenCalendarDay(lists, 9, nullptr, now));
    auto seen = launches.take();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].parameters, u"calendar -va -d20270106");
    EXPECT_EQ(seen[1].parameters, u"calendar -va -d20270106");
    EXPECT_EQ(seen[2].parameters, u"calendar -va -d20270111");
    EXPECT_EQ(seen[3].parameters, u"calendar -va -d20270118");
    for (auto& l : seen) EXPECT_EQ(l.file, u"\\windows\\poutlook.exe");
}

TEST(PimActions, DeleteHappensOnlyOnYes) {
    PimRoot pim;
    CEOID task = pim.addTask(u"Water plants", localTime(2027, 1, 7));
    pim.addTask(u"Pay the rent", localTime(2027, 1, 8));
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    const CEOID oid = firstTaskLine(lists, now);
    ASSERT_EQ(oid, task);
    Prompt prompt;
    // 0 is what MessageBox returns when it fails, so a question that could not be shown has to
    // count as a refusal, just like No.
    for (int refusal : {IDNO, 0}) {
        prompt.answer = refusal;
        EXPECT_FALSE(DeleteTask(oid, prompt.ask()));
        plat::pim::Record kept;
        // Read from the store and not from the lists, which could still show a record that is
        // gone.
        EXPECT_EQ(pim.store().readRecord(task, kept), static_cast<DWORD>(ERROR_SUCCESS)) << refusal;
    }
    // One question for each refused call, so the FALSE came from the answer and not from a record
    // that was not found.
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].first, u"Delete the task 'Water plants'");
    EXPECT_EQ(prompt.asked[0].second, u"Delete Warning!");

    prompt.answer = IDYES;
    EXPECT_TRUE(DeleteTask(oid, prompt.ask()));
    lists.RefreshTasks(TRUE, week(), toUtc(now), now);
    auto lock = lists.Lock();
    ASSERT_EQ(lists.TaskLines().size(), 1u) << "the other task stays listed";
}

TEST(PimActions, DeleteAndMarkReachOnlyTheRecordWithTheFullId) {
    PimRoot pim;
    // The two appointments share the low 16 bits of their ids, 0x0002, and the two tasks share
    // 0x0003. An action that compared only the low half could hit the wrong record of a pair.
    CEOID appointment = pim.addAppointment(u"Dentist", localTime(2027, 1, 7, 9), 30, {}, 0x00030002);
    CEOID otherAppointment = pim.addAppointment(u"Other", localTime(2027, 1, 7, 11), 30, {}, 0x00040002);
    CEOID task = pim.addTask(u"Mark me", localTime(2027, 1, 7), plat::pim::kNoDate, plat::pim::kNoDate, 0x00050003);
    CEOID otherTask = pim.addTask(u"Leave me", localTime(2027, 1, 8), plat::pim::kNoDate, plat::pim::kNoDate, 0x00060003);
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    lists.RefreshAppointments(TRUE, week(), now);
    lists.RefreshTasks(TRUE, week(), toUtc(now), now);
    CEOID appointmentLine = 0, taskLine = 0;
    {
        auto lock = lists.Lock();
        appointmentLine = lists.AppointmentLines().at(0).oid;
        taskLine = lists.TaskLines().at(0).oid;
    }
    EXPECT_EQ(appointmentLine, appointment);
    EXPECT_EQ(taskLine, task);
    Prompt prompt;
    ASSERT_TRUE(DeleteAppointment(appointmentLine, prompt.ask()));
    // FALSE turns the warning off, so the task is marked without a question.
    ASSERT_TRUE(ToggleTaskComplete(taskLine, FALSE, prompt.ask()));
    // The delete asked; marking without the warning did not.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].first, u"Delete the appointment 'Dentist'");
    plat::pim::Record record;
    // One half of the pair is gone and the other must still be there, which shows that the whole
    // id chose the record.
    EXPECT_EQ(pim.store().readRecord(appointment, record), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(pim.store().readRecord(otherAppointment, record), static_cast<DWORD>(ERROR_SUCCESS));
    lists.RefreshTasks(TRUE, week(), toUtc(now), now);
    auto lock = lists.Lock();
    ASSERT_EQ(lists.TaskLines().size(), 2u);
    // The ids are checked along with the flags, so each flag is known to belong to the right task;
    // the completed one stays on the list.
    EXPECT_EQ(lists.TaskLines()[0].record->m_id, task);
    EXPECT_TRUE(lists.TaskLines()[0].completed);
    EXPECT_EQ(lists.TaskLines()[1].record->m_id, otherTask);
    EXPECT_FALSE(lists.TaskLines()[1].completed);
}

// The id read from a line names its record whatever a reload does to the lists before the action runs, and an id
// the store no longer has (or none) asks nothing and changes nothing.
TEST(PimActions, ActionsFollowTheIdThroughReloadsAndSkipRecordsNoLongerThere) {
    PimRoot pim;
    const CEOID tapped = pim.addTask(u"Tapped", localTime(2027, 1, 7));
    const CEOID gone = pim.addTask(u"Gone", localTime(2027, 1, 8));
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    const CEOID firstLine = firstTaskLine(lists, now);
    ASSERT_EQ(firstLine, tapped);
    // Due a day before "Tapped", so the next reload puts it on the first line and moves the tapped
    // task down.
    const CEOID earlier = pim.addTask(u"Added before it", localTime(2027, 1, 6));
    // Deleted straight from the store, so no action has had a chance to notice.
    ASSERT_EQ(pim.store().deleteRecord(gone), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(firstTaskLine(lists, now), earlier) << "the reload put another task on the first line";

    Prompt prompt;
    // The old id still means "Tapped", although the first line now shows another task. Acting on
    // the line's position would mark "Added before it", which the two reads below rule out.
    EXPECT_TRUE(ToggleTaskComplete(firstLine, FALSE, prompt.ask()));
    plat::pim::Record record;
    ASSERT_EQ(pim.store().readRecord(tapped, record), static_cast<DWORD>(ERROR_SUCCESS));
    // Completion is stored as a date, and kNoDate stands for a task that is not completed.
    EXPECT_NE(std::get<int64_t>(record.props.at(kTaskCompleted)), static_cast<int64_t>(plat::pim::kNoDate));
    ASSERT_EQ(pim.store().readRecord(earlier, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::get<int64_t>(record.props.at(kTaskCompleted)), static_cast<int64_t>(plat::pim::kNoDate));

    // An id that was once valid and one that names nothing. The prompt would answer Yes, so FALSE
    // can only come from the missing record.
    for (CEOID missing : {gone, CEOID(0)}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(DeleteTask(missing, prompt.ask()));
        EXPECT_FALSE(DeleteAppointment(missing, prompt.ask()));
        EXPECT_FALSE(ToggleTaskComplete(missing, TRUE, prompt.ask()));
    }
    // Covers the first toggle as well, which ran with its warning off.
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(PimActions, MarkingACompletedTaskAsksToUncompleteIt) {
    PimRoot pim;
    pim.addTask(u"Done", localTime(2027, 1, 7), localTime(2027, 1, 5));
    CPimLists lists;
    ASSERT_TRUE(lists.Open(nullptr));
    const uint64_t now = localTime(2027, 1, 6, 10);
    lists.RefreshTasks(TRUE, week(), toUtc(now), now);
    Prompt prompt;
    prompt.answer = IDNO;
    // Held to the end of the test because `record` refers into the list and is read again after
    // each toggle.
    auto lock = lists.Lock();
    const CTaskRecord& record = *lists.TaskLines().at(0).record;
    const CEOID oid = lists.TaskLines().at(0).oid;
    // TRUE asks for the warning, and the No leaves the task completed.
    EXPECT_FALSE(ToggleTaskComplete(oid, TRUE, prompt.ask()));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].first, u"Do you want to mark 'Done' as uncompleted?");
    EXPECT_EQ(prompt.asked[0].second, u"Mark as uncompleted?");
    DWORD completed = 0;
    ASSERT_TRUE(ReadTaskCompleted(record, completed));
    EXPECT_EQ(completed, 1u);
    prompt.answer = IDYES;
    EXPECT_TRUE(ToggleTaskComplete(oid, TRUE, prompt.ask()));
    // No refresh lies between the toggle and this read, so the reader has to fetch the new state
    // from the store.
    ASSERT_TRUE(ReadTaskCompleted(record, completed));
    EXPECT_EQ(completed, 0u);
}

TEST(PimActions, TheCallLogIsBroughtForwardWithoutASecondStart) {
    testsupport::TempDeviceRoot root;
    // Static, because a window procedure must be a lambda without captures and can reach only such
    // a variable.
    static UINT commandSeen = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_COMMAND) commandSeen = LOWORD(wParam);
        return DefWindowProc(hwnd, message, wParam, lParam);
    };
    wc.lpszClassName = u"MSClog";
    RegisterClass(&wc);
    // Created without WS_VISIBLE, so the later visibility check proves that OpenCallLog showed it.
    HWND callLog = CreateWindowEx(0, u"MSClog", u"Call Log", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Launches launches;
    OpenCallLog();
    NotificationWindow pump;
    // Runs the message loop until the command arrives, so it does not matter whether it was sent
    // or posted.
    EXPECT_TRUE(pump.pumpUntil([] { return commandSeen == 14701; }));
    // With the window already there, no program may be started.
    EXPECT_TRUE(launches.take().empty());
    EXPECT_TRUE(IsWindowVisible(callLog));
    DestroyWindow(callLog);
}

TEST(PimActions, DisablingTheItemWritesEnabledZero) {
    testsupport::TempDeviceRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today\\Items\\Tessera", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Starts at 1 both here and in the registry, and the same variable receives the value read
    // back, so 0 can only come from DisableTodayItem.
    DWORD enabled = 1, size = sizeof enabled, type = 0;
    RegSetValueExW(key, u"enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
    DisableTodayItem();
    ASSERT_EQ(RegQueryValueExW(key, u"enabled", nullptr, &type, reinterpret_cast<BYTE*>(&enabled), &size), ERROR_SUCCESS);
    EXPECT_EQ(enabled, 0u);
    RegCloseKey(key);
}

}  // namespace
