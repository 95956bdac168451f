// One Vexo per device, as a user and the programs around it meet it: a second start finds the first one while
// others look at the windows, and says so when the first one holds the device but cannot be reached; a start while
// the first one ends, or right after it was killed, is the one that runs.
#include "VexoProgramFixture.h"

#include "plat/DeviceRoot.h"
#include "testsupport/Wait.h"

#include <atomic>
#include <csignal>
#include <future>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using vexotest::firstLine;
using vexotest::messageBoxSaying;
using vexotest::platctl;
using vexotest::VexoProgram;

constexpr int kExitCommand = 32784;
constexpr int kReturnKey = 13;
constexpr int kOk = 1;
constexpr int kCancel = 2;

}  // namespace

TEST_F(VexoProgram, ASecondStartFindsTheFirstWhileOthersListWindowsAndSaysWhenItCannot) {
    // The Today host and platctl list windows over and over while Vexo starts.
    std::atomic<bool> looking{true};
    auto lister = std::async(std::launch::async, [&] {
        while (looking) platctl({"windows"});
    });
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    ChildProcess second(program(), {});
    EXPECT_EQ(second.wait(20000), 0) << "a second start ends at once";
    looking = false;
    lister.get();
    EXPECT_EQ(firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "0"})), window) << "the first one stays reachable";

    // The first one cannot be reached any more (its socket is gone): a second start says so and fails.
    const fs::path socket = plat::runtimeFolder() / "ipc" / (std::to_string(vexo->pid()) + ".sock");
    ASSERT_TRUE(fs::exists(socket));
    fs::remove(socket);
    ChildProcess third(program(), {}, testsupport::ChildOutput::WithErrors);
    const auto said = third.lineStartingWith("vexo: ", 30000);
    ASSERT_TRUE(said) << "a second start that cannot reach the first ended without a word";
    EXPECT_NE(said->find("already running but does not answer"), std::string::npos) << *said;
    EXPECT_EQ(third.wait(20000), 1);
    vexo->kill(SIGTERM);
    vexo->wait(30000);
}

// Exit held by its question (nothing can be saved: try again?) while Vexo is started again: the new start does not
// take the ending window for a running Vexo; it starts once the first one has gone.
TEST_F(VexoProgram, AStartWhileVexoEndsRunsOnceTheFirstHasGone) {
    std::string window;
    auto first = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    for (const char* name : {"downloads.sav", "downloads.sav.tmp", "downloads.jnl"}) {
        fs::remove_all(folder() / "Data" / name);
        fs::create_directories(folder() / "Data" / name / "in the way");
    }
    // A change that cannot be written: the exit asks.
    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1:9/held-exit.bin"}).exitCode, 0);
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
    });
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    platctl({"key", dialog, std::to_string(kReturnKey)});
    const std::string told = messageBoxSaying("cannot save");
    ASSERT_FALSE(told.empty()) << "no cannot-save box";
    ASSERT_EQ(platctl({"command", told, std::to_string(kOk)}).exitCode, 0);
    ASSERT_TRUE(testsupport::ready(handOver));

    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    const std::string question = messageBoxSaying("Try again?");
    ASSERT_FALSE(question.empty()) << "the exit did not ask";
    // Out of the way again, so that the next start has nothing to report.
    for (const char* name : {"downloads.sav", "downloads.sav.tmp", "downloads.jnl"}) fs::remove_all(folder() / "Data" / name);
    ChildProcess second(program(), {});
    // The second start asks the ending window, which says it ends; the question is answered afterwards.
    platctl({"settle", window, "30"});
    ASSERT_EQ(platctl({"command", question, std::to_string(kCancel)}).exitCode, 0);
    EXPECT_EQ(first->wait(30000), 0);
    const std::string again = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "30"}));
    ASSERT_FALSE(again.empty()) << "no Vexo runs after the first one ended";
    EXPECT_NE(again, window);
    ASSERT_EQ(platctl({"command", again, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(second.wait(30000), 0);
}

// Killed, then started again at once, several times: each start is the one that runs.
TEST_F(VexoProgram, AStartRightAfterAKillRuns) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        vexo->kill(SIGKILL);
        auto next = std::make_unique<ChildProcess>(program(), std::vector<std::string>{},
                                                   testsupport::ChildOutput::WithErrors);
        vexo->wait();
        const std::string again = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "30"}));
        ASSERT_FALSE(again.empty()) << "no Vexo runs after the kill; the start said: "
                                    << next->readLine(0).value_or("nothing");
        vexo = std::move(next);
    }
    ASSERT_EQ(platctl({"command", firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "0"})),
                       std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo->wait(30000), 0);
}
