// Up-down controls: taps and arrow keys stepping within the range, wrapping, the parent refusing a step, and the
// buddy edit's text kept in step both ways.
#include "ControlTestSupport.h"

#include "plat/controls/Edit.h"
#include "plat/ScrollCodes.h"
#include "plat/controls/UpDown.h"
#include "plat/Tick.h"

using namespace controltest;

namespace {

// Steps an up-down control by taps, a held stylus and arrow keys, and checks its position together
// with the text of the edit beside it. Spinner builds the pair under one parent, the edit first,
// because UDS_AUTOBUDDY takes the window that precedes the control. It sets the range before the
// position, since a position is clamped to the range in force. Tests that need a say in a step, or
// a record of it, install the parent's answer function after that setup.
struct Spinner {
    Parent parent;
    HWND buddy;
    HWND upDown;
    explicit Spinner(DWORD style, int low, int high, int position) {
        buddy = parent.add(WC_EDIT, u"", ES_NUMBER | WS_BORDER, {10, 10, 110, 40}, 1);
        upDown = parent.add(UPDOWN_CLASS, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | style,
                            {0, 0, 20, 30}, 2);
        SendMessage(upDown, UDM_SETRANGE32, static_cast<WPARAM>(low), high);
        SendMessage(upDown, UDM_SETPOS32, 0, position);
    }
    // The upper half of the control steps up and the lower half down, so the taps land just inside
    // the top and bottom edges.
    void tapArrow(bool up) {
        RECT r;
        GetClientRect(upDown, &r);
        tap(upDown, r.right / 2, up ? 1 : r.bottom - 2);
    }
    int position() { return static_cast<int>(SendMessage(upDown, UDM_GETPOS32, 0, 0)); }
};

TEST(UpDown, TapsStepWithinTheRangeAndWrapOnlyWhenAsked) {
    struct Case {
        DWORD style;
        int low, high, start;
        bool up;
        int after;
        const char16_t* text;
    } cases[] = {
        {0, 1, 32767, 5, true, 6, u"6"},
        {0, 1, 32767, 5, false, 4, u"4"},
        {0, 1, 32767, 32767, true, 32767, u"32,767"},
        {UDS_NOTHOUSANDS, 0, 32767, 1, false, 0, u"0"},
        {UDS_NOTHOUSANDS, 0, 32767, 0, false, 0, u"0"},
        {UDS_WRAP, 1, 10, 10, true, 1, u"1"},
        {UDS_WRAP, 1, 10, 1, false, 10, u"10"},
        {0, 10, 1, 5, true, 4, u"4"},  // a range given backwards steps backwards
    };
    // Up moves towards the second end of the range, so in 10..1 it takes 5 to 4. At an end the
    // position stays put, or with UDS_WRAP goes to the other end: 10 in 1..10 becomes 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " from " << c.start << (c.up ? " up" : " down"));
        Spinner s(c.style, c.low, c.high, c.start);
        s.tapArrow(c.up);
        EXPECT_EQ(s.position(), c.after);
        EXPECT_EQ(textOf(s.buddy), c.text);
    }
}

TEST(UpDown, TheBuddysTextIsReadBeforeAStep) {
    Spinner s(UDS_NOTHOUSANDS, 0, 32767, 3);
    // The step starts from this text, not from the stored 3: the separator is skipped, 1200 + 1 =
    // 1201, and UDS_NOTHOUSANDS writes it back without one.
    SetWindowText(s.buddy, u"1,200");
    s.tapArrow(true);
    EXPECT_EQ(textOf(s.buddy), u"1201");
    SetWindowText(s.buddy, u"");
    BOOL failed = FALSE;
    // With no number to read, the answer is the last known position and the flag reports the
    // failure. UDM_GETPOS reports it in the high word instead.
    EXPECT_EQ(SendMessage(s.upDown, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)), 1201);
    EXPECT_TRUE(failed) << "an empty buddy is no number";
    EXPECT_NE(HIWORD(SendMessage(s.upDown, UDM_GETPOS, 0, 0)), 0);
}

TEST(UpDown, TheParentMayRefuseOrChangeAStep) {
    Spinner s(0, 0, 100, 50);
    std::vector<NMUPDOWN> asked;
    int answer = 0, replaceDelta = 0;
    // Captures by reference, so changing answer or replaceDelta between taps changes the next
    // reply.
    s.parent.answer = [&](UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_NOTIFY) return std::nullopt;
        auto* request = reinterpret_cast<NMUPDOWN*>(lParam);
        if (request->hdr.code != UDN_DELTAPOS) return std::nullopt;
        // Copied before the delta is replaced, so the record keeps what the control asked for.
        asked.push_back(*request);
        if (replaceDelta) request->iDelta = replaceDelta;
        return answer;
    };
    // A nonzero answer refuses the step, and iPos holds the position before it.
    answer = 1;
    s.tapArrow(true);
    EXPECT_EQ(s.position(), 50);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].iPos, 50);
    EXPECT_EQ(asked[0].iDelta, 1);
    EXPECT_EQ(asked[0].hdr.hwndFrom, s.upDown);
    EXPECT_EQ(asked[0].hdr.idFrom, 2u);
    answer = 0;
    replaceDelta = 10;
    // The tap asks for a step down, yet 50 + 10 = 60.
    s.tapArrow(false);
    EXPECT_EQ(s.position(), 60) << "the parent's delta is the one taken";
}

TEST(UpDown, StepsAreReportedAsScrolling) {
    Spinner s(0, 0, 100, 7);
    std::vector<std::pair<int, int>> scrolls;
    s.parent.answer = [&](UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_VSCROLL && reinterpret_cast<HWND>(lParam) == s.upDown)
            scrolls.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return std::nullopt;
    };
    s.tapArrow(true);
    // Both messages already carry the new position, 7 + 1 = 8.
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{SB_THUMBPOSITION, 8}, {SB_ENDSCROLL, 8}}));
}

TEST(UpDown, HoldingAnArrowRepeatsUntilLetGo) {
    plat::TestClock::install(1'000'000);
    {
        // The inner block destroys the spinner before the test clock is uninstalled.
        Spinner s(0, 0, 100, 10);
        RECT r;
        GetClientRect(s.upDown, &r);
        stylusDown(s.upDown, r.right / 2, 1);
        EXPECT_EQ(s.position(), 11);
        // The press steps at once to 11. The first repeat is due at 499 + 1 = 500 ms, and another
        // follows within the next 100 ms.
        plat::TestClock::advance(499);
        Parent::pump();
        EXPECT_EQ(s.position(), 11) << "no repeat before the pause is over";
        plat::TestClock::advance(1);
        Parent::pump();
        EXPECT_EQ(s.position(), 12);
        plat::TestClock::advance(100);
        Parent::pump();
        EXPECT_EQ(s.position(), 13);
        stylusUp(s.upDown, r.right / 2, 1);
        // Long enough for several repeats, had the release not ended them.
        plat::TestClock::advance(1000);
        Parent::pump();
        EXPECT_EQ(s.position(), 13);
    }
    plat::TestClock::uninstall();
}

TEST(UpDown, ArrowKeysInTheBuddyStepIt) {
    Spinner s(UDS_ARROWKEYS, 0, 100, 7);
    // Keys go to the focused window, which has to be the edit: 7 + 1 + 1 - 1 = 8.
    SetFocus(s.buddy);
    key(VK_UP);
    key(VK_UP);
    key(VK_DOWN);
    EXPECT_EQ(s.position(), 8);
    EXPECT_EQ(textOf(s.buddy), u"8");
}

TEST(UpDown, AlignsToTheRightOfItsBuddy) {
    Spinner s(0, 0, 10, 0);
    RECT buddy, arrows;
    GetWindowRect(s.buddy, &buddy);
    GetWindowRect(s.upDown, &arrows);
    // Spinner creates the control at 0, 0 with a height of 30; only its width of 20 survives, and
    // the buddy decides the rest.
    EXPECT_EQ(arrows.left, buddy.right);
    EXPECT_EQ(arrows.top, buddy.top);
    EXPECT_EQ(arrows.bottom, buddy.bottom);
    EXPECT_EQ(arrows.right - arrows.left, 20);
    EXPECT_EQ(SendMessage(s.upDown, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(s.buddy));
}

TEST(UpDown, SixteenBitRangeAndPosition) {
    Spinner s(0, 0, 0, 0);
    // The low word is the upper end and the high word the lower, giving 1..32767. Position 0 now
    // lies outside, so it becomes 1.
    SendMessage(s.upDown, UDM_SETRANGE, 0, MAKELPARAM(32767, 1));
    EXPECT_EQ(SendMessage(s.upDown, UDM_GETRANGE, 0, 0), MAKELRESULT(32767, 1));
    EXPECT_EQ(SendMessage(s.upDown, UDM_SETPOS, 0, MAKELPARAM(250, 0)), 1) << "the old position was clamped to 1";
    EXPECT_EQ(LOWORD(SendMessage(s.upDown, UDM_GETPOS, 0, 0)), 250);
    EXPECT_EQ(textOf(s.buddy), u"250");
}

}  // namespace
