// Stylus and key input: routing to the window under the point, the capture window and the focus window;
// activation; key state; and the characters made of key presses.
#include "GuiTestSupport.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

using namespace guitest;

namespace {

// A visible top-level window at (10,20), 200x200 with a one-pixel border, holding children.
class InputTest : public ::testing::Test {
protected:
    // The three children do not overlap, so one point tests one child. They share childScript,
    // which means a message wrongly routed to the hidden or the disabled child shows up there as
    // well. The pump and the clears drop the messages of creation and activation, so a test counts
    // just what it causes.
    void SetUp() override {
        top = makeWindow(&topScript, WS_POPUP | WS_BORDER | WS_VISIBLE, 10, 20, 200, 200);
        child = makeWindow(&childScript, WS_CHILD | WS_VISIBLE, 30, 40, 50, 50, top, 1);
        hidden = makeWindow(&childScript, WS_CHILD, 100, 100, 50, 50, top, 2);
        disabled = makeWindow(&childScript, WS_CHILD | WS_VISIBLE | WS_DISABLED, 100, 30, 50, 50, top, 3);
        pumpPending();
        topScript.clear();
        childScript.clear();
    }
    // A test that stops at a failed assertion may still hold the capture, so it is released here.
    // Destroying the top window takes its children along, and the last pump keeps leftovers out of
    // the next test, which uses the same thread's queue.
    void TearDown() override {
        ReleaseCapture();
        DestroyWindow(top);
        pumpPending();
    }
    // Screen point of a point in the top window's client area.
    static POINT screen(int x, int y) {
        // The client area starts inside the border. With a border of 1, client point (35,47) is
        // screen point (10 + 1 + 35, 20 + 1 + 47) = (46,68).
        const int border = GetSystemMetrics(SM_CXBORDER);
        return POINT{10 + border + x, 20 + border + y};
    }

    // The windows hold the addresses of these scripts, so the scripts have to outlive them;
    // TearDown destroys the windows before the members go.
    Script topScript, childScript;
    HWND top = nullptr, child = nullptr, hidden = nullptr, disabled = nullptr;
};

TEST_F(InputTest, StylusGoesToTheWindowUnderThePointInClientCoordinates) {
    struct Case {
        const char* name;
        POINT client;  // in the top window's client area
        bool toChild;
        // In the client area of the window that receives the message, which is not the one used
        // for the injected point when a child gets it.
        POINT expected;
    };
    // The child sits at (30,40) in its parent, so (35,47) arrives there as (5,7). In the other
    // cases the top window receives the point and the coordinates stay as they are.
    const Case cases[] = {
        {"on the child", {35, 47}, true, {5, 7}},
        {"on the parent beside the child", {5, 6}, false, {5, 6}},
        {"on a hidden child", {110, 110}, false, {110, 110}},
        {"on a disabled child", {110, 40}, false, {110, 40}},
    };
    for (const Case& c : cases) {
        topScript.clear();
        childScript.clear();
        const POINT s = screen(c.client.x, c.client.y);
        plat::injectStylusDown(s.x, s.y);
        // One pixel to the right, so the up message has to carry expected.x + 1 and cannot pass
        // with the position of the down.
        plat::injectStylusMove(s.x + 1, s.y);
        plat::injectStylusUp(s.x + 1, s.y);
        pumpPending();
        Script& target = c.toChild ? childScript : topScript;
        auto downs = target.of(WM_LBUTTONDOWN);
        ASSERT_EQ(downs.size(), 1u) << c.name;
        EXPECT_EQ(downs[0].hwnd, c.toChild ? child : top) << c.name;
        EXPECT_EQ(downs[0].lParam, MAKELPARAM(c.expected.x, c.expected.y)) << c.name;
        EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(MK_LBUTTON)) << c.name;
        auto moves = target.of(WM_MOUSEMOVE);
        ASSERT_EQ(moves.size(), 1u) << c.name;
        EXPECT_EQ(moves[0].wParam, static_cast<WPARAM>(MK_LBUTTON)) << c.name;
        auto ups = target.of(WM_LBUTTONUP);
        ASSERT_EQ(ups.size(), 1u) << c.name;
        // The button flags describe the state after the event: the move still carries MK_LBUTTON,
        // the up no longer does.
        EXPECT_EQ(ups[0].wParam, 0u) << c.name;
        EXPECT_EQ(ups[0].lParam, MAKELPARAM(c.expected.x + 1, c.expected.y)) << c.name;
        EXPECT_TRUE((c.toChild ? topScript : childScript).of(WM_LBUTTONDOWN).empty()) << c.name;
    }
}

TEST_F(InputTest, TheCaptureWindowGetsTheStylusWhereverItIs) {
    SetCapture(child);
    EXPECT_EQ(GetCapture(), child);
    // Inside the top window but outside the child. Relative to the child's origin at (30,40) it
    // becomes (120,110).
    const POINT far = screen(150, 150);
    plat::injectStylusDown(far.x, far.y);
    plat::injectStylusMove(0, 0);
    pumpPending();
    auto downs = childScript.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(120, 110));
    auto moves = childScript.of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    const POINT childOrigin = screen(30, 40);
    // The move to the screen's corner lies left of and above the child, so its coordinates are
    // negative. With a border of 1 the origin is (41,61) and x must be -41; GET_X_LPARAM keeps the
    // sign, where LOWORD would give 65495.
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), -childOrigin.x);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), -childOrigin.y);
    EXPECT_TRUE(topScript.of(WM_LBUTTONDOWN).empty());

    ReleaseCapture();
    // Checked without a pump in between, so the message must have been delivered inside
    // ReleaseCapture.
    EXPECT_EQ(childScript.of(WM_CAPTURECHANGED).size(), 1u);
    plat::injectStylusUp(far.x, far.y);
    pumpPending();
    EXPECT_EQ(topScript.of(WM_LBUTTONUP).size(), 1u) << "without capture the window under the point gets it";
}

TEST_F(InputTest, ADisabledTopLevelWindowTakesNoStylusInput) {
    EnableWindow(top, FALSE);
    const POINT s = screen(5, 5);
    plat::injectStylusDown(s.x, s.y);
    plat::injectStylusUp(s.x, s.y);
    pumpPending();
    EXPECT_TRUE(topScript.of(WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(topScript.of(WM_LBUTTONUP).empty());
    EnableWindow(top, TRUE);
}

TEST_F(InputTest, AbsoluteMouseEventsSpanTheScreen) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // A borderless popup at (0,0) has client coordinates equal to screen coordinates. It shares
    // topScript with the fixture's window, hence the check of hwnd below.
    HWND full = makeWindow(&topScript, WS_POPUP | WS_VISIBLE, 0, 0, width, height);
    topScript.clear();
    // Absolute coordinates run from 0 to 65535 across the screen whatever its size. On a screen
    // 240 wide, 32768 must land on 120 and 65535 on 239, the last pixel and not one beyond it.
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 32768, 16384, 0, 0);
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP, 65535, 65535, 0, 0);
    pumpPending();
    auto downs = topScript.of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, full);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(width / 2, height / 4));
    auto ups = topScript.of(WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].lParam, MAKELPARAM(width - 1, height - 1));
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, width - 1);
    DestroyWindow(full);
}

TEST_F(InputTest, ASecondQuickTapIsADoubleClickForClassesThatWantOne) {
    // With the test clock in place the first two taps happen at the same tick, however slowly the
    // test runs.
    plat::TestClock::install(5000);
    const POINT s = screen(35, 45);
    for (int tap = 0; tap < 2; ++tap) {
        plat::injectStylusDown(s.x, s.y);
        plat::injectStylusUp(s.x, s.y);
    }
    // One millisecond more than the double click time, so the third tap has to count as a new
    // first tap.
    plat::TestClock::advance(GetDoubleClickTime() + 1);
    plat::injectStylusDown(s.x, s.y);
    plat::injectStylusUp(s.x, s.y);
    pumpPending();
    plat::TestClock::uninstall();
    EXPECT_EQ(childScript.sequence({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(InputTest, FocusChangesAreAnnouncedAndKeysGoToTheFocus) {
    const HWND before = GetFocus();
    EXPECT_EQ(before, top) << "activating the window gave it the focus";
    // SetFocus returns the window that had the focus before. Both notifications are checked before
    // anything is pumped, so they are sent during the call; each one names the other window in
    // wParam.
    EXPECT_EQ(SetFocus(child), top);
    auto kill = topScript.of(WM_KILLFOCUS);
    ASSERT_EQ(kill.size(), 1u);
    EXPECT_EQ(kill[0].wParam, reinterpret_cast<WPARAM>(child));
    auto set = childScript.of(WM_SETFOCUS);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].wParam, reinterpret_cast<WPARAM>(top));

    plat::injectKeyDown(VK_DOWN);
    plat::injectKeyUp(VK_DOWN);
    pumpPending();
    EXPECT_EQ(childScript.sequence({WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_EQ(childScript.of(WM_KEYDOWN)[0].wParam, static_cast<WPARAM>(VK_DOWN));
    EXPECT_TRUE(topScript.of(WM_KEYDOWN).empty());

    // A window that loses its enabling loses the focus.
    EnableWindow(child, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(InputTest, WithoutFocusTheActiveWindowGetsSystemKeys) {
    SetFocus(nullptr);
    // Drops the focus loss just caused. The top window stays active, which is why it is the one to
    // receive the keys.
    topScript.clear();
    plat::injectKeyDown(VK_F1);
    plat::injectKeyUp(VK_F1);
    pumpPending();
    EXPECT_EQ(topScript.sequence({WM_SYSKEYDOWN, WM_SYSKEYUP, WM_KEYDOWN}),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
}

// Keys typed ahead of a focus change (a Return that opens the next page, then a Tab) reach the window that has the
// focus when the thread takes them, and become system keys when none has.
TEST_F(InputTest, KeysTypedAheadGoToTheFocusAtTheTimeTheyAreTaken) {
    SetFocus(top);
    plat::injectKeyDown(VK_TAB);
    SetFocus(child);
    plat::injectKeyUp(VK_TAB);
    // The down was injected while the top window had the focus and the up while the child had it.
    // Neither counts: at the pump no window has the focus, so both arrive at the active window as
    // system keys.
    SetFocus(nullptr);
    pumpPending();
    EXPECT_EQ(childScript.sequence({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}), std::vector<UINT>{});
    EXPECT_EQ(topScript.sequence({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));

    SetFocus(top);
    topScript.clear();
    plat::injectKeyDown(VK_TAB);
    plat::injectKeyUp(VK_TAB);
    // The opposite case: both keys are injected under the top window's focus, but the child has it
    // when they are taken, and so the child gets them as ordinary keys.
    SetFocus(child);
    pumpPending();
    EXPECT_EQ(childScript.sequence({WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_TRUE(topScript.of(WM_KEYDOWN).empty());
}

TEST_F(InputTest, TranslateMessageMakesCharactersFromKeys) {
    SetFocus(child);
    struct Case {
        std::vector<UINT> held;
        UINT vk;
        WPARAM expected;  // 0: no character
    };
    // The expected characters are those of a US keyboard, such as '&' for Shift and 7. Control
    // with a letter gives its place in the alphabet, so C gives 3. Arrow and function keys give no
    // character.
    const Case cases[] = {
        {{}, 'A', u'a'},          {{VK_SHIFT}, 'A', u'A'},   {{}, '7', u'7'},
        {{VK_SHIFT}, '7', u'&'},  {{}, VK_RETURN, u'\r'},    {{}, VK_SPACE, u' '},
        {{VK_SHIFT}, VK_OEM_2, u'?'}, {{VK_CONTROL}, 'C', 3}, {{}, VK_LEFT, 0},
        {{}, VK_F1, 0},           {{}, VK_NUMPAD5, u'5'},
    };
    for (const Case& c : cases) {
        childScript.clear();
        // The modifiers go down before the key and up after it, and the whole sequence is queued
        // before the pump. Shift is thus already released when 'A' is translated, so the capital
        // must come from the key state as of the message being taken.
        for (UINT held : c.held) plat::injectKeyDown(held);
        plat::injectKeyDown(c.vk);
        plat::injectKeyUp(c.vk);
        for (UINT held : c.held) plat::injectKeyUp(held);
        pumpPending();
        auto chars = childScript.of(WM_CHAR);
        if (c.expected == 0) {
            EXPECT_TRUE(chars.empty()) << "vk " << c.vk;
        } else {
            ASSERT_EQ(chars.size(), 1u) << "vk " << c.vk;
            EXPECT_EQ(chars[0].wParam, c.expected) << "vk " << c.vk;
            EXPECT_EQ(childScript.sequence({WM_KEYDOWN, WM_CHAR, WM_KEYUP}).back(), static_cast<UINT>(WM_KEYUP))
                << "the character comes between the key's down and up";
        }
    }
}

TEST_F(InputTest, KeyStateFollowsTakenMessagesAndAsyncStateFollowsTheKeys) {
    SetFocus(child);
    plat::injectKeyDown(VK_SHIFT);
    // The asynchronous state changes with the injection itself, while GetKeyState changes when
    // this thread takes the message. Between injection and pump the two therefore differ.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "not yet taken from the queue";
    pumpPending();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    plat::injectKeyUp(VK_SHIFT);
    pumpPending();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // Stricter than the sign test above: the low bit must be clear too.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);

    const SHORT capsBefore = GetKeyState(VK_CAPITAL) & 1;
    plat::injectKeyDown(VK_CAPITAL);
    plat::injectKeyUp(VK_CAPITAL);
    pumpPending();
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, capsBefore) << "a press toggles the low bit";
    // The second press turns the toggle back, so later tests on this thread find Caps Lock as it
    // was.
    plat::injectKeyDown(VK_CAPITAL);
    plat::injectKeyUp(VK_CAPITAL);
    pumpPending();
}

TEST(Activation, ShowingATopLevelWindowActivatesItAndTheOldOneHearsOfIt) {
    Script firstScript, secondScript;
    HWND first = makeWindow(&firstScript, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pumpPending();
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    HWND second = makeWindow(&secondScript, WS_POPUP, 0, 0, 100, 100);
    // Cleared after the second window is made but not shown, so what is counted next comes from
    // ShowWindow alone. There is no pump before the checks: the activation messages are sent, not
    // posted.
    firstScript.clear();
    ShowWindow(second, SW_SHOW);
    EXPECT_EQ(secondScript.of(WM_SHOWWINDOW).size(), 1u);
    auto deactivated = firstScript.of(WM_ACTIVATE);
    ASSERT_EQ(deactivated.size(), 1u);
    // The low word holds the kind of activation; the high word tells whether the window is
    // minimized and is left out of the comparison.
    EXPECT_EQ(LOWORD(deactivated[0].wParam), WA_INACTIVE);
    EXPECT_EQ(deactivated[0].lParam, reinterpret_cast<LPARAM>(second));
    EXPECT_EQ(firstScript.of(WM_KILLFOCUS).size(), 1u);
    auto activated = secondScript.of(WM_ACTIVATE);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(LOWORD(activated[0].wParam), WA_ACTIVE);
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), first) << "the active window comes to the front";

    // SW_SHOWNA shows without taking the activation.
    ShowWindow(first, SW_HIDE);
    ShowWindow(first, SW_SHOWNA);
    EXPECT_EQ(GetActiveWindow(), second);

    // A tap on the inactive window activates it before the tap arrives.
    firstScript.clear();
    // Both windows cover (5,5), so the inactive one has to lie on top for the tap to hit it. First
    // is raised, the activation goes back to second, and second is then moved to the bottom
    // without changing the activation. The clear drops what these steps sent.
    BringWindowToTop(first);
    SetActiveWindow(second);
    SetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    firstScript.clear();
    plat::injectStylusDown(5, 5);
    pumpPending();
    EXPECT_EQ(firstScript.sequence({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN}),
              (std::vector<UINT>{WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN}));
    // A tap is reported as WA_CLICKACTIVE, unlike the WA_ACTIVE seen when ShowWindow did the
    // activating.
    EXPECT_EQ(LOWORD(firstScript.of(WM_ACTIVATE)[0].wParam), WA_CLICKACTIVE);
    plat::injectStylusUp(5, 5);
    pumpPending();

    // Destroying the active window hands the activation on.
    DestroyWindow(first);
    EXPECT_EQ(GetActiveWindow(), second);
    DestroyWindow(second);
}

TEST(Activation, SetForegroundWindowFromAnotherThreadActivatesOnTheWindowsThread) {
    std::promise<DWORD> activatedOn;
    auto activatedFuture = activatedOn.get_future();
    // A promise can be set once; a second activation would throw from set_value inside the window
    // procedure.
    std::atomic<bool> once{false};
    Script script;
    script.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE && !once.exchange(true))
            activatedOn.set_value(GetCurrentThreadId());
        return std::nullopt;
    };
    HWND hwnd = nullptr;
    // The test uses hwnd right after this line, so it relies on the constructor returning only
    // when the window has been made. The loop is declared after script and the promise, so it is
    // destroyed first and its thread has ended before they go.
    LoopThread loop([&] { hwnd = makeWindow(&script, WS_POPUP, 0, 0, 50, 50); });
    // Shown without activation, so the activation reported through the promise can be put down to
    // SetForegroundWindow.
    ShowWindow(hwnd, SW_SHOWNA);
    EXPECT_TRUE(SetForegroundWindow(hwnd));
    // The foreground window is already changed when the call returns, whereas WM_ACTIVATE may
    // reach the other thread later; that is why the future is waited for afterwards.
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    ASSERT_TRUE(ready(activatedFuture));
    EXPECT_EQ(activatedFuture.get(), loop.threadId());
}

}  // namespace
