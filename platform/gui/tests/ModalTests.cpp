// Modal loops on any thread, and message boxes answered by the scripted responder.
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace guitest;
using plat::MessageBoxCall;
using plat::MessageBoxResponder;

namespace {

// The tests run a modal loop or a message box and check what it returns, what it does to its owner
// window and where the activation goes. A loop blocks its caller, so whatever ends it is arranged
// beforehand: a posted message, another thread, a scripted window procedure or the responder's
// answers. The fixture supplies a visible owner window whose script records its messages. The
// responder is reached through static calls, so its answers and its record would outlive a test;
// the fixture resets both before and after each one.
class ModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxResponder::uninstall();
        MessageBoxResponder::clearCalls();
        owner = makeWindow(&ownerScript, WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0, u"Owner");
    }
    // The owner goes first, while ownerScript still exists and the responder is still in place;
    // the pump then handles what the destruction left in the queue.
    void TearDown() override {
        DestroyWindow(owner);
        pumpPending();
        MessageBoxResponder::uninstall();
        MessageBoxResponder::clearCalls();
    }
    // A member rather than a local, because the window works with this script until TearDown
    // destroys it.
    Script ownerScript;
    HWND owner = nullptr;
};

// WM_APP waits in the queue until the loop dispatches it, so the hook looks at the owner from
// inside the loop. It then ends the loop with 42, which runModalLoop hands back.
TEST_F(ModalTest, TheLoopDisablesTheOwnerUntilItEndsWithItsResult) {
    Script dialogScript;
    HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner);
    // Starts as true so that the check below fails if the hook never ran.
    std::atomic<bool> ownerEnabledInside{true};
    dialogScript.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) {
            ownerEnabledInside = IsWindowEnabled(owner) != FALSE;
            plat::endModalLoop(h, 42);
            return 0;
        }
        return std::nullopt;
    };
    PostMessage(dialog, WM_APP, 0, 0);
    EXPECT_EQ(plat::runModalLoop(dialog), 42);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // One WM_ENABLE for disabling and one for enabling again; a longer sequence would mean that
    // the owner was switched more often than needed.
    EXPECT_EQ(ownerScript.sequence({WM_ENABLE}), (std::vector<UINT>{WM_ENABLE, WM_ENABLE}));
    // The dialog was created without WS_VISIBLE, and the test never shows it itself.
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the loop showed its window";
    EXPECT_EQ(GetActiveWindow(), owner) << "the owner gets the activation back";
    EXPECT_FALSE(plat::isModalLoopRunning(dialog));
    DestroyWindow(dialog);
}

// A dialog that hides itself as it ends (EndDialog does) while a shown tip window of no size floats on top: the
// activation goes back to the dialog's owner, never to the tip, whose empty title the title bar would show.
TEST_F(ModalTest, AWindowThatHidesAsItsLoopEndsGivesTheActivationToItsOwner) {
    Script tipScript, dialogScript;
    // Visible, topmost and owned by the same window, which makes the tip a rival for the
    // activation once the dialog hides.
    HWND tip =
        makeWindow(&tipScript, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, owner, 0, u"", WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner, 0, u"Dialog");
    dialogScript.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        // The end is requested first and the window hides while its handler is still running, so
        // the dialog is already hidden when runModalLoop returns.
        plat::endModalLoop(h, 7);
        ShowWindow(h, SW_HIDE);
        return 0;
    };
    // Fixes the starting point, whichever of the windows created above took the activation.
    SetActiveWindow(owner);
    PostMessage(dialog, WM_APP, 0, 0);
    EXPECT_EQ(plat::runModalLoop(dialog), 7);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetForegroundWindow(), owner);
    DestroyWindow(dialog);
    DestroyWindow(tip);
}

// The loop's window is a child here, so the top-level window above it is the fixture's owner,
// which has to stay enabled for the page to get input.
TEST_F(ModalTest, ALoopOnAChildWindowLeavesItsOwnTopLevelWindowEnabled) {
    Script pageScript;
    HWND page = makeWindow(&pageScript, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, owner, 1);
    // Starts as false, the opposite of the expected value, so that a hook that never ran fails the
    // test.
    std::atomic<bool> enabledInside{false};
    pageScript.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        enabledInside = IsWindowEnabled(owner) != FALSE;
        plat::endModalLoop(h, 1);
        return 0;
    };
    PostMessage(page, WM_APP, 0, 0);
    EXPECT_EQ(plat::runModalLoop(page), 1);
    EXPECT_TRUE(enabledInside) << "disabling it would cut the loop's own window off from input";
    DestroyWindow(page);
}

// Both endings give -1, since nobody called endModalLoop with a result. The first takes the window
// away; the second is a quit request meant for the whole thread.
TEST_F(ModalTest, TheLoopEndsWhenItsWindowIsDestroyedAndPassesWmQuitOn) {
    Script dialogScript;
    HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner);
    PostMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(plat::runModalLoop(dialog), -1);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));

    HWND second = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner);
    // The quit is already pending when the loop starts. The loop must return and leave WM_QUIT,
    // with its exit code 3, for the message loop outside it.
    PostQuitMessage(3);
    EXPECT_EQ(plat::runModalLoop(second), -1);
    MSG msg;
    // Taking WM_QUIT out also keeps it from ending the loops of later tests on this thread.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(second);
}

// A sent message is handled inside the thread's wait and is not returned as a queued one. The loop
// therefore has to notice that its window is gone without a posted message to wake it.
TEST_F(ModalTest, TheLoopEndsWhenASendFromAnotherThreadDestroysItsWindow) {
    Script dialogScript;
    HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner);
    // Read here because the same call inside the lambda would name the closer's thread.
    const DWORD loopThread = GetCurrentThreadId();
    std::promise<void> loopEnded;
    std::atomic<bool> rescued{false};
    std::thread closer([&, ended = loopEnded.get_future()] {
        SendMessage(dialog, WM_CLOSE, 0, 0);
        // A loop that missed its window's end would wait for a message that never comes.
        if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            // The flag is set before the wake-up, so a loop that needed rescuing fails the test
            // instead of hanging it.
            rescued = true;
            PostThreadMessage(loopThread, WM_NULL, 0, 0);
        }
    });
    EXPECT_EQ(plat::runModalLoop(dialog), -1);
    // Must come before the join: the closer waits for this signal, and without it would sit out
    // its 10 seconds and report a rescue.
    loopEnded.set_value();
    closer.join();
    EXPECT_FALSE(rescued);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// Disabling the owner stops input, not messages, so the worker's send still arrives while the
// dialog's loop runs. The hook is set before the worker starts and turns 5 into the answer 50.
TEST_F(ModalTest, AWorkerSendGetsItsAnswerWhileTheWindowThreadIsInAModalLoop) {
    Script dialogScript;
    HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, 0, 100, 100, owner);
    ownerScript.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) {
            // The owner's procedure ends the loop of another window; its return value must still
            // reach the worker.
            plat::endModalLoop(dialog, 7);
            return static_cast<LRESULT>(w * 10);
        }
        return std::nullopt;
    };
    auto worker = std::async(std::launch::async, [&] { return SendMessage(owner, WM_APP, 5, 0); });
    EXPECT_EQ(plat::runModalLoop(dialog), 7);
    // The loop may return before the worker has resumed, so wait for it here, before get() could
    // block without limit.
    ASSERT_TRUE(ready(worker));
    EXPECT_EQ(worker.get(), 50);
    DestroyWindow(dialog);
}

// Four boxes in a row: the first two use up the queue in order, IDNO then IDRETRY, and the other
// two fall through to the function, which decides by the text.
TEST_F(ModalTest, TheResponderAnswersFromItsQueueThenItsFunctionAndRecordsEveryBox) {
    MessageBoxResponder::queueAnswers({IDNO, IDRETRY});
    MessageBoxResponder::install([](const MessageBoxCall& call) { return call.text == u"Keep?" ? IDYES : IDCANCEL; });
    EXPECT_EQ(MessageBox(owner, u"Delete the download?", u"Vexo", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox(nullptr, u"Out of memory!", u"", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDRETRY);
    EXPECT_EQ(MessageBox(owner, u"Keep?", nullptr, MB_YESNO | MB_TOPMOST | MB_SETFOREGROUND), IDYES);
    EXPECT_EQ(MessageBox(owner, u"Other", u"Vexo", MB_OKCANCEL), IDCANCEL);

    const auto calls = MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].text, u"Delete the download?");
    EXPECT_EQ(calls[0].caption, u"Vexo");
    EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(calls[0].answer, IDNO);
    EXPECT_FALSE(calls[0].answeredByDefault);
    EXPECT_EQ(calls[1].owner, nullptr);
    // An empty caption is kept as it is; a null one is replaced, as the next check shows.
    EXPECT_EQ(calls[1].caption, u"");
    EXPECT_EQ(calls[2].caption, u"Error") << "no caption: the platform's default";
    EXPECT_EQ(calls[3].answer, IDCANCEL);
    for (auto& call : calls) {
        EXPECT_EQ(call.threadId, GetCurrentThreadId());
        EXPECT_FALSE(IsWindow(call.box)) << "the box is gone once answered";
    }
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// The default-button flag picks a button by its place in the set: in Yes, No, Cancel the second is
// No, so MB_YESNOCANCEL with MB_DEFBUTTON2 gives IDNO.
TEST_F(ModalTest, DefaultButtonsAnswerEachBoxWithItsOwnDefault) {
    MessageBoxResponder::answerWithDefaultButtons();
    struct Case {
        UINT type;
        int expected;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL | MB_ICONSTOP, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON4, IDOK},  // beyond the buttons: the first one
    };
    for (const Case& c : cases) {
        // Cleared for each case so that record 0 belongs to the box just shown.
        MessageBoxResponder::clearCalls();
        EXPECT_EQ(MessageBox(owner, u"text", u"caption", c.type), c.expected) << std::hex << c.type;
        const auto calls = MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].answeredByDefault);
        EXPECT_EQ(calls[0].answer, c.expected);
    }
    // 0 is the value MessageBox returns when it fails.
    EXPECT_EQ(MessageBox(owner, u"text", u"caption", 0x0F), 0) << "no such button set";
}

TEST_F(ModalTest, ABoxOnAWorkerBlocksOnlyThatThreadAndCanBeAnsweredLater) {
    // An answer of 0 is no button, so the box stays up until answer() is called.
    MessageBoxResponder::install([](const MessageBoxCall&) { return 0; });  // leave it open
    auto worker = std::async(std::launch::async, [&] { return MessageBox(owner, u"Hash check failed", u"Vexo", MB_OKCANCEL); });
    ASSERT_TRUE(MessageBoxResponder::waitForCalls(1, 10000));
    const HWND box = MessageBoxResponder::calls()[0].box;
    ASSERT_TRUE(IsWindow(box));
    // The owner's thread goes on handling its messages; the box disables the owner meanwhile.
    ASSERT_TRUE(pumpUntil([&] { return !IsWindowEnabled(owner); }));
    PostMessage(owner, WM_APP, 0, 0);
    pumpPending();
    EXPECT_EQ(ownerScript.of(WM_APP).size(), 1u);
    // A zero timeout only polls: the worker must still be blocked in its box after the owner has
    // handled a message.
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    EXPECT_TRUE(MessageBoxResponder::answer(box, IDCANCEL));
    // Enabling the owner again involves this thread, which owns that window, so it keeps pumping;
    // a plain get() could leave both threads waiting for each other.
    ASSERT_TRUE(pumpUntil([&] { return worker.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(MessageBoxResponder::answer(box, IDOK)) << "no box is open any more";
}

TEST_F(ModalTest, ABoxCanBeAnsweredAsSoonAsItIsRecorded) {
    // The answerer runs once the box is recorded, before its loop starts: a test thread that waits for the
    // record and answers at once is in the same place.
    MessageBoxResponder::install([](const MessageBoxCall& call) {
        // If the answer is refused, closing the box gives IDCANCEL, so the test fails on the
        // result instead of hanging.
        if (!MessageBoxResponder::answer(call.box, IDNO)) PostMessage(call.box, WM_CLOSE, 0, 0);
        // 0 must not undo the answer that was given just above.
        return 0;
    });
    EXPECT_EQ(MessageBox(owner, u"Resume?", u"Vexo", MB_YESNOCANCEL), IDNO);
    EXPECT_FALSE(MessageBoxResponder::calls().at(0).answeredByDefault);
}

TEST_F(ModalTest, AnAnswerGoesToItsOwnBoxsRecordAfterTheRecordWasCleared) {
    MessageBoxResponder::install([](const MessageBoxCall&) { return 0; });  // leave the worker's box open
    // The box has no owner, so it disables no window of this thread, and the test need not pump
    // for it.
    auto worker = std::async(std::launch::async, [&] { return MessageBox(nullptr, u"Worker", u"Vexo", MB_OKCANCEL); });
    ASSERT_TRUE(MessageBoxResponder::waitForCalls(1, 10000));
    const HWND workerBox = MessageBoxResponder::calls()[0].box;
    // The worker's box stays open but loses its record, so the next box becomes record 0.
    MessageBoxResponder::clearCalls();
    // The queue comes before the function, so this box is answered although the function leaves
    // boxes open.
    MessageBoxResponder::queueAnswers({IDNO});
    EXPECT_EQ(MessageBox(owner, u"Here", u"Vexo", MB_YESNO), IDNO);

    // The worker's box has no record left. Its IDCANCEL must not land in record 0, which belongs
    // to the other box and holds IDNO.
    EXPECT_TRUE(MessageBoxResponder::answer(workerBox, IDCANCEL));
    ASSERT_TRUE(ready(worker));
    EXPECT_EQ(worker.get(), IDCANCEL);
    const auto calls = MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Here");
    EXPECT_EQ(calls[0].answer, IDNO);
}

TEST_F(ModalTest, ASenderGetsItsAnswerWhileTheReceiverShowsAMessageBox) {
    MessageBoxResponder::install([](const MessageBoxCall&) { return 0; });
    ownerScript.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_APP) {
            // Runs on the receiving thread, inside the box's own loop; record 0 exists because the
            // sender waited for it.
            MessageBoxResponder::answer(MessageBoxResponder::calls().at(0).box, IDOK);
            return 9;
        }
        return std::nullopt;
    };
    auto sender = std::async(std::launch::async, [&] {
        // Without this wait the send could be handled before there is a box to answer.
        MessageBoxResponder::waitForCalls(1, 10000);
        return SendMessage(owner, WM_APP, 0, 0);
    });
    EXPECT_EQ(MessageBox(owner, u"Download complete", u"Vexo", MB_OK), IDOK);
    ASSERT_TRUE(ready(sender));
    EXPECT_EQ(sender.get(), 9);
}

TEST_F(ModalTest, ClosingABoxCountsAsCancelWhereThereIsOne) {
    MessageBoxResponder::install([](const MessageBoxCall& call) {
        // Posted rather than sent: the function runs before the box's loop starts, and the message
        // waits in the queue for it.
        PostMessage(call.box, WM_CLOSE, 0, 0);
        return 0;
    });
    EXPECT_EQ(MessageBox(owner, u"t", u"c", MB_YESNOCANCEL), IDCANCEL);
    // OK is the single button, so closing the box counts as pressing it.
    EXPECT_EQ(MessageBox(owner, u"t", u"c", MB_OK), IDOK);
    MessageBoxResponder::install([](const MessageBoxCall& call) {
        PostMessage(call.box, WM_COMMAND, IDYES, 0);  // a button press on the box
        return 0;
    });
    EXPECT_EQ(MessageBox(owner, u"t", u"c", MB_YESNO), IDYES);
}

}  // namespace
