// The stand-in browser given every window message from another process, posted and sent with parameters it never
// gave out: it runs on, settles, still navigates to what its input names, and ends when its input ends. A close
// from another process, which destroys its only window, ends it too.
#include "plat/Messages.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/MessageWalk.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ChildProcess;

// The browser's window as platctl names it; empty when none showed.
std::string browserWindow() {
    const auto window = testsupport::runPlatctl(PLATCTL, {"wait", "IExplore", "-", "30"});
    return window.exitCode == 0 && window.lines.size() == 1 ? window.lines[0] : std::string();
}

TEST(BrowserStandIn, EveryMessageFromAnotherProcessLeavesItRunning) {
    testsupport::TempDeviceRoot root;
    ChildProcess browser(BROWSER, {});
    ASSERT_TRUE(browser.started());
    const std::string window = browserWindow();
    ASSERT_FALSE(window.empty());
    const HWND hwnd = reinterpret_cast<HWND>(std::stoull(window, nullptr, 16));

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

TEST(BrowserStandIn, ACloseFromAnotherProcessEndsItWhileItsInputIsOpen) {
    testsupport::TempDeviceRoot root;
    ChildProcess browser(BROWSER, {});
    ASSERT_TRUE(browser.started());
    const std::string window = browserWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(browser.writeLine("http://127.0.0.1:9/before-the-close.bin"));
    ASSERT_TRUE(browser.lineStartingWith("kept "));

    ASSERT_EQ(testsupport::runPlatctl(PLATCTL, {"post", window, std::to_string(WM_CLOSE), "0", "0"}).exitCode, 0);
    EXPECT_EQ(browser.wait(30000), 0) << "the browser runs on without its window";
}

}  // namespace
