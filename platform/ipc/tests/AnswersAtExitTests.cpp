// A receiver that ends right after its window procedure answered still gets the answer to its sender; an end
// that comes before the answer, or that nothing can delay, leaves the sender a failure, never a hang.
#include "IpcTestSupport.h"
#include "WindowServer.h"
#include "Wire.h"

#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace {

using ipctest::ChildProcess;
using ipctest::helperProgram;
using ipctest::socketOf;

HWND endingWindow(ChildProcess& child) {
    auto ready = child.lineStartingWith("ready ");
    if (!ready) return nullptr;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(ready->substr(6), nullptr, 16)));
}

std::vector<std::string> restOfOutput(ChildProcess& child) {
    std::vector<std::string> lines;
    while (auto line = child.readLine(30000)) lines.push_back(*line);
    return lines;
}

struct SendOutcome {
    bool ok = false;
    LRESULT result = 0;
    DWORD error = 0;
};

// The helper holds each answer back until its exit waits for it, so an exit that does not wait always comes first.
TEST(AnswersAtExit, TheSenderHearsWhatTheReceiverDidBeforeItEnded) {
    struct Row {
        const char* how;
        bool killedOnceAnswered;
        bool sent;
        LRESULT result;
        std::vector<std::string> rest;  // what the helper says after its procedure ran
        int exitCode;
    };
    const Row rows[] = {
        {"return", false, true, 42, {"answered", "exit waits"}, 0},
        // No answer exists, so the exit has nothing to wait for.
        {"inside", false, false, 0, {"exiting inside"}, 3},
        // Ends at once, past every clean-up.
        {"exit-process", false, false, 0, {"answered"}, 0},
        {"return", true, false, 0, {}, -SIGKILL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.how) + (row.killedOnceAnswered ? " killed" : ""));
        testsupport::TempDeviceRoot root;
        ChildProcess child(helperProgram(), {"serve-ending", row.how});
        const HWND remote = endingWindow(child);
        ASSERT_TRUE(remote);
        auto sending = std::async(std::launch::async, [remote] {
            char16_t text[] = u"a.zip";
            COPYDATASTRUCT data{16, sizeof text, text};
            SendOutcome outcome;
            outcome.result = SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
            outcome.error = GetLastError();
            outcome.ok = outcome.result != 0;
            return outcome;
        });
        if (row.killedOnceAnswered) {
            ASSERT_EQ(child.readLine(30000), "answered");
            child.kill(SIGKILL);
        }
        EXPECT_EQ(restOfOutput(child), row.rest);
        EXPECT_EQ(child.wait(30000), row.exitCode);
        ASSERT_EQ(sending.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the sender hangs";
        const SendOutcome outcome = sending.get();
        EXPECT_EQ(outcome.ok, row.sent);
        EXPECT_EQ(outcome.result, row.result);
        if (!row.sent) EXPECT_EQ(outcome.error, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
}

// A peer that asked for a long text and reads nothing: the exit waits a while for the answer, then ends without it.
TEST(AnswersAtExit, APeerThatStoppedReadingHoldsTheEndOnlyAWhile) {
    testsupport::TempDeviceRoot root;
    ChildProcess child(helperProgram(), {"serve-ending", "return"});
    const HWND remote = endingWindow(child);
    ASSERT_TRUE(remote);
    plat::ipc::Writer request;
    request.u64(reinterpret_cast<uintptr_t>(remote));
    request.u32(WM_GETTEXT).u64(1u << 20).i64(1).u32(SMTO_NORMAL).u32(INFINITE);
    request.u8(static_cast<uint8_t>(plat::ipc::Marshal::GetText));
    plat::ipc::Socket peer = plat::ipc::connectTo(socketOf(child.pid()));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(plat::ipc::writeFrame(peer.fd(), plat::ipc::Op::Send, request.bytes(), plat::ipc::nowMs() + 20000));
    EXPECT_EQ(restOfOutput(child), (std::vector<std::string>{"answered", "exit waits"}));
    // The helper's own write would wait two minutes for this peer.
    EXPECT_EQ(child.wait(30000), 0);
    plat::ipc::Op op;
    std::string payload;
    EXPECT_NE(plat::ipc::readFrame(peer.fd(), plat::ipc::nowMs() + 20000, op, payload), plat::ipc::ReadStatus::Ok);
}

}  // namespace
