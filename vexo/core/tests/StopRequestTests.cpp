/*
 * Tests the handshake in which a requester raises a flag, the worker sets it back to 0 as its
 * answer, and the requester waits for that while still serving messages sent to its windows.
 */
#include "MessagePump.h"
#include "MessageWindow.h"
#include "StopRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(RequestStopAndWait, ReturnsOnceTheWorkerClearsTheFlag) {
    std::atomic<LONG> stop{0};
    std::atomic<bool> sawRequest{false};
    std::thread worker([&] {
        while (stop.load() == 0) std::this_thread::yield();
        sawRequest.store(true);
        stop.store(0);
    });
    EXPECT_TRUE(RequestStopAndWait(stop));
    EXPECT_TRUE(sawRequest.load());
    worker.join();
}

TEST(RequestStopAndWait, GivesUpOnAWorkerThatNeverAnswers) {
    volatile LONG stop = 0;
    EXPECT_FALSE(RequestStopAndWait(&stop, 100));
    // The request stays raised after the time-out, so a worker that is merely late can still see
    // it.
    EXPECT_EQ(stop, 1);
}

TEST(RequestStopAndWait, HandlesMessagesTheWorkerSendsBeforeItStops) {
    std::atomic<LONG> stop{0};
    bool answered = false;
    MessageWindow window([&](UINT message, WPARAM, LPARAM) { answered = message == WM_USER + 7; });
    std::thread worker([&] {
        while (stop.load() == 0) std::this_thread::yield();
        // A worker that reports to the window thread on its way out.
        SendMessage(window.hwnd(), WM_USER + 7, 0, 0);
        // SendMessage to another thread's window blocks until that thread handles it, so without
        // message handling in the wait this line is never reached.
        stop.store(0);
    });
    EXPECT_TRUE(RequestStopAndWait(stop));
    EXPECT_TRUE(answered);
    DispatchPendingMessages();  // lets a worker still sending go, should the wait have failed
    worker.join();
}

}  // namespace
