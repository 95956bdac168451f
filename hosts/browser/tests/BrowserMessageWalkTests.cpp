// The stand-in browser given every window message from another process, posted and sent with parameters it never
// gave out: it runs on, settles, still navigates to what its input names, and ends when its input ends.
#include "plat/Messages.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/MessageWalk.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ChildProcess;

TEST(BrowserStandIn, EveryMessageFromAnotherProcessLeavesItRunning) {
    testsupport::TempDeviceRoot root;
    ChildProcess browser(BROWSER, {});
    ASSERT_TRUE(browser.started());
    const auto window = testsupport::runToEnd(PLATCTL, {"wait", "IExplore", "-", "30"});
    ASSERT_EQ(window.exitCode, 0);
    const HWND hwnd = reinterpret_cast<HWND>(std::stoull(window.lines.at(0), nullptr, 16));

    const testsupport::WalkPlan plan = testsupport::walkPlan({WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND});
    for (HWND each : testsupport::windowsToWalk(browser.pid()))
        ASSERT_TRUE(testsupport::walkMessages(browser.pid(), each, plan)) << "at window " << each;
    ASSERT_TRUE(testsupport::runsAndSettles(browser.pid(), hwnd));

    ASSERT_TRUE(browser.writeLine("http://127.0.0.1:9/after-the-walk.bin"));
    EXPECT_EQ(browser.lineStartingWith("kept "), std::optional<std::string>("kept http://127.0.0.1:9/after-the-walk.bin"))
        << "the navigation before it is the first the browser made";
    browser.closeInput();
    EXPECT_EQ(browser.wait(30000), 0);
}

}  // namespace
