// A message box open while the screen turns: it is laid out for the turned screen, never wider or taller than it,
// with its text and buttons inside it. Its own program: the turn changes the whole process's screen.
#include "ShellTestSupport.h"

#include "plat/MessageBox.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"

#include <gtest/gtest.h>

#include <future>

using namespace guitest;
using namespace shelltest;
using plat::MessageBoxResponder;
using plat::gfx::Orientation;

namespace {

RECT rectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

void expectWithinTheScreen(HWND box, const char* when) {
    const RECT r = rectOf(box);
    EXPECT_GE(r.left, 0) << when;
    EXPECT_GE(r.top, 0) << when;
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN)) << when;
    EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN)) << when;
    for (HWND part = GetWindow(box, GW_CHILD); part; part = GetWindow(part, GW_HWNDNEXT)) {
        const RECT p = rectOf(part);
        EXPECT_TRUE(p.left >= r.left && p.top >= r.top && p.right <= r.right && p.bottom <= r.bottom)
            << when << ": part " << GetDlgCtrlID(part) << " lies outside the box";
    }
}

TEST(MessageBoxTurn, ABoxOpenWhileTheScreenTurnsStaysWithinIt) {
    ASSERT_TRUE(plat::turnScreen(Orientation::Landscape));
    MessageBoxResponder::uninstall();
    MessageBoxResponder::clearCalls();
    auto answer = std::async(std::launch::async, [] {
        return MessageBox(nullptr, u"Not supported display resolution!", u"Error", MB_OK);
    });
    ASSERT_TRUE(MessageBoxResponder::waitForCalls(1, 10000));
    const HWND box = MessageBoxResponder::calls()[0].box;
    expectWithinTheScreen(box, "landscape");

    ASSERT_TRUE(plat::turnScreen(Orientation::Portrait));
    expectWithinTheScreen(box, "turned back");
    ASSERT_TRUE(plat::turnScreen(Orientation::Landscape));
    expectWithinTheScreen(box, "turned again");

    press(VK_RETURN);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    ASSERT_TRUE(plat::turnScreen(Orientation::Portrait));
}

}  // namespace
