// The program `vexo` given every window message from another process, posted and sent, with parameters it never
// gave out, at its windows and controls, with and without a dialog open: it runs on, settles, and Exit still ends it.
#include "VexoProgramFixture.h"

#include "testsupport/MessageWalk.h"

#include <future>

namespace {

using vexotest::firstLine;
using vexotest::platctl;
using vexotest::VexoProgram;

constexpr int kExitCommand = 32784;
constexpr int kCancel = 2;
constexpr UINT kClose = 0x0010, kCommand = 0x0111, kSystemCommand = 0x0112;

HWND handleOf(const std::string& text) { return reinterpret_cast<HWND>(std::stoull(text, nullptr, 16)); }

// The windows not walked before, and those given again.
void walkWindows(pid_t pid, testsupport::WalkedWindows& walked, std::vector<HWND> again = {}) {
    const testsupport::WalkPlan plan = testsupport::walkPlan({kClose, kCommand, kSystemCommand});
    std::vector<HWND> windows = testsupport::windowsToWalk(pid, &walked);
    windows.insert(windows.end(), again.begin(), again.end());
    for (HWND window : windows) ASSERT_TRUE(testsupport::walkMessages(pid, window, plan)) << "at window " << window;
}

// It still settles and is listed, and Exit ends it.
void expectRunningUntilExit(testsupport::ChildProcess& vexo, const std::string& window) {
    ASSERT_TRUE(testsupport::runsAndSettles(vexo.pid(), handleOf(window)));
    bool listed = false;
    for (const std::string& line : vexotest::windowLines()) listed = listed || line.rfind(window + " ", 0) == 0;
    EXPECT_TRUE(listed) << "the main window is listed";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo.wait(30000), 0);
}

}  // namespace

// The main window with its controls.
TEST_F(VexoProgram, EveryMessageFromAnotherProcessLeavesItRunning) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    testsupport::WalkedWindows walked;
    ASSERT_NO_FATAL_FAILURE(walkWindows(vexo->pid(), walked));
    ASSERT_NO_FATAL_FAILURE(expectRunningUntilExit(*vexo, window));
}

// The Add Download dialog's windows, and the main window again under the dialog's loop.
TEST_F(VexoProgram, EveryMessageFromAnotherProcessWithADialogOpenLeavesItRunning) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    testsupport::WalkedWindows walked;
    testsupport::windowsToWalk(vexo->pid(), &walked);  // the main window's own are walked by the test above

    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1:9/file.zip"}).exitCode, 0);
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "-", "VexoPIE"});
    });
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    ASSERT_NO_FATAL_FAILURE(walkWindows(vexo->pid(), walked, {handleOf(window)}));
    platctl({"command", dialog, std::to_string(kCancel)});
    handOver.wait();
    ASSERT_NO_FATAL_FAILURE(expectRunningUntilExit(*vexo, window));
}
