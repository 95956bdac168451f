// Posting, sending across threads, retrieving with filters, and waiting on handles and the queue together.
#include "GuiTestSupport.h"

#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"
#include "plat/Menu.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace guitest;

namespace {

// Limit for waits that should end at once. It is long enough for a slow machine, and its full
// length is spent only when something fails to arrive.
constexpr DWORD kGenerousMs = 10000;

TEST(PostMessage, PostedMessagesKeepTheirOrder) {
    Script script;
    HWND a = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    HWND b = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    for (int i = 0; i < 200; ++i) {
        // The destinations take turns: 0 goes to the thread, 1 to window a, 2 to window b, 3 to
        // the thread again. Reading them back as 0 to 199 proves one common order, not merely an
        // order within each destination.
        if (i % 3 == 0) ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, i, 0));
        else ASSERT_TRUE(PostMessage(i % 3 == 1 ? a : b, WM_APP, i, 0));
    }
    MSG msg;
    for (int i = 0; i < 200; ++i) {
        // The filter takes WM_APP alone, so other messages caused by making the windows cannot
        // disturb the count.
        ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(msg.hwnd, i % 3 == 0 ? nullptr : (i % 3 == 1 ? a : b));
    }
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(PostMessage, AFullQueueRefusesMore) {
    // The thread posts to itself and takes nothing meanwhile, so the queue fills up to its limit.
    // The count of 10000 also needs the queue to hold no posted messages at the start.
    const DWORD self = GetCurrentThreadId();
    size_t accepted = 0;
    while (PostThreadMessage(self, WM_APP, 0, 0)) ++accepted;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ(accepted, 10000u);
    // Emptying the queue must make room again: the refusal is for the moment and not a lasting
    // state of the thread.
    pumpPending();
    EXPECT_TRUE(PostThreadMessage(self, WM_APP, 0, 0));
    pumpPending();
}

TEST(PostMessage, MessagesThatCarryPointersCannotBeQueued) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    // A posted message is handled after PostMessage has returned, when the data its pointers refer
    // to may be gone. The last error is reset for each message so that an earlier failure cannot
    // stand in for this one.
    for (UINT message : {WM_SETTEXT, WM_GETTEXT, WM_COPYDATA, WM_WINDOWPOSCHANGED}) {
        SetLastError(0);
        EXPECT_FALSE(PostMessage(hwnd, message, 0, 0)) << message;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY)) << message;
    }
    DestroyWindow(hwnd);
}

TEST(PostThreadMessage, NeedsAThreadWithAQueue) {
    EXPECT_FALSE(PostThreadMessage(0xFFFFFF0, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    DWORD loopThread;
    {
        LoopThread loop([] {});
        loopThread = loop.threadId();
        // Accepted while the thread runs, which shows that the id itself is good. The same id is
        // refused after the scope has ended the thread.
        EXPECT_TRUE(PostThreadMessage(loopThread, WM_APP, 9, 0));
    }
    EXPECT_FALSE(PostThreadMessage(loopThread, WM_APP, 0, 0)) << "the thread has ended";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(GetMessage, ReturnsZeroOnQuitAfterWhatWasPostedBefore) {
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 1, 0);
    // Posted between two ordinary messages on purpose: the quit must come last although it was
    // requested before the second of them.
    PostQuitMessage(17);
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 2, 0);
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 2u) << "WM_QUIT waits for the posted messages";
    // Taking the quit here also removes it, so it does not end a message loop of a later test on
    // this thread.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 17u);
}

TEST(PeekMessage, FiltersByWindowTreeRangeAndRemoval) {
    Script script;
    HWND a = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    HWND aChild = makeWindow(&script, WS_CHILD, 0, 0, 5, 5, a, 1);
    HWND b = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    // The value -1 in place of a window asks for messages posted to the thread itself, those with
    // a null hwnd.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    struct Case {
        const char* name;
        HWND filter;
        UINT min, max;
        std::vector<WPARAM> taken;  // wParam of what the filter takes, in order
    };
    // A minimum and maximum of 0 mean no range. Message 2 goes to the child of a, so the filter on
    // a takes 1 and 2. With the range WM_APP + 1 to WM_APP + 1 added, just 2 is left.
    const Case cases[] = {
        {"all", nullptr, 0, 0, {1, 2, 3, 4, 5}},
        {"window and its children", a, 0, 0, {1, 2}},
        {"other window", b, 0, 0, {3, 5}},
        {"thread messages only", threadOnly, 0, 0, {4}},
        {"range", nullptr, WM_APP + 1, WM_APP + 2, {2, 3}},
        {"window and range", a, WM_APP + 1, WM_APP + 1, {2}},
    };
    for (const Case& c : cases) {
        // A narrow filter leaves messages behind: after the case for window a, 3, 4 and 5 are
        // still queued. They would be taken again in the next case without this pump.
        pumpPending();
        PostMessage(a, WM_APP, 1, 0);
        PostMessage(aChild, WM_APP + 1, 2, 0);
        PostMessage(b, WM_APP + 2, 3, 0);
        PostThreadMessage(GetCurrentThreadId(), WM_APP + 3, 4, 0);
        PostMessage(b, WM_APP + 4, 5, 0);
        MSG msg;
        // A look with PM_NOREMOVE must leave the message in place; otherwise the first entry would
        // be absent from the list collected next.
        ASSERT_TRUE(PeekMessage(&msg, c.filter, c.min, c.max, PM_NOREMOVE) || c.taken.empty()) << c.name;
        std::vector<WPARAM> taken;
        while (PeekMessage(&msg, c.filter, c.min, c.max, PM_REMOVE)) taken.push_back(msg.wParam);
        EXPECT_EQ(taken, c.taken) << c.name;
    }
    pumpPending();
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(SendMessage, AcrossThreadsRunsOnTheWindowsThreadAndReturnsItsResult) {
    Script script;
    // Atomic because the window's thread writes it and the test's thread reads it.
    std::atomic<DWORD> handledOn{0};
    script.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        handledOn = GetCurrentThreadId();
        return static_cast<LRESULT>(w * 1000 + l);
    };
    HWND hwnd = nullptr;
    LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10); });
    // 7 * 1000 + 42 = 7042, so both parameters and the result crossed the threads unchanged. The
    // variant with a time limit returns success or failure and passes the procedure's answer
    // through its last argument.
    EXPECT_EQ(SendMessage(hwnd, WM_APP, 7, 42), 7042);
    EXPECT_EQ(handledOn.load(), loop.threadId());
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeout(hwnd, WM_APP, 1, 2, SMTO_NORMAL, kGenerousMs, &result), 1);
    EXPECT_EQ(result, 1002u);
}

TEST(SendMessage, SentMessagesAreHandledBeforePostedOnes) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    // Posted before the send starts, so age alone would favour this message.
    PostMessage(hwnd, WM_APP, 0, 0);
    std::thread sender([&] { SendMessage(hwnd, WM_APP + 1, 0, 0); });
    // Wait until the sent message is queued, without handling it.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kGenerousMs, QS_SENDMESSAGE), WAIT_OBJECT_0);
    MSG msg;
    // The call returns the posted message, but runs the sent one inside itself first. The join
    // must come after it: the sender is blocked until this thread has looked at its queue.
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(script.of(WM_APP + 1).size(), 1u) << "the sent message ran while the posted one was fetched";
    sender.join();
    DestroyWindow(hwnd);
}

TEST(SendMessage, TheWaitingSenderHandlesWhatIsSentToIt) {
    Script mainScript, workerScript;
    mainScript.onMessage = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) return static_cast<LRESULT>(w + 1);
        return std::nullopt;
    };
    HWND mainWindow = makeWindow(&mainScript, WS_POPUP, 0, 0, 10, 10);
    workerScript.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) return SendMessage(mainWindow, WM_APP, w * 10, 0) * 10;  // back to the blocked sender
        return std::nullopt;
    };
    HWND workerWindow = nullptr;
    LoopThread loop([&] { workerWindow = makeWindow(&workerScript, WS_POPUP, 0, 0, 10, 10); });
    // The worker receives 4 and sends 40 to the main window, which answers 41; the worker returns
    // 41 * 10 = 410. The main thread is blocked in this very call meanwhile, so both threads would
    // hang if a waiting sender did not handle what is sent to it.
    EXPECT_EQ(SendMessage(workerWindow, WM_APP, 4, 0), 410);
    DestroyWindow(mainWindow);
}

TEST(SendMessage, FailsInsteadOfHangingWhenTheTargetThreadEnds) {
    Script script;
    std::promise<HWND> created;
    auto createdFuture = created.get_future();
    std::thread target([&] {
        created.set_value(makeWindow(&script, WS_POPUP, 0, 0, 10, 10));
        // Ends as soon as a message is sent to it, without handling it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kGenerousMs, QS_SENDMESSAGE);
    });
    ASSERT_TRUE(testsupport::ready(createdFuture)) << "the window was never made";
    const HWND hwnd = createdFuture.get();
    // The last error belongs to the thread, so it is read in the same lambda as the send and
    // returned together with the result.
    auto sent = std::async(std::launch::async, [&] {
        const LRESULT r = SendMessage(hwnd, WM_APP, 0, 0);
        return std::make_pair(r, GetLastError());
    });
    ASSERT_TRUE(ready(sent));
    const auto [result, error] = sent.get();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    target.join();
    EXPECT_FALSE(IsWindow(hwnd)) << "the windows of an ended thread are gone";
    EXPECT_TRUE(script.of(WM_APP).empty());
}

TEST(SendMessage, FailsWhenTheWindowIsDestroyedBeforeHandlingIt) {
    Script script;
    std::promise<HWND> created;
    auto createdFuture = created.get_future();
    std::promise<void> finish;
    // The thread waits for finish after destroying its window. It is thus still alive when the
    // send fails, and the failure comes from the window's end and not from the thread's.
    std::thread target([&, done = finish.get_future()] {
        HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
        created.set_value(hwnd);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kGenerousMs, QS_SENDMESSAGE);
        DestroyWindow(hwnd);
        done.wait();
    });
    ASSERT_TRUE(testsupport::ready(createdFuture)) << "the window was never made";
    const HWND hwnd = createdFuture.get();
    SetLastError(0);
    EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(script.of(WM_APP).empty());
    finish.set_value();
    target.join();
}

TEST(SendMessageTimeout, GivesUpOnABusyThreadAndWithdrawsTheMessage) {
    Script script;
    std::promise<HWND> created;
    auto createdFuture = created.get_future();
    std::promise<void> goOn;
    std::thread target([&, go = goOn.get_future()] {
        created.set_value(makeWindow(&script, WS_POPUP, 0, 0, 10, 10));
        go.wait();  // busy: not looking at its queue
        pumpPending();
    });
    ASSERT_TRUE(testsupport::ready(createdFuture)) << "the window was never made";
    const HWND hwnd = createdFuture.get();
    DWORD_PTR result = 99;
    // The call fails after 50 ms, and result must keep its 99: a send that timed out has no answer
    // to store.
    EXPECT_EQ(SendMessageTimeout(hwnd, WM_APP, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 99u);
    // Lets the thread look at its queue after all. A message left behind by the timed-out send
    // would now be handled and recorded in script.
    goOn.set_value();
    target.join();
    EXPECT_TRUE(script.of(WM_APP).empty()) << "a message nobody waits for any more is not delivered late";
}

TEST(SendMessageHolding, KeepsTheDataAliveUntilTheWindowIsDoneEvenAfterTheSenderGaveUp) {
    // Made anew for each try, because its promises can be set once. The unique_ptr keeps its
    // address stable while the vector grows, since the handler works through the raw address in
    // wParam.
    struct Attempt {
        std::promise<void> handlerStarted, senderGaveUp;
        std::future<void> started = handlerStarted.get_future();
        std::shared_future<void> gaveUp = senderGaveUp.get_future().share();
        std::string seenInHandler;
    };
    Script script;
    script.onMessage = [](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        auto& attempt = *reinterpret_cast<Attempt*>(w);
        attempt.handlerStarted.set_value();
        attempt.gaveUp.wait();  // the sender's wait is over by now
        attempt.seenInHandler = *reinterpret_cast<const std::string*>(l);
        return 1;
    };
    HWND hwnd = nullptr;
    LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10); });
    // The sender must give up while the handler runs. A window thread that was slow to look at its queue finds
    // the message withdrawn unseen, and its data already let go: then the send is tried again with more time.
    std::vector<std::unique_ptr<Attempt>> attempts;
    // Observes the string without keeping it alive: the watch expires when the last owner lets go.
    std::weak_ptr<std::string> watch;
    // Starts because an empty watch counts as expired, and stops once a try leaves the data alive,
    // which means the handler has it. The time limits are 50, 200, 800, 3200 and 12800 ms, five
    // tries at most.
    for (UINT timeoutMs = 50; watch.expired() && timeoutMs <= 12800; timeoutMs *= 4) {
        attempts.push_back(std::make_unique<Attempt>());
        auto data = std::make_shared<std::string>("copied data");
        watch = data;
        const auto attempt = reinterpret_cast<WPARAM>(attempts.back().get());
        const LPARAM l = reinterpret_cast<LPARAM>(data.get());
        LRESULT result = 0;
        // The raw address is taken before the pointer is moved. After the move the test owns
        // nothing, so the string lives as long as the send keeps it.
        EXPECT_FALSE(plat::sendMessageHolding(hwnd, WM_APP, attempt, l, SMTO_NORMAL, timeoutMs, std::move(data), result));
    }
    Attempt& last = *attempts.back();
    EXPECT_FALSE(watch.expired()) << "the window procedure still works with it";
    EXPECT_TRUE(ready(last.started));
    // Released after the check that the data is still alive. The handler copies the string when
    // this lets it go on, so the copy is made well after the sender returned.
    for (auto& attempt : attempts) attempt->senderGaveUp.set_value();
    // The window's thread must have ended before seenInHandler is read, and before the data can be
    // expected to be gone.
    loop.stop();
    EXPECT_EQ(last.seenInHandler, "copied data");
    EXPECT_TRUE(watch.expired());
}

// The mark that an answer was given: set once, on the window's thread, when the answer is given (the procedure's
// return or its ReplyMessage) and so before the sender returns; a sender that gave up earlier hears nothing later.
TEST(SendMessageHolding, TellsOfTheAnswerOnTheWindowsThreadAsItIsGiven) {
    // Three moments for the answer: at the procedure's return, at ReplyMessage while the procedure
    // is still running, and after the time limit, when there is no one left to hear it.
    enum class Answer { Returned, Replied, AfterTheSenderGaveUp };
    for (const Answer answer : {Answer::Returned, Answer::Replied, Answer::AfterTheSenderGaveUp}) {
        SCOPED_TRACE(static_cast<int>(answer));
        std::atomic<int> marks{0};
        std::atomic<DWORD> markedOn{0};
        // Stays -1 unless the handler has replied, so a handler that did not run cannot be
        // mistaken for a reply without a mark.
        std::atomic<int> marksAtReply{-1};
        std::mutex lock;
        std::condition_variable gaveUpAgain;
        WPARAM attemptsGivenUp = 0;  // under lock
        std::atomic<bool> handled{false};
        Script script;
        script.onMessage = [&](HWND, UINT m, WPARAM attempt, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_APP) return std::nullopt;
            if (answer == Answer::Replied) {
                // The mark must be set by the time ReplyMessage returns, not when the procedure
                // ends. The 6 returned later changes neither the result nor the number of marks.
                ReplyMessage(5);
                marksAtReply = marks.load();
            }
            if (answer == Answer::AfterTheSenderGaveUp) {
                std::unique_lock<std::mutex> g(lock);
                // Attempt n waits until more than n sends have been given up: attempt 0 until the
                // count is 1, attempt 1 until it is 2. The condition is checked under the lock, so
                // a notification sent before the wait begins is not lost.
                gaveUpAgain.wait(g, [&] { return attemptsGivenUp > attempt; });
            }
            // Set after the wait, so the test may already have started one more send when it
            // appears. The handler of that send waits for its own number in the same way.
            handled = true;
            return 6;
        };
        HWND hwnd = nullptr;
        LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10); });
        const auto mark = [&] {
            ++marks;
            markedOn = GetCurrentThreadId();
        };
        LRESULT result = 0;
        if (answer == Answer::AfterTheSenderGaveUp) {
            // A window thread slow to look at its queue finds the message withdrawn unseen: then try with more time.
            for (UINT timeoutMs = 50, attempt = 0; !handled && timeoutMs <= 12800; timeoutMs *= 4, ++attempt) {
                EXPECT_FALSE(plat::sendMessageHolding(hwnd, WM_APP, attempt, 0, SMTO_NORMAL, timeoutMs, nullptr, result, mark));
                std::lock_guard<std::mutex> g(lock);
                ++attemptsGivenUp;
                gaveUpAgain.notify_all();
            }
            // Ends the window's thread first, so that a late answer has had its chance to set the
            // mark before the marks are counted.
            loop.stop();
            EXPECT_TRUE(handled) << "the procedure never ran";
            EXPECT_EQ(marks, 0) << "a sender that gave up was told of a later answer";
            continue;
        }
        ASSERT_TRUE(plat::sendMessageHolding(hwnd, WM_APP, 0, 0, SMTO_NORMAL, kGenerousMs, nullptr, result, mark));
        EXPECT_EQ(marks, 1) << "the sender returned before the mark";
        EXPECT_EQ(markedOn, loop.threadId());
        EXPECT_EQ(result, answer == Answer::Replied ? 5 : 6);
        loop.stop();
        // Counted again once the procedure has finished, because in the Replied case its return
        // follows the reply and must not add a second mark.
        EXPECT_EQ(marks, 1);
        if (answer == Answer::Replied) EXPECT_EQ(marksAtReply, 1);
    }
}

TEST(ReplyMessage, LetsTheSenderGoOnWhileTheHandlerContinues) {
    Script script;
    std::promise<void> senderReturned;
    auto senderReturnedFuture = senderReturned.get_future().share();
    std::atomic<bool> wasInSend{false};
    std::atomic<bool> handlerFinishedAfterSender{false};
    script.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        wasInSend = InSendMessage() != FALSE;
        ReplyMessage(5);
        // The promise is set after SendMessage has returned, so this wait succeeds only if the
        // reply released the sender. If it did not, the limit of ten seconds turns a deadlock into
        // a failed check.
        handlerFinishedAfterSender = senderReturnedFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return 6;
    };
    HWND hwnd = nullptr;
    LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10); });
    // The sender gets the 5 of the reply; the 6 that the handler returns afterwards has no
    // receiver.
    EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 5);
    senderReturned.set_value();
    loop.stop();
    EXPECT_TRUE(wasInSend);
    EXPECT_TRUE(handlerFinishedAfterSender);
    EXPECT_FALSE(InSendMessage());
}

// Many round trips between two threads, so that messages land at every moment of the other thread's wait: the
// moment it goes to sleep included. A lost wake leaves a round unanswered.
TEST(CrossThreadWakes, EveryPostSendAndTimerReachesAThreadWhateverItIsDoing) {
    enum class Kind { Post, Send, Timer, LaterTimer };
    struct Case {
        const char* name;
        Kind kind;
        int rounds;
    };
    // Timer rounds have to wait for their interval and are therefore few; posts and sends can be
    // repeated by the thousand to hit many different moments.
    const Case cases[] = {
        {"posted, answered by a post", Kind::Post, 3000},
        {"sent, answered by the reply", Kind::Send, 3000},
        {"a timer set from another thread", Kind::Timer, 20},
        {"a later timer set while the thread sleeps towards an earlier one", Kind::LaterTimer, 20},
    };
    // Keeps the ids of the second timers apart from those of the first, which run from 1 to 20:
    // round 0 uses 1 and 100001.
    constexpr WPARAM kLaterId = 100000;
    const DWORD self = GetCurrentThreadId();
    // A post reaches only a thread that has a queue: this one's is made now, as a message loop's first look would.
    MSG first;
    PeekMessage(&first, nullptr, 0, 0, PM_NOREMOVE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.onMessage = [&](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_APP && m != WM_TIMER) return std::nullopt;
            // A timer repeats until it is killed. Left running, it would post more answers, and a
            // later round would take one of them for its own.
            if (m == WM_TIMER) KillTimer(hwnd, w);
            PostThreadMessage(self, WM_APP, w, 0);
            return static_cast<LRESULT>(w);
        };
        // The answer to a round: a post from the other thread, waited for as a message loop would.
        auto answered = [&](WPARAM w) {
            MSG msg;
            while (!PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE))
                if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kGenerousMs, QS_POSTMESSAGE) != WAIT_OBJECT_0)
                    return false;
            return msg.wParam == w;
        };
        HWND hwnd = nullptr;
        LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10); });
        for (int round = 0; round < c.rounds; ++round) {
            const auto w = static_cast<WPARAM>(round + 1);
            if (c.kind == Kind::Post) ASSERT_TRUE(PostMessage(hwnd, WM_APP, w, 0));
            if (c.kind == Kind::Timer || c.kind == Kind::LaterTimer)
                ASSERT_NE(SetTimer(hwnd, w, USER_TIMER_MINIMUM, nullptr), 0u);
            // Set right after the shorter timer, when the thread may already sleep towards that
            // one. It must neither delay the first nor be forgotten after it, so the two answers
            // are expected in the order of their intervals.
            if (c.kind == Kind::LaterTimer) ASSERT_NE(SetTimer(hwnd, w + kLaterId, 3 * USER_TIMER_MINIMUM, nullptr), 0u);
            if (c.kind == Kind::Send) {
                DWORD_PTR result = 0;
                ASSERT_EQ(SendMessageTimeout(hwnd, WM_APP, w, 0, SMTO_NORMAL, kGenerousMs, &result), 1) << round;
                ASSERT_EQ(result, w);
            }
            // Needed for a send too: the handler posts its number as well as returning it, and a
            // post not taken here would be read as the next round's answer.
            ASSERT_TRUE(answered(w)) << "round " << round;
            if (c.kind == Kind::LaterTimer) ASSERT_TRUE(answered(w + kLaterId)) << "round " << round;
        }
        loop.stop();
    }
}

TEST(MsgWaitForMultipleObjects, WakesForHandlesInputAndTimeOut) {
    auto [signal, handle] = Signal::make();
    pumpPending();  // whatever earlier tests left counts as seen
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

    PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0);
    // The result one past the last handle means input in the queue; with one handle that is
    // WAIT_OBJECT_0 + 1, while WAIT_OBJECT_0 stands for the handle itself.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, kGenerousMs, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    // Nothing new since the last look: the message still waiting does not wake the next call...
    MSG msg;
    // The filter matches nothing that is queued, so the WM_APP message stays. The look still marks
    // the queue's contents as seen, which is what the next wait depends on.
    PeekMessage(&msg, nullptr, WM_APP + 5, WM_APP + 5, PM_NOREMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 0, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    // ...unless the caller asks about input that is there at all.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &handle, 0, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
    pumpPending();

    std::thread setter([s = signal] { s->set(); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, kGenerousMs, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(handle);
}

TEST(MsgWaitForMultipleObjects, HandlesSentMessagesWhileWaitingForOtherThings) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    script.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) return 77;
        return std::nullopt;
    };
    auto [signal, handle] = Signal::make();
    std::thread worker([&, s = signal] {
        // Only returns if the waiting thread handles the message inside its wait.
        EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 77);
        s->set();
    });
    // The mask names posted messages only, so a sent one is handled without ending the wait. The
    // wait ends on the handle, which the worker sets after its send has been answered.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, kGenerousMs, QS_POSTMESSAGE), WAIT_OBJECT_0);
    worker.join();
    CloseHandle(handle);
    DestroyWindow(hwnd);
}

// A message that hands its receiver a menu, a DC, a font or a control reaches the procedure only when the handle
// names one (or is null where null means "none"), whether it was sent or posted and dispatched.
TEST(DispatchMessage, AHandleThatNamesNothingOfItsKindNeverReachesTheProcedure) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    HWND control = makeWindow(&script, WS_CHILD, 0, 0, 5, 5, hwnd, 7);
    const auto menu = reinterpret_cast<WPARAM>(CreatePopupMenu());
    // A handle that did name a menu until it was destroyed, to be refused just like one that never
    // named anything.
    HMENU gone = CreatePopupMenu();
    DestroyMenu(gone);
    const auto dc = reinterpret_cast<WPARAM>(CreateCompatibleDC(nullptr));
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FONT));
    const auto window = reinterpret_cast<LPARAM>(control);
    constexpr UINT_PTR kBogus = 0x4141414141;
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool reaches;
    };
    // The kind matters as well as the existence: a DC is refused where a menu or a font is due.
    // Null passes for WM_SETFONT and the scroll messages but not for WM_ERASEBKGND. Some
    // parameters hold a handle only in certain forms: WM_PARENTNOTIFY checks lParam for WM_CREATE
    // but not for WM_LBUTTONDOWN, where it is a position, and WM_NEXTDLGCTL checks wParam when
    // lParam is TRUE. WM_COMMAND and WM_USER pass through unchecked.
    const Case cases[] = {
        {WM_INITMENUPOPUP, 0, 0, false},
        {WM_INITMENUPOPUP, kBogus, 0, false},
        {WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(gone), 0, false},
        {WM_INITMENUPOPUP, dc, 0, false},
        {WM_INITMENUPOPUP, menu, 0, true},
        {WM_MENUSELECT, 0xFFFF0000, 0, true},
        {WM_MENUSELECT, 0, kBogus, false},
        {WM_ERASEBKGND, 0, 0, false},
        {WM_ERASEBKGND, menu, 0, false},
        {WM_ERASEBKGND, dc, 0, true},
        {WM_CTLCOLORSTATIC, dc, 0, false},
        {WM_CTLCOLOREDIT, dc, kBogus, false},
        {WM_CTLCOLORBTN, kBogus, window, false},
        {WM_CTLCOLORDLG, dc, window, true},
        {WM_SETFONT, kBogus, 0, false},
        {WM_SETFONT, dc, 0, false},
        {WM_SETFONT, 0, 0, true},
        {WM_SETFONT, font, 0, true},
        {WM_VSCROLL, 0, window, true},
        {WM_VSCROLL, 0, kBogus, false},
        {WM_HSCROLL, 0, 0, true},
        {WM_CONTEXTMENU, 0, 0, false},
        {WM_CONTEXTMENU, static_cast<WPARAM>(window), 0, true},
        {WM_PARENTNOTIFY, WM_CREATE, kBogus, false},
        {WM_PARENTNOTIFY, WM_LBUTTONDOWN, kBogus, true},
        {WM_NEXTDLGCTL, kBogus, TRUE, false},
        {WM_NEXTDLGCTL, 1, FALSE, true},
        {WM_CTLCOLORMSGBOX, kBogus, window, false},
        {WM_CTLCOLORLISTBOX, dc, kBogus, false},
        {WM_CTLCOLORSCROLLBAR, kBogus, window, false},
        {WM_CTLCOLORSCROLLBAR, dc, window, true},
        {WM_VKEYTOITEM, 0, kBogus, false},
        {WM_VKEYTOITEM, 0, window, true},
        {WM_CHARTOITEM, 0, kBogus, false},
        {WM_COMMAND, 0, kBogus, true},
        {WM_USER, kBogus, kBogus, true},
    };
    for (const Case& c : cases) {
        for (bool posted : {false, true}) {
            script.clear();
            if (posted) {
                // The post must be accepted even when the handle is bad; the message is held back
                // later, when it is dispatched.
                ASSERT_TRUE(PostMessage(hwnd, c.message, c.wParam, c.lParam));
                pumpPending();
            } else {
                SendMessage(hwnd, c.message, c.wParam, c.lParam);
            }
            EXPECT_EQ(script.of(c.message).size(), c.reaches ? 1u : 0u)
                << std::hex << c.message << " " << c.wParam << " " << c.lParam << (posted ? " posted" : " sent");
        }
    }
    // The font is a stock object and is not deleted here; the control goes with its parent window.
    DeleteDC(reinterpret_cast<HDC>(dc));
    DestroyMenu(reinterpret_cast<HMENU>(menu));
    DestroyWindow(hwnd);
}

TEST(RegisterWindowMessage, SameTextSameNumberInTheSharedRange) {
    testsupport::TempDeviceRoot root;
    const UINT first = RegisterWindowMessage(u"SH_UIMETRIC_CHANGE");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    // The text is compared without regard to case, so the lower-case spelling yields the number
    // already given out.
    EXPECT_EQ(RegisterWindowMessage(u"sh_uimetric_change"), first);
    // A line break inside the text must not hinder the registration, and the text still gets a
    // number of its own in the same range.
    const UINT other = RegisterWindowMessage(u"VexoOtherMessage\nwith a line break");
    EXPECT_NE(other, first);
    EXPECT_GE(other, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
