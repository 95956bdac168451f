// Change notification within one process: key watches with events, value watches with conditions, and the
// state-value readers.
//
// Negative checks use a fence: a second registration, made after the one under test, that fires for every
// change. The watcher looks at registrations in the order they were made, so once the fence has fired, the
// registration under test has seen the same change.
#include "RegistryTestSupport.h"

#include "plat/Errors.h"
#include "plat/MsgQueue.h"
#include "plat/RegistryState.h"
#include "plat/Sync.h"
#include "plat/Tick.h"
#include "plat/Time.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

using namespace regtest;

namespace {

// Bounds the waits for things that must happen, so a lost notification fails its test after 10
// seconds. Checks that something did not happen use a zero timeout after a fence, so passing tests
// don't wait this long.
constexpr DWORD kPatienceMs = 10000;  // "must not hang" limit for a notification that is due

// Googletest builds a new fixture for each test, so no two tests share a device root. The root
// outlives the test body's locals, so keys and watches are closed before it is torn down.
class RegistryNotify : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

// The event is manual-reset: looking at it with signalled() or waitDue() does not clear it, and it
// stays set until ResetEvent. A test may therefore wait for it and check it again afterwards.
struct Event {
    HANDLE handle = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
    bool signalled() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
    bool waitDue() const { return WaitForSingleObject(handle, kPatienceMs) == WAIT_OBJECT_0; }
};

// Notices received by a value watch, in order; nullopt stands for a deleted value.
class NoticeLog {
public:
    // The returned sink holds a bare pointer to this log, so the log must outlive the
    // registration. Tests declare the log before the RegistryWatch, which is then destroyed first.
    plat::RegistryNoticeSink sink() {
        return [this](const plat::RegistryNotice& notice) {
            std::lock_guard<std::mutex> g(m_lock);
            // The bytes are copied so that tests can compare them after the call has returned.
            // Null data marks a deletion; a non-null pointer with size 0 would be logged as an
            // empty vector, which differs from nullopt.
            if (notice.data)
                m_notices.emplace_back(std::vector<BYTE>(notice.data, notice.data + notice.size));
            else
                m_notices.emplace_back(std::nullopt);
            // Just the latest notice's user data is kept, which is enough because one registration
            // passes the same number with its notices.
            m_userData = notice.userData;
            m_arrived.notify_all();
        };
    }
    // Returns at once if the count was already reached and false when the patience runs out. More
    // notices than asked for also satisfy it, so tests that care about surplus notices compare the
    // size or the whole list afterwards.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return m_notices.size() >= count; });
    }
    // Returns a copy taken under the lock, so a notice arriving later cannot change what a test is
    // comparing.
    std::vector<std::optional<std::vector<BYTE>>> notices() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notices;
    }
    DWORD userData() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_userData;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::optional<std::vector<BYTE>>> m_notices;
    DWORD m_userData = 0;
};

// Gives the number's bytes in the machine's own order, as a REG_DWORD is stored: on a
// little-endian machine 4 becomes 04 00 00 00.
std::vector<BYTE> dwordBytes(DWORD value) {
    std::vector<BYTE> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Each row registers one watch, makes one change and states whether the watch must fire. Rows that
// differ in the subtree flag or in the filter alone show which of the two decided the result.
TEST_F(RegistryNotify, KeyWatchFiresOnlyForTheChangesItAskedFor) {
    struct Case {
        const char* what;
        DWORD filter;
        BOOL subtree;
        // A plain function pointer, so the lambdas in the table cannot capture anything; the
        // watched key is all they get.
        void (*change)(HKEY watched);
        bool fires;
    };
    // Deleting Child\Grand changes the names inside Child, not those directly in the watched key,
    // so it fires with the subtree flag and not without it. Child already exists when a value is
    // set in it, so that row makes no name change. Emptying the key counts as a value change
    // because it removes "old", while the key itself stays.
    const Case cases[] = {
        {"value set", REG_NOTIFY_CHANGE_LAST_SET, FALSE, [](HKEY k) { setDword(k, u"v", 1); }, true},
        {"value deleted", REG_NOTIFY_CHANGE_LAST_SET, FALSE, [](HKEY k) { RegDeleteValueW(k, u"old"); }, true},
        {"subkey created", REG_NOTIFY_CHANGE_NAME, FALSE, [](HKEY k) { createKey(k, u"New"); }, true},
        {"subkey deleted", REG_NOTIFY_CHANGE_NAME, FALSE, [](HKEY k) { RegDeleteKeyW(k, u"Child\\Grand"); }, false},
        {"subkey deleted, subtree", REG_NOTIFY_CHANGE_NAME, TRUE, [](HKEY k) { RegDeleteKeyW(k, u"Child\\Grand"); }, true},
        {"value set below, subtree", REG_NOTIFY_CHANGE_LAST_SET, TRUE,
         [](HKEY k) { setDword(createKey(k, u"Child\\Grand").get(), u"v", 1); }, true},
        {"value set below", REG_NOTIFY_CHANGE_LAST_SET, FALSE,
         [](HKEY k) { setDword(createKey(k, u"Child").get(), u"v", 1); }, false},
        {"subkey created, values asked", REG_NOTIFY_CHANGE_LAST_SET, TRUE, [](HKEY k) { createKey(k, u"New"); }, false},
        {"value set, names asked", REG_NOTIFY_CHANGE_NAME, TRUE, [](HKEY k) { setDword(k, u"v", 1); }, false},
        {"key emptied", REG_NOTIFY_CHANGE_LAST_SET, FALSE, [](HKEY k) { RegDeleteTreeW(k, nullptr); }, true},
    };
    int index = 0;
    for (auto& c : cases) {
        // A path of its own for each row (Watch0, Watch1 and so on) keeps one row's changes away
        // from another row's watches.
        auto path = plat::fromUtf8("Software\\Watch" + std::to_string(index++));
        auto key = createKey(HKEY_CURRENT_USER, path.c_str());
        // The subkeys and the value "old" are made before the watches are registered, so that the
        // rows have something to delete and this preparation does not itself count as the change.
        createKey(key.get(), u"Child\\Grand");
        setDword(key.get(), u"old", 0);
        Event underTest, fence;
        ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), c.subtree, c.filter, underTest.handle, TRUE), ERROR_SUCCESS);
        // The fence asks for names and values in the whole subtree, so whichever kind of change a
        // row makes, it fires. It has to be registered second: if it came first, it could fire
        // before the watch under test had been looked at.
        ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                          fence.handle, TRUE),
                  ERROR_SUCCESS);
        c.change(key.get());
        ASSERT_TRUE(fence.waitDue()) << c.what;
        // No wait is needed here: with the fence signalled, the watch under test has already had
        // its chance at this change.
        EXPECT_EQ(underTest.signalled(), c.fires) << c.what;
    }
}

TEST_F(RegistryNotify, KeyWatchFiresOnceAndThenNeedsRenewal) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Once");
    Event underTest;
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, underTest.handle, TRUE),
              ERROR_SUCCESS);
    setDword(key.get(), u"a", 1);
    ASSERT_TRUE(underTest.waitDue());
    // The event is manual-reset, so without this the first change would still show as signalled in
    // the negative check below.
    ResetEvent(underTest.handle);

    Event fence;
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, fence.handle, TRUE), ERROR_SUCCESS);
    // The watch under test has been used up and not renewed, so this change may reach the fence
    // but must leave the first event unset.
    setDword(key.get(), u"a", 2);
    ASSERT_TRUE(fence.waitDue());
    EXPECT_FALSE(underTest.signalled());

    // Registering the same key and event again is all that renewal takes; the third write must
    // then signal it.
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, underTest.handle, TRUE),
              ERROR_SUCCESS);
    setDword(key.get(), u"a", 3);
    EXPECT_TRUE(underTest.waitDue());
}

TEST_F(RegistryNotify, ClosingTheKeySignalsItsPendingWatch) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Closing");
    Event event;
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), TRUE, REG_NOTIFY_CHANGE_LAST_SET, event.handle, TRUE), ERROR_SUCCESS);
    EXPECT_FALSE(event.signalled());
    key.reset();
    // Checked without waiting: the pending watch must be signalled by the time closing the key
    // returns, not later from the watcher.
    EXPECT_TRUE(event.signalled());
}

TEST_F(RegistryNotify, DeletingTheWatchedKeySignalsItsWatch) {
    auto parent = createKey(HKEY_CURRENT_USER, u"Software\\Parent");
    // The handle returned here is closed at once; the two keys are then opened separately so that
    // each watch has a handle that stays open through the deletion.
    createKey(parent.get(), u"Watched\\Below");
    auto watched = openKey(parent.get(), u"Watched");
    auto below = openKey(parent.get(), u"Watched\\Below");
    Event onWatched, onBelow;
    // Both watches ask for value changes in their own key and not for names, yet the deletion of
    // the key must still wake them; otherwise a waiter would be left on a key that no longer
    // exists.
    ASSERT_EQ(RegNotifyChangeKeyValue(watched.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, onWatched.handle, TRUE),
              ERROR_SUCCESS);
    ASSERT_EQ(RegNotifyChangeKeyValue(below.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, onBelow.handle, TRUE),
              ERROR_SUCCESS);
    // Given a subkey name, RegDeleteTreeW removes that key as well as its contents, unlike the
    // call with a null name that empties a key and keeps it.
    ASSERT_EQ(RegDeleteTreeW(parent.get(), u"Watched"), ERROR_SUCCESS);
    EXPECT_TRUE(onWatched.waitDue());
    EXPECT_TRUE(onBelow.waitDue()) << "a key deleted with its ancestor is deleted too";
}

TEST_F(RegistryNotify, TheCallerMayCloseItsEventHandleFirst) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\EarlyClose");
    // A bare handle instead of Event, whose destructor would close it a second time.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
    CloseHandle(event);
    Event fence;
    ASSERT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, fence.handle, TRUE), ERROR_SUCCESS);
    // This change is due to the watch whose event handle is gone and then to the fence. The fence
    // firing shows that the closed handle neither stopped the watcher nor blocked later
    // registrations.
    setDword(key.get(), u"a", 1);
    EXPECT_TRUE(fence.waitDue());
}

TEST_F(RegistryNotify, WatchRequestsAreChecked) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Requests");
    Event event;
    // Refused in turn: a filter that asks for nothing, an asynchronous request without an event to
    // signal, and a handle value that belongs to no event.
    EXPECT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, 0, event.handle, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_NAME, nullptr, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_NAME, reinterpret_cast<HANDLE>(0x7777), TRUE),
              ERROR_INVALID_HANDLE);
    // A key opened with KEY_QUERY_VALUE alone lacks the notify right, so a watch on it is refused
    // even though its values can be read.
    auto readOnly = openKey(HKEY_CURRENT_USER, u"Software\\Requests", KEY_QUERY_VALUE);
    EXPECT_EQ(RegNotifyChangeKeyValue(readOnly.get(), FALSE, REG_NOTIFY_CHANGE_NAME, event.handle, TRUE),
              ERROR_ACCESS_DENIED);
}

TEST_F(RegistryNotify, SynchronousWatchReturnsAfterTheChange) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Blocking");
    Event returned;
    std::thread waiter([&] {
        // With the asynchronous flag FALSE the call takes no event and blocks this thread until a
        // change arrives, which is why it runs on a thread of its own.
        EXPECT_EQ(RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE), ERROR_SUCCESS);
        SetEvent(returned.handle);
    });
    // The waiter's registration time is unknown, so keep changing until it has seen one.
    DWORD round = 0;
    // Allows 10000 / 20 = 500 rounds of 20 ms, about 10 seconds. The number written grows each
    // round, because writing the same data again would not count as a change. The event is
    // manual-reset, so the wait that ends the loop does not spoil the check after it.
    while (WaitForSingleObject(returned.handle, 20) != WAIT_OBJECT_0 && round < kPatienceMs / 20)
        setDword(key.get(), u"tick", ++round);
    EXPECT_TRUE(returned.signalled());
    waiter.join();
}

// Five operations must give three notices: 4, 5 and the deletion. A notice for Other or for the
// repeated 4 would land between the first two and show up in the comparison. Both numbers are
// expected even if the watcher runs late, so a notice carries the data of its own change and not
// the latest value.
TEST_F(RegistryNotify, ValueWatchReportsNewDataAndDeletion) {
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Messages\\SMS\\Unread");
    NoticeLog log;
    plat::RegistryWatch watch;
    ASSERT_EQ(watch.start(HKEY_CURRENT_USER, u"System\\State\\Messages\\SMS\\Unread", u"Count", nullptr, 2, log.sink()),
              S_OK);
    setDword(key.get(), u"Count", 4);
    setDword(key.get(), u"Other", 9);  // another value of the key: not this watch's business
    setDword(key.get(), u"COUNT", 4);  // the same data again: no change
    setDword(key.get(), u"Count", 5);
    RegDeleteValueW(key.get(), u"Count");
    ASSERT_TRUE(log.waitFor(3));
    auto notices = log.notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], dwordBytes(4));
    EXPECT_EQ(notices[1], dwordBytes(5));
    EXPECT_EQ(notices[2], std::nullopt);
    EXPECT_EQ(log.userData(), 2u);
}

TEST_F(RegistryNotify, ValueWatchWorksBeforeItsKeyExists) {
    NoticeLog log;
    plat::RegistryWatch watch;
    // The watch is accepted while no part of the path exists, and the leading backslash names the
    // same key as the path without it. Creating the key must not produce a notice: the first one
    // expected is the value itself.
    ASSERT_EQ(watch.start(HKEY_CURRENT_USER, u"\\System\\State\\Shell\\Alarms", u"Next", nullptr, 1, log.sink()), S_OK);
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Shell\\Alarms");
    std::vector<BYTE> next = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(RegSetValueExW(key.get(), u"Next", 0, REG_BINARY, next.data(), 8), ERROR_SUCCESS);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.notices()[0], next);

    // The value is not deleted by name here; its key disappears with System\State two levels up,
    // and the watch must still report a deletion.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"System\\State");  // the key goes with an ancestor
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.notices()[1], std::nullopt);
}

// Runs a series of writes against a conditional watch and an unconditional one on the same value,
// and compares the number of notices after each write.
TEST_F(RegistryNotify, ConditionsDecideWhichChangesNotify) {
    struct Step {
        bool isText;
        DWORD number;
        const char16_t* text;
    };
    // steps and notified are read with the same index and must have equal length. Neighbouring
    // steps must hold different data, because an unchanged value gives the fence no notice and the
    // wait for it would fail.
    struct Case {
        const char* what;
        NOTIFICATIONCONDITION condition;
        std::vector<Step> steps;
        std::vector<bool> notified;  // per step
    };
    auto number = [](DWORD n) { return Step{false, n, nullptr}; };
    auto text = [](const char16_t* t) { return Step{true, 0, t}; };
    auto numeric = [](REG_COMPARISONTYPE type, DWORD mask, DWORD target) {
        NOTIFICATIONCONDITION c{};
        c.ctComparisonType = type;
        c.dwMask = mask;
        c.TargetValue.dw = target;
        return c;
    };
    // A zero mask goes with a text target and a nonzero mask with a number; the refused conditions
    // in the next test break exactly this pairing.
    auto textual = [](REG_COMPARISONTYPE type, const char16_t* target) {
        NOTIFICATIONCONDITION c{};
        c.ctComparisonType = type;
        c.dwMask = 0;
        c.TargetValue.psz = target;
        return c;
    };
    // Numbers are masked before anything else. With mask 0x2, the values 0, 1, 3, 7 become 0, 0,
    // 2, 2: the first notifies because the value is new, the third because the masked bit changed.
    // With mask 0xF0 and target 0x10, 0x11 and 0x13 both become 0x10 and stay silent, while 0x22
    // and 0x33 become 0x20 and 0x30 and notify. Greater is strict, so 2 against 2 is silent. Text
    // comparisons ignore case.
    const Case cases[] = {
        {"greater", numeric(REG_CT_GREATER, 0xFFFFFFFF, 2), {number(1), number(5), number(3), number(2)},
         {false, true, true, false}},
        {"equal", numeric(REG_CT_EQUAL, 0xFFFFFFFF, 7), {number(7), number(8), number(7)}, {true, false, true}},
        {"mask: only its bits count", numeric(REG_CT_ANYCHANGE, 0x2, 0), {number(0), number(1), number(3), number(7)},
         {true, false, true, false}},
        {"masked comparison", numeric(REG_CT_NOT_EQUAL, 0xF0, 0x10),
         {number(0x11), number(0x22), number(0x13), number(0x33)}, {false, true, false, true}},
        {"contains, any case", textual(REG_CT_CONTAINS, u"mms ("), {text(u"MMS (2)"), text(u"none"), text(u"x mMs (1)")},
         {true, false, true}},
        {"starts with", textual(REG_CT_STARTS_WITH, u"the"), {text(u"Theme"), text(u"a theme")}, {true, false}},
        {"ends with", textual(REG_CT_ENDS_WITH, u".SKN"), {text(u"theme_hr.skn"), text(u"skn.ini")}, {true, false}},
        {"text equal", textual(REG_CT_EQUAL, u"On"), {text(u"ON"), text(u"off"), text(u"on")}, {true, false, true}},
    };
    int index = 0;
    for (auto& c : cases) {
        auto path = plat::fromUtf8("Software\\Cond" + std::to_string(index++));
        auto key = createKey(HKEY_CURRENT_USER, path.c_str());
        NoticeLog underTest, fence;
        plat::RegistryWatch conditional, everything;
        NOTIFICATIONCONDITION condition = c.condition;
        // Registered before the fence, as the ordering rule requires. With a null subkey the watch
        // is on the value of the key handle itself.
        ASSERT_EQ(conditional.start(key.get(), nullptr, u"v", &condition, 0, underTest.sink()), S_OK) << c.what;
        ASSERT_EQ(everything.start(key.get(), nullptr, u"v", nullptr, 0, fence.sink()), S_OK);
        size_t expected = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.isText)
                setText(key.get(), u"v", step.text);
            else
                setDword(key.get(), u"v", step.number);
            // The fence has no condition, so after step i it must hold i + 1 notices; waiting for
            // that number ties the check below to this very step.
            ASSERT_TRUE(fence.waitFor(i + 1)) << c.what;
            // expected is a running total: for the "greater" row it goes 0, 1, 2, 2 over the four
            // steps.
            expected += c.notified[i] ? 1 : 0;
            EXPECT_EQ(underTest.notices().size(), expected) << c.what << ", step " << i;
        }
    }
}

TEST_F(RegistryNotify, ImpossibleConditionsAreRefused) {
    // "Contains" is a text comparison but the mask asks for a number; the second condition
    // compares text, having a zero mask, but supplies none. Both must be refused at registration.
    NOTIFICATIONCONDITION containsNumber{};
    containsNumber.ctComparisonType = REG_CT_CONTAINS;
    containsNumber.dwMask = 0xFFFFFFFF;
    NOTIFICATIONCONDITION noText{};
    noText.ctComparisonType = REG_CT_EQUAL;
    noText.TargetValue.psz = nullptr;
    for (auto* condition : {&containsNumber, &noText}) {
        // Starts as a non-null value so that the check below proves a refused registration clears
        // the caller's handle.
        HREGNOTIFY handle = reinterpret_cast<HREGNOTIFY>(1);
        EXPECT_EQ(plat::startRegistryWatch(HKEY_CURRENT_USER, u"x", u"v", condition, 0,
                                           [](const plat::RegistryNotice&) {}, &handle),
                  HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(handle, nullptr);
    }
}

// The callback is a plain function whose one caller-chosen argument is a 32-bit number, so it
// cannot be handed a log object; what it receives goes into these globals.
std::mutex g_callbackLock;
std::condition_variable g_callbackArrived;
std::vector<std::pair<DWORD, std::vector<BYTE>>> g_callbacks;  // under g_callbackLock

void recordCallback(HREGNOTIFY, DWORD userData, const PBYTE data, const UINT size) {
    std::lock_guard<std::mutex> g(g_callbackLock);
    g_callbacks.emplace_back(userData, std::vector<BYTE>(data, data + size));
    g_callbackArrived.notify_all();
}

void closeFromInside(HREGNOTIFY handle, DWORD userData, const PBYTE data, const UINT size) {
    // Runs inside the registration's own callback, so closing must not wait for that callback to
    // finish or it would hang. The data is read after the close and must therefore stay valid
    // until the callback returns.
    EXPECT_EQ(RegistryCloseNotification(handle), S_OK);
    recordCallback(handle, userData, data, size);
}

TEST_F(RegistryNotify, CallbackRegistrationDeliversAndMayCloseItselfFromInside) {
    {
        // The list is global and would otherwise keep entries from an earlier run in the same
        // process. The inner scope releases the lock before any change is made, since the callback
        // needs it.
        std::lock_guard<std::mutex> g(g_callbackLock);
        g_callbacks.clear();
    }
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Phone");
    HREGNOTIFY handle = nullptr;
    ASSERT_EQ(RegistryNotifyCallback(HKEY_CURRENT_USER, u"System\\State\\Phone", u"Missed Call Count", closeFromInside,
                                     4, nullptr, &handle),
              S_OK);
    NoticeLog fence;
    plat::RegistryWatch everything;
    // Registered after the callback, so once this fence has seen both changes, a second callback
    // would already have been made.
    ASSERT_EQ(everything.start(key.get(), nullptr, u"Missed Call Count", nullptr, 0, fence.sink()), S_OK);
    setDword(key.get(), u"Missed Call Count", 3);
    setDword(key.get(), u"Missed Call Count", 4);
    ASSERT_TRUE(fence.waitFor(2));
    std::lock_guard<std::mutex> g(g_callbackLock);
    ASSERT_EQ(g_callbacks.size(), 1u) << "the registration closed itself at the first change";
    // The single entry must be the first change, 3, with the user data 4 given at registration;
    // the later write of 4 came after the registration had closed itself.
    EXPECT_EQ(g_callbacks[0].first, 4u);
    EXPECT_EQ(g_callbacks[0].second, dwordBytes(3));
    EXPECT_EQ(RegistryCloseNotification(handle), E_INVALIDARG) << "already closed";
}

TEST_F(RegistryNotify, ClosingARegistrationStopsItsCallbacks) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Stop");
    NoticeLog underTest, fence;
    HREGNOTIFY handle = nullptr;
    ASSERT_EQ(plat::startRegistryWatch(key.get(), nullptr, u"v", nullptr, 0, underTest.sink(), &handle), S_OK);
    plat::RegistryWatch everything;
    ASSERT_EQ(everything.start(key.get(), nullptr, u"v", nullptr, 0, fence.sink()), S_OK);
    setDword(key.get(), u"v", 1);
    // Waiting here makes sure the first notice was delivered before the close. The final count of
    // one then means that the first write arrived and the second did not.
    ASSERT_TRUE(fence.waitFor(1));
    EXPECT_EQ(RegistryCloseNotification(handle), S_OK);
    setDword(key.get(), u"v", 2);
    ASSERT_TRUE(fence.waitFor(2));
    EXPECT_EQ(underTest.notices().size(), 1u);
}

TEST_F(RegistryNotify, MessageQueueRegistrationWritesPackets) {
    // The queue is opened for reading, with no limit on the number of messages and at most 4112
    // bytes in each; the read buffer below has the same size, so any message fits.
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 4112, TRUE};
    HANDLE queue = CreateMsgQueue(u"PHONEEVENTMSGQUEUE", &options);
    ASSERT_NE(queue, nullptr);
    HREGNOTIFY handle = nullptr;
    // The registration finds the queue by its name and is made before the key exists; the packet
    // appears once the value is first written.
    ASSERT_EQ(RegistryNotifyMsgQueue(HKEY_CURRENT_USER, u"System\\State\\Messages\\TotalEmail\\Unread", u"Count",
                                     u"PHONEEVENTMSGQUEUE", 1, nullptr, &handle),
              S_OK);
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Messages\\TotalEmail\\Unread");
    setDword(key.get(), u"Count", 12);
    // A queue handle opened for reading is signalled while a message is waiting, so the test can
    // wait on it directly.
    ASSERT_EQ(WaitForSingleObject(queue, kPatienceMs), WAIT_OBJECT_0);
    BYTE buffer[4112];
    DWORD read = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(queue, buffer, sizeof buffer, &read, 0, &flags));
    NOTIFYMSGQUEUEPACKET packet;
    // Copies just the fields ahead of rgData. The message ends after cbData bytes of data, so here
    // it is shorter than the full struct and the rest of the buffer was not written.
    std::memcpy(&packet, buffer, offsetof(NOTIFYMSGQUEUEPACKET, rgData));
    EXPECT_EQ(packet.hNotify, handle);
    EXPECT_EQ(packet.dwUserData, 1u);
    ASSERT_EQ(packet.cbData, 4u);
    // The message length is the fixed part plus the 4 bytes of the DWORD, not the size of the
    // whole packet struct.
    EXPECT_EQ(read, offsetof(NOTIFYMSGQUEUEPACKET, rgData) + 4);
    EXPECT_EQ(std::vector<BYTE>(buffer + offsetof(NOTIFYMSGQUEUEPACKET, rgData), buffer + read), dwordBytes(12));
    EXPECT_EQ(RegistryCloseNotification(handle), S_OK);
    CloseMsgQueue(queue);
}

TEST_F(RegistryNotify, StateReadersCheckTypesAndLeaveTheOutputOnFailure) {
    auto key = createKey(HKEY_CURRENT_USER, u"System\\State\\Messages\\OtherEmail\\Unread");
    setDword(key.get(), u"Count", 5);
    setText(key.get(), u"Text", u"MMS (2)");
    struct Case {
        const char16_t* subKey;
        const char16_t* value;
        HRESULT dword;
        HRESULT string;
    };
    // Each row is read both as a number and as text. A value of the wrong type is a type mismatch,
    // while a missing value and a missing key both report file not found.
    const Case cases[] = {
        {u"System\\State\\Messages\\OtherEmail\\Unread", u"Count", S_OK, E_DATATYPE_MISMATCH},
        {u"System\\State\\Messages\\OtherEmail\\Unread", u"Text", E_DATATYPE_MISMATCH, S_OK},
        {u"System\\State\\Messages\\OtherEmail\\Unread", u"Missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {u"System\\State\\Nowhere", u"Count", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    };
    for (auto& c : cases) {
        // A recognisable starting value: a failed read must leave it in place, so callers can
        // preset a default.
        DWORD number = 0xDEAD;
        EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, c.subKey, c.value, &number), c.dword) << plat::toUtf8(c.value);
        EXPECT_EQ(number, c.dword == S_OK ? 5u : 0xDEADu);
        char16_t text[16] = u"untouched";
        EXPECT_EQ(RegistryGetString(HKEY_CURRENT_USER, c.subKey, c.value, text, 16), c.string) << plat::toUtf8(c.value);
        EXPECT_EQ(std::u16string(text), c.string == S_OK ? u"MMS (2)" : u"untouched");
    }
    // "MMS (2)" has 7 characters and needs 8 with its terminator, so a buffer of 7 is one short.
    // The reader must report that and not store a truncated text.
    char16_t small[7] = u"keep";
    EXPECT_EQ(RegistryGetString(key.get(), nullptr, u"Text", small, 7), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    EXPECT_EQ(std::u16string(small), u"keep");
    // A null output is refused, and the call after it shows that an unknown key handle is refused
    // on its own, as E_INVALIDARG and not as a converted Win32 error.
    EXPECT_EQ(RegistryGetDWORD(reinterpret_cast<HKEY>(0x4444), nullptr, u"Count", nullptr), E_INVALIDARG);
    DWORD number = 0;
    EXPECT_EQ(RegistryGetDWORD(reinterpret_cast<HKEY>(0x4444), nullptr, u"Count", &number), E_INVALIDARG);
}

}  // namespace

namespace {

// SystemTimeToFileTime applies no time zone, so the 8 bytes hold the local clock reading as it
// stands. It also ignores the day-of-week field.
std::vector<BYTE> localTimeBytes(const SYSTEMTIME& local) {
    FILETIME time{};
    SystemTimeToFileTime(&local, &time);
    std::vector<BYTE> out(sizeof time);
    std::memcpy(out.data(), &time, sizeof time);
    return out;
}

// The test's clocks at a fixed UTC moment with local time equal to UTC; everything put back afterwards.
class ClockState : public RegistryNotify {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        plat::TestClock::install(kStartMs);
    }
    // The wall clock is installed by the test body but removed here, so it is put back even when a
    // failed ASSERT leaves the body early. The body's watches are already gone by then.
    void TearDown() override {
        plat::TestWallClock::uninstall();
        plat::TestClock::uninstall();
        ::unsetenv("TZ");
        ::tzset();
    }
    static constexpr uint64_t kStartMs = 1000000;
};

}  // namespace

TEST_F(ClockState, TimeIsPublishedAtEachNewMinuteAndWhenTheClockIsSetDateAtEachNewDay) {
    // The third number is the day of the week and the fourth the day of the month: Wednesday 6
    // January 2027, 23:58:30, which is 90 seconds before midnight.
    plat::TestWallClock::install(SYSTEMTIME{2027, 1, 3, 6, 23, 58, 30, 0});
    NoticeLog time, date;
    plat::RegistryWatch timeWatch, dateWatch;
    ASSERT_EQ(timeWatch.start(HKEY_LOCAL_MACHINE, u"System\\State\\DateTime", u"Time", nullptr, 1, time.sink()), S_OK);
    ASSERT_TRUE(time.waitFor(1)) << "the values are current as soon as someone watches them";
    // Started after the first time notice, and with the path in another case. It must not report 6
    // January, the date already current; its first notice is the change to the 7th.
    ASSERT_EQ(dateWatch.start(HKEY_LOCAL_MACHINE, u"system\\state\\datetime", u"Date", nullptr, 2, date.sink()), S_OK);

    // A notice for this step would appear as an extra entry in the list of times compared at the
    // end.
    plat::TestClock::advance(29 * 1000);  // 23:58:59: the same minute, nothing new
    plat::TestClock::advance(1000);       // 23:59:00
    ASSERT_TRUE(time.waitFor(2));
    // Midnight is both a new minute and a new day, so the time and the date are each due once.
    // Waiting for them before the next step keeps the notices in a known order.
    plat::TestClock::advance(60 * 1000);  // 00:00:00 the next day
    ASSERT_TRUE(time.waitFor(3));
    ASSERT_TRUE(date.waitFor(1));
    // Setting the clock publishes the time at once, seconds included, without waiting for a full
    // minute. The day is still the 7th, so no second date notice is expected.
    plat::TestWallClock::install(SYSTEMTIME{2027, 1, 4, 7, 8, 15, 10, 0});  // the clock is set
    ASSERT_TRUE(time.waitFor(4));

    const std::vector<std::optional<std::vector<BYTE>>> expectedTimes = {
        localTimeBytes({2027, 1, 3, 6, 23, 58, 30, 0}), localTimeBytes({2027, 1, 3, 6, 23, 59, 0, 0}),
        localTimeBytes({2027, 1, 4, 7, 0, 0, 0, 0}), localTimeBytes({2027, 1, 4, 7, 8, 15, 10, 0})};
    EXPECT_EQ(time.notices(), expectedTimes);
    // The date is published as midnight at the start of the day, with the time fields zero.
    const std::vector<std::optional<std::vector<BYTE>>> expectedDates = {localTimeBytes({2027, 1, 4, 7, 0, 0, 0, 0})};
    EXPECT_EQ(date.notices(), expectedDates);
}
