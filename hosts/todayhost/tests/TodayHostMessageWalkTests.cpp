// The Today screen stand-in with the real item, given every window message from another process, posted and sent
// with parameters it never gave out, at each of its windows and the item's: it runs on, settles, and a close still
// ends it.
#include "InstalledItem.h"

#include "plat/Messages.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/MessageWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using testsupport::ChildProcess;
using namespace todayhost_test;

TEST(TodayHostWalk, EveryMessageFromAnotherProcessLeavesItRunning) {
    testsupport::TempDeviceRoot root;
    std::optional<ChildProcess> started;
    ASSERT_NO_FATAL_FAILURE(StartHost(started));
    ChildProcess& host = *started;
    const auto screen = testsupport::runPlatctl(PLATCTL, {"wait", "TodayScreen", "-", "10"});
    ASSERT_EQ(screen.exitCode, 0);
    const HWND hwnd = reinterpret_cast<HWND>(std::stoull(screen.lines.at(0), nullptr, 16));

    const testsupport::WalkPlan plan = testsupport::walkPlan({WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND});
    for (HWND each : testsupport::windowsToWalk(host.pid()))
        ASSERT_TRUE(testsupport::walkMessages(host.pid(), each, plan)) << "at window " << each;
    ASSERT_TRUE(testsupport::runsAndSettles(host.pid(), hwnd));

    const auto windows = testsupport::runPlatctl(PLATCTL, {"windows"});
    EXPECT_NE(windows.lines.end(), std::find_if(windows.lines.begin(), windows.lines.end(), [&](const std::string& line) {
        return line.rfind(screen.lines.at(0) + " ", 0) == 0;
    })) << "the Today screen is not listed";
    EXPECT_EQ(testsupport::runPlatctl(PLATCTL, {"post", screen.lines.at(0), std::to_string(WM_CLOSE), "0", "0"}).exitCode,
              0);
    EXPECT_EQ(host.wait(30000), 0);
}

}  // namespace
