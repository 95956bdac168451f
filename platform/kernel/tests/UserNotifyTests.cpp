// Timed user notifications: the store, seen from this process, from other processes and after a restart.
#include "plat/UserNotify.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plat::wstring;

// SYSTEMTIME holds its weekday between month and day, hence the 0 in third place; seconds and
// milliseconds stay 0 too. Nothing is checked here, so at(2031, 2, 30) builds an impossible date,
// which the refusal tests depend on.
SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour = 6, WORD minute = 30) {
    return SYSTEMTIME{year, month, 0, day, hour, minute, 0, 0};
}

// Weekday and milliseconds are left out of the comparison, so a difference in those two fields
// does not fail a test.
bool sameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// A wake-up trigger as the download manager fills it in.
CE_NOTIFICATION_TRIGGER wakeTrigger(const char16_t* application, const SYSTEMTIME& start,
                                    DWORD size = sizeof(CE_NOTIFICATION_TRIGGER)) {
    CE_NOTIFICATION_TRIGGER t{};
    // The size is a parameter so that a test can pass 52, the record with 4-byte pointers: five
    // 4-byte fields (20) plus two SYSTEMTIMEs of 16 bytes each (32).
    t.dwSize = size;
    t.dwType = CNT_TIME;
    // The API field is a non-const pointer, hence the cast. The trigger borrows the string, so the
    // caller's text must live as long as the trigger does; the tests pass literals.
    t.lpszApplication = const_cast<WCHAR*>(application);
    t.stStartTime = start;
    return t;
}

// Returns the ids in the order the store reports them. There is room for 256; a failed call,
// including one for want of room, comes back as an empty list, so a test that expects entries
// fails on its count.
std::vector<HANDLE> allHandles() {
    std::vector<HANDLE> handles(256);
    DWORD count = 0;
    if (!CeGetUserNotificationHandles(handles.data(), 256, &count)) return {};
    handles.resize(count);
    return handles;
}

// Runs body in a child process and returns its exit code.
int inChildProcess(const std::function<int()>& body) {
    // The child is a copy of the test process and works on the same device root. It leaves through
    // _exit, which runs no destructors or exit handlers, so the copied fixture is not torn down
    // under the parent. A gtest failure recorded in the child would not reach the parent either,
    // so bodies report through their return value.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 100, which none of the bodies here returns; they use 0 to 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The program's start-up step: clear the first pending notification that would start this program.
bool clearOwnNotification(const char16_t* ownPath) {
    // One buffer serves all records. The pointers in a fetched record point into it, so a record
    // has to be used before the next one is fetched.
    std::vector<BYTE> buffer(8192);
    std::vector<HANDLE> handles(256);
    DWORD count = 0;
    if (!CeGetUserNotificationHandles(handles.data(), 256, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
        DWORD needed = 0;
        // A record that cannot be fetched, for example because it needs more than 8192 bytes, is
        // passed over and the search goes on.
        if (!CeGetUserNotification(handles[i], 8192, &needed, buffer.data())) continue;
        auto* header = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
        if (!header->pcent || !header->pcent->lpszApplication) continue;
        // Paths are compared as UTF-8 without regard to the case of ASCII letters. The first match
        // ends the search with the result of its clearing, so later notifications for the same
        // program stay pending.
        if (strcasecmp(plat::toUtf8(plat::view(header->pcent->lpszApplication)).c_str(),
                       plat::toUtf8(ownPath).c_str()) == 0)
            return CeClearUserNotification(handles[i]);
    }
    return false;
}

class UserNotify : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so every test gets its own root. The exact
    // counts below rely on starting with an empty store.
    testsupport::TempDeviceRoot m_root;
};

TEST_F(UserNotify, StoredNotificationOutlivesItsHandleAndTheProcess) {
    const SYSTEMTIME wake = at(2031, 3, 14);
    // The 32-bit record size the program was written with is accepted too.
    auto trigger = wakeTrigger(u"\\Program Files\\Vexo\\Vexo.exe", wake, 52);
    HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
    ASSERT_NE(h, nullptr);
    CloseHandle(h);  // the program closes it; the notification stays

    EXPECT_TRUE(std::filesystem::exists(plat::runtimeFolder() / "notifications"));
    // The exit code names the check that failed: 1 for the number of entries or the application, 2
    // for the start time, 3 for the handle.
    const int childSaw = inChildProcess([&] {
        auto list = plat::listUserNotificationsForTesting();
        if (list.size() != 1 || list[0].application != u"\\Program Files\\Vexo\\Vexo.exe") return 1;
        if (!sameTime(list[0].start, wake)) return 2;
        auto handles = allHandles();
        return handles.size() == 1 && handles[0] == h ? 0 : 3;  // the same id in every process
    });
    EXPECT_EQ(childSaw, 0);
}

TEST_F(UserNotify, NotificationFromAnotherProcessIsSeenAndClearedAtStart) {
    const char16_t* own = u"\\Program Files\\Vexo\\Vexo.exe";
    // The parent sets nothing itself, so whatever it finds afterwards was stored by the child. The
    // && chain gives exit code 0 only if all three calls returned a handle.
    ASSERT_EQ(inChildProcess([&] {
                  auto other = wakeTrigger(u"\\Windows\\calendar.exe", at(2031, 1, 1));
                  auto mine = wakeTrigger(own, at(2031, 1, 2));
                  auto again = wakeTrigger(own, at(2031, 1, 3));
                  return CeSetUserNotificationEx(nullptr, &other, nullptr) &&
                                 CeSetUserNotificationEx(nullptr, &mine, nullptr) &&
                                 CeSetUserNotificationEx(nullptr, &again, nullptr)
                             ? 0
                             : 1;
              }),
              0);

    // A later run of the program, with its path written in another case.
    EXPECT_TRUE(clearOwnNotification(u"\\program files\\VEXO\\vexo.EXE"));
    auto left = plat::listUserNotificationsForTesting();
    // Three were set and one cleared. The entry for 2 January is gone, so the one for 3 January
    // moves up to index 1.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].application, u"\\Windows\\calendar.exe");
    EXPECT_TRUE(sameTime(left[1].start, at(2031, 1, 3)));  // only the first match is cleared
}

TEST_F(UserNotify, SizeQueryThenDataGivesTheWholeRecordInOneBuffer) {
    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = sizeof(trigger);
    trigger.dwType = CNT_PERIOD;
    trigger.lpszApplication = const_cast<WCHAR*>(u"\\Windows\\alarm.exe");
    // The store is a text file with one record per line, blanks between fields and % for escapes.
    // This string has a blank, a percent sign, quotes, a non-ASCII letter and a newline, and would
    // break its record if written as it stands.
    trigger.lpszArguments = const_cast<WCHAR*>(u"-ring 50% \"loud\" ü\n");
    // The period lasts two minutes across the year's end. Its end has a smaller month, day and
    // hour than its start, so a comparison that does not begin with the year would take it for
    // reversed.
    trigger.stStartTime = at(2030, 12, 31, 23, 59);
    trigger.stEndTime = at(2031, 1, 1, 0, 1);
    CE_USER_NOTIFICATION user{};
    user.ActionFlags = PUN_DIALOG | PUN_SOUND;
    user.pwszDialogTitle = const_cast<WCHAR*>(u"Alarm");
    // A null text has to come back as null, not as an empty string.
    user.pwszDialogText = nullptr;
    user.pwszSound = const_cast<WCHAR*>(u"\\Windows\\Alarm1.wav");
    user.nMaxSound = MAX_PATH;
    HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, &user);
    ASSERT_NE(h, nullptr);

    DWORD needed = 0;
    SetLastError(0);
    // With no buffer the call fails, but still reports the size needed.
    EXPECT_FALSE(CeGetUserNotification(h, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, sizeof(CE_NOTIFICATION_INFO_HEADER));
    DWORD again = 0;
    // One byte too few must fail and report the same size; exactly that size must be enough
    // further down. Starting again at 0 shows that the failed call wrote it.
    std::vector<BYTE> small(needed - 1);
    EXPECT_FALSE(CeGetUserNotification(h, needed - 1, &again, small.data()));
    EXPECT_EQ(again, needed);

    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(CeGetUserNotification(h, needed, &again, buffer.data()));
    const BYTE* begin = buffer.data();
    const BYTE* end = begin + buffer.size();
    // The strings and both parts must lie in the caller's own buffer, so the record lasts as long
    // as the buffer and there is nothing else to free.
    auto inside = [&](const void* p) { return p >= begin && p < end; };
    auto* header = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    EXPECT_EQ(header->hNotification, h);
    EXPECT_EQ(header->dwStatus, 0u);
    // ASSERT rather than EXPECT, because the following lines read through these pointers.
    ASSERT_TRUE(inside(header->pcent));
    ASSERT_TRUE(inside(header->pceun));
    const CE_NOTIFICATION_TRIGGER& t = *header->pcent;
    EXPECT_EQ(t.dwType, static_cast<DWORD>(CNT_PERIOD));
    ASSERT_TRUE(inside(t.lpszApplication));
    EXPECT_EQ(plat::view(t.lpszApplication), u"\\Windows\\alarm.exe");
    EXPECT_EQ(plat::view(t.lpszArguments), u"-ring 50% \"loud\" ü\n");
    EXPECT_TRUE(sameTime(t.stStartTime, trigger.stStartTime));
    EXPECT_TRUE(sameTime(t.stEndTime, trigger.stEndTime));
    const CE_USER_NOTIFICATION& u = *header->pceun;
    EXPECT_EQ(u.ActionFlags, static_cast<DWORD>(PUN_DIALOG | PUN_SOUND));
    EXPECT_EQ(plat::view(u.pwszDialogTitle), u"Alarm");
    EXPECT_EQ(u.pwszDialogText, nullptr);
    EXPECT_EQ(plat::view(u.pwszSound), u"\\Windows\\Alarm1.wav");
    EXPECT_EQ(u.nMaxSound, static_cast<DWORD>(MAX_PATH));

    // A notification without a user part, and without arguments, says so with null pointers.
    auto plain = wakeTrigger(u"\\Windows\\x.exe", at(2031, 5, 5));
    HANDLE h2 = CeSetUserNotificationEx(nullptr, &plain, nullptr);
    ASSERT_TRUE(CeGetUserNotification(h2, 0, &needed, nullptr) || needed > 0);
    // Filling with 0xCC makes sure that the null pointers checked below were written by the call
    // and were not just zeroed memory.
    buffer.assign(needed, 0xCC);
    ASSERT_TRUE(CeGetUserNotification(h2, needed, &needed, buffer.data()));
    header = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    EXPECT_EQ(header->pceun, nullptr);
    EXPECT_EQ(header->pcent->lpszArguments, nullptr);
}

TEST_F(UserNotify, ReplacingKeepsTheHandleAndClearingRemoves) {
    auto first = wakeTrigger(u"\\a.exe", at(2031, 1, 1));
    HANDLE h = CeSetUserNotificationEx(nullptr, &first, nullptr);
    auto second = wakeTrigger(u"\\b.exe", at(2032, 2, 2));
    // Passing an existing handle replaces that notification in place: the handle stays the same
    // and the list still has one entry.
    EXPECT_EQ(CeSetUserNotificationEx(h, &second, nullptr), h);
    auto list = plat::listUserNotificationsForTesting();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].application, u"\\b.exe");

    EXPECT_TRUE(CeClearUserNotification(h));
    EXPECT_TRUE(plat::listUserNotificationsForTesting().empty());

    // A cleared id is never handed out again, so a stale handle cannot name a newer notification.
    HANDLE next = CeSetUserNotificationEx(nullptr, &first, nullptr);
    EXPECT_NE(next, h);
    struct Case {
        const char* what;
        std::function<bool()> call;
    };
    // Each call returns true if it did something it should not have, so the loop expects false
    // from all of them.
    const Case stale[] = {
        {"clear", [&] { return CeClearUserNotification(h) != FALSE; }},
        {"replace", [&] { return CeSetUserNotificationEx(h, &second, nullptr) != nullptr; }},
        {"get", [&] {
             // Starts at 1 so that the check for 0 shows the failed call reset the size.
             DWORD needed = 1;
             BYTE buffer[512];
             bool ok = CeGetUserNotification(h, sizeof(buffer), &needed, buffer);
             return ok || needed != 0;
         }},
        {"made-up handle", [&] { return CeClearUserNotification(reinterpret_cast<HANDLE>(0x1000)) != FALSE; }},
    };
    for (const auto& c : stale) {
        // Without this reset, the error left by the previous case could satisfy the check for this
        // one.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
    // The one left is the notification set after the clearing; the refused calls have not touched
    // it.
    EXPECT_EQ(plat::listUserNotificationsForTesting().size(), 1u);
}

TEST_F(UserNotify, RunAppAtTimeKeepsOneRequestPerProgram) {
    auto other = wakeTrigger(u"\\Vexo.exe", at(2031, 9, 9));  // not made by CeRunAppAtTime: left alone
    ASSERT_NE(CeSetUserNotificationEx(nullptr, &other, nullptr), nullptr);
    const SYSTEMTIME first = at(2031, 1, 1), second = at(2031, 2, 2);
    ASSERT_TRUE(CeRunAppAtTime(u"\\Vexo.exe", &first));
    ASSERT_TRUE(CeRunAppAtTime(u"\\Windows\\clock.exe", &first));
    // Matches the first request in spite of its case and replaces it, so four calls leave three
    // entries. The new request stands last, behind clock.exe, with the new spelling and time.
    ASSERT_TRUE(CeRunAppAtTime(u"\\VEXO.EXE", &second));

    auto list = plat::listUserNotificationsForTesting();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].application, u"\\VEXO.EXE");
    EXPECT_EQ(list[2].arguments, APP_RUN_AT_TIME);
    EXPECT_TRUE(sameTime(list[2].start, second));

    // A null time withdraws the program's request. The notification set directly for the same
    // program stays, as it does not carry the APP_RUN_AT_TIME argument.
    ASSERT_TRUE(CeRunAppAtTime(u"\\vexo.exe", nullptr));
    list = plat::listUserNotificationsForTesting();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].arguments, u"");
    EXPECT_EQ(list[1].application, u"\\Windows\\clock.exe");
}

TEST_F(UserNotify, TriggersThatDoNotHoldTogetherAreRefused) {
    CE_USER_NOTIFICATION user{};
    user.ActionFlags = PUN_DIALOG;
    struct Case {
        const char* what;
        std::function<void(CE_NOTIFICATION_TRIGGER&)> spoil;
        const CE_USER_NOTIFICATION* user;
    };
    // Each case spoils one thing in a trigger that is otherwise valid. 2031 is a common year, so
    // its February ends on the 28th.
    const Case cases[] = {
        {"size of nothing known", [](auto& t) { t.dwSize = 40; }, nullptr},
        {"no application", [](auto& t) { t.lpszApplication = nullptr; }, nullptr},
        {"empty application", [](auto& t) { t.lpszApplication = const_cast<WCHAR*>(u""); }, nullptr},
        {"30 February", [](auto& t) { t.stStartTime = at(2031, 2, 30); }, nullptr},
        {"29 February of a common year", [](auto& t) { t.stStartTime = at(2031, 2, 29); }, nullptr},
        {"month 13", [](auto& t) { t.stStartTime = at(2031, 13, 1); }, nullptr},
        {"hour 24", [](auto& t) { t.stStartTime = at(2031, 1, 1, 24); }, nullptr},
        {"zero time", [](auto& t) { t.stStartTime = SYSTEMTIME{}; }, nullptr},
        {"unknown type", [](auto& t) { t.dwType = 9; }, nullptr},
        {"event with a user part", [](auto& t) {
             // The event itself is a valid one, which leaves the user part as the reason for the
             // refusal.
             t.dwType = CNT_EVENT;
             t.dwEvent = NOTIFICATION_EVENT_WAKEUP;
         }, &user},
        {"event without an event", [](auto& t) { t.dwType = CNT_EVENT; }, nullptr},
        {"period ending before it starts", [](auto& t) {
             // The start is 1 June 2031, after this end. The user part is supplied so that its
             // absence cannot be the cause.
             t.dwType = CNT_PERIOD;
             t.stEndTime = at(2030, 1, 1);
         }, &user},
        {"classic time without a user part", [](auto& t) { t.dwType = CNT_CLASSICTIME; }, nullptr},
    };
    for (const auto& c : cases) {
        auto trigger = wakeTrigger(u"\\Vexo.exe", at(2031, 6, 1));
        c.spoil(trigger);
        SetLastError(0);
        EXPECT_EQ(CeSetUserNotificationEx(nullptr, &trigger, c.user), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, nullptr, nullptr), nullptr);
    SYSTEMTIME bad = at(2031, 4, 31);
    EXPECT_FALSE(CeRunAppAtTime(u"\\Vexo.exe", &bad));
    const SYSTEMTIME good = at(2031, 4, 30);
    EXPECT_FALSE(CeRunAppAtTime(nullptr, &good));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // None of the refused calls may leave an entry behind.
    EXPECT_TRUE(plat::listUserNotificationsForTesting().empty());

    // The counterpart to the refused 29 February: 2032 is a leap year, so the date check must let
    // it through.
    auto leap = wakeTrigger(u"\\Vexo.exe", at(2032, 2, 29));
    EXPECT_NE(CeSetUserNotificationEx(nullptr, &leap, nullptr), nullptr);
}

TEST_F(UserNotify, HandleListReportsTheCountItNeeds) {
    // Starts at 99 so that the 0 must come from the call. An empty store needs no buffer, so a
    // null one succeeds.
    DWORD count = 99;
    EXPECT_TRUE(CeGetUserNotificationHandles(nullptr, 0, &count));
    EXPECT_EQ(count, 0u);

    for (WORD day = 1; day <= 3; ++day) {
        auto t = wakeTrigger(u"\\Vexo.exe", at(2031, 1, day));
        ASSERT_NE(CeSetUserNotificationEx(nullptr, &t, nullptr), nullptr);
    }
    HANDLE two[2] = {};
    SetLastError(0);
    // Two places for three handles: the call fails, and count gives the 3 needed rather than the 2
    // that would fit.
    EXPECT_FALSE(CeGetUserNotificationHandles(two, 2, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(CeGetUserNotificationHandles(nullptr, 0, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(allHandles().size(), 3u);
}

TEST_F(UserNotify, ProcessesAddingAtOnceLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kEach = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        // The child must end inside this branch, or it would go on with the loop and fork children
        // of its own.
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                // With p from 0 to 3 and i from 0 to 9 the dates run from 1 January to 10 April,
                // all valid and all different.
                auto t = wakeTrigger(u"\\Vexo.exe", at(2031, 1 + p, 1 + i));
                if (!CeSetUserNotificationEx(nullptr, &t, nullptr)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Waiting starts only after all the children are forked, so that their additions can overlap.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto handles = allHandles();
    // 4 x 10 = 40 entries, well within the 256 that allHandles can take. If one process overwrote
    // another's addition, there would be fewer.
    EXPECT_EQ(handles.size(), static_cast<size_t>(kProcesses * kEach));
    // The set drops duplicates, so equal sizes mean that no two processes were given the same id.
    EXPECT_EQ(std::set<HANDLE>(handles.begin(), handles.end()).size(), handles.size());
}

TEST_F(UserNotify, DamagedLinesInTheStoreAreLeftOutAndIdsStayUnique) {
    {
        // The block closes the stream, so the whole text is in the file before the store is read.
        std::ofstream store(plat::runtimeFolder() / "notifications");
        // The counter says 3 although id 7 is in use; counting up from it by one would reach 7
        // again at the fifth addition. Record 8 ends too early, and in record 9 the G after the %
        // is not a hexadecimal digit, so only 7 can be read.
        store << "VexoUserNotifications 1\n"
              << "next 3\n"
              << "7 2 0 2031 1 0 1 6 30 0 0 0 0 0 0 0 0 0 0 =\\Vexo.exe - 0 0 0 - - -\n"
              << "8 2 0 2031 1 0 1 6 30 0 0 cut short here\n"
              << "9 2 0 2031 1 0 1 6 30 0 0 0 0 0 0 0 0 0 0 =bad%G0escape - 0 0 0 - - -\n";
    }
    auto list = plat::listUserNotificationsForTesting();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].application, u"\\Vexo.exe");

    auto t = wakeTrigger(u"\\New.exe", at(2031, 2, 2));
    HANDLE added = CeSetUserNotificationEx(nullptr, &t, nullptr);
    auto handles = allHandles();
    // The surviving record and the new one. The damaged lines do not turn up as handles after the
    // store has been added to, and the new id comes last.
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], added);
    EXPECT_EQ(handles[1], added);
}

}  // namespace
