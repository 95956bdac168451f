// Scroll bars: the numbers SetScrollInfo keeps, the codes the stylus reports on each part of a "ScrollBar"
// control, and a window's own bars taking their strip from the client area.
#include "ControlTestSupport.h"

#include "plat/ScrollModel.h"
#include "plat/Tick.h"
#include "plat/controls/ScrollBar.h"
#include "plat/controls/Static.h"

using namespace controltest;

namespace {

// Drives scroll bars with stylus input and with the scroll functions, and checks what the owner
// hears and what the bar remembers. BarFixture collects each WM_VSCROLL that its bar sends to the
// parent as a code and position pair, and the stylus tests compare that list. The repeat test also
// moves a test clock, which has to be installed before the fixture exists and removed after it is
// gone. The remaining tests set numbers directly, on a control and on a window's own bars.
struct Scroll {
    int code;
    int position;
    bool operator==(const Scroll&) const = default;
};

// Lets a failed comparison print the pairs readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Scroll& s) { return out << "{" << s.code << "," << s.position << "}"; }

// A vertical bar 20 wide and 200 high (an arrow box of 20 at each end), range 0..100 with a page of 10.
struct BarFixture {
    Parent parent{240, 240};
    HWND bar;
    std::vector<Scroll> scrolls;
    BarFixture() {
        // The four numbers are edges, not a size: 30 - 10 = 20 wide and 210 - 10 = 200 high.
        bar = parent.add(WC_SCROLLBAR, u"", SBS_VERT, {10, 10, 30, 210}, 3);
        // Position 45 is about half of the highest reachable position, 91, so the thumb lies near
        // the middle of the bar and a stylus at y = 100 hits it.
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 10, 45, 0};
        SetScrollInfo(bar, SB_CTL, &info, TRUE);
        // The function captures this, so a fixture must not be copied or moved once built. It only
        // records and never sets a position.
        parent.answer = [this](UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_VSCROLL && reinterpret_cast<HWND>(lParam) == bar)
                scrolls.push_back({LOWORD(wParam), HIWORD(wParam)});
            return std::nullopt;
        };
    }
};

TEST(ScrollBar, TheStylusOnEachPartReportsItsCode) {
    struct Case {
        const char* part;
        int y;
        std::vector<Scroll> reported;
    } cases[] = {
        {"up arrow", 5, {{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}},
        {"down arrow", 195, {{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"track above the thumb", 30, {{SB_PAGEUP, 0}, {SB_ENDSCROLL, 0}}},
        {"track below the thumb", 170, {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"thumb, not moved", 100, {{SB_THUMBPOSITION, 45}, {SB_ENDSCROLL, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        BarFixture f;
        // A tap is a press and a release, hence two entries for each part. Only the thumb's code
        // carries a position; the others report 0.
        tap(f.bar, 10, c.y);
        EXPECT_EQ(f.scrolls, c.reported);
        EXPECT_EQ(GetScrollPos(f.bar, SB_CTL), 45) << "the owner moves the position, not the bar";
    }
}

TEST(ScrollBar, DraggingTheThumbTracksAndEndsWhereItWasLetGo) {
    BarFixture f;
    stylusDown(f.bar, 10, 100);
    stylusMove(f.bar, 10, 300);  // far past the end: the top of the range
    SCROLLINFO info{sizeof info, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(f.bar, SB_CTL, &info);
    // The highest position is 100 - 10 + 1 = 91. The drag shows only in nTrackPos, while nPos
    // stays at 45 because the owner has not set it.
    EXPECT_EQ(info.nTrackPos, 91);
    EXPECT_EQ(info.nPos, 45);
    stylusMove(f.bar, 10, -100);
    stylusUp(f.bar, 10, -100);
    // The later checks count back from the end, so extra tracking messages in the middle do no
    // harm, but the size must be known first.
    ASSERT_GE(f.scrolls.size(), 4u);
    EXPECT_EQ(f.scrolls[0], (Scroll{SB_THUMBTRACK, 91}));
    EXPECT_EQ(f.scrolls[f.scrolls.size() - 3], (Scroll{SB_THUMBTRACK, 0}));
    EXPECT_EQ(f.scrolls[f.scrolls.size() - 2], (Scroll{SB_THUMBPOSITION, 0}));
    EXPECT_EQ(f.scrolls.back(), (Scroll{SB_ENDSCROLL, 0}));
}

// Holding the stylus repeats the step of the part it holds, on the layer's clock: a pause, then a steady rate.
TEST(ScrollBar, HoldingAnArrowOrTheTrackRepeatsItsStep) {
    struct Case {
        const char* part;
        int y;
        int code;
    } cases[] = {
        {"down arrow", 195, SB_LINEDOWN},
        {"track above the thumb", 30, SB_PAGEUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        plat::TestClock::install(7'000'000);
        {
            BarFixture f;
            // Clears the list first, so each call returns only the codes that arrived during its
            // own span. Advancing the clock is not enough: the pump delivers what has become due.
            auto codesAfter = [&](UINT ms) {
                f.scrolls.clear();
                plat::TestClock::advance(ms);
                Parent::pump();
                std::vector<int> codes;
                for (const Scroll& s : f.scrolls) codes.push_back(s.code);
                return codes;
            };
            stylusDown(f.bar, 10, c.y);
            // The first step comes with the press itself, before the clock moves.
            EXPECT_EQ(f.scrolls, (std::vector<Scroll>{{c.code, 0}}));
            // These two calls pin the pause exactly: nothing one millisecond short of it, one step
            // when it is complete.
            EXPECT_TRUE(codesAfter(plat::kScrollRepeatDelayMs - 1).empty());
            EXPECT_EQ(codesAfter(1), (std::vector<int>{c.code}));
            EXPECT_EQ(codesAfter(plat::kScrollRepeatRateMs), (std::vector<int>{c.code}));
            stylusMove(f.bar, 10, 100);  // onto the thumb: the held part is no longer under the stylus
            EXPECT_TRUE(codesAfter(plat::kScrollRepeatRateMs).empty());
            stylusUp(f.bar, 10, 100);
            // The last codesAfter call emptied the list, so the release accounts for this entry
            // alone.
            EXPECT_EQ(f.scrolls, (std::vector<Scroll>{{SB_ENDSCROLL, 0}}));
            EXPECT_TRUE(codesAfter(10 * plat::kScrollRepeatRateMs).empty());
        }
        plat::TestClock::uninstall();
    }
}

// The highest position is nMax - nPage + 1, or nMax when the page is 0. With 0..100 and a page of
// 10, 95 becomes 91; with no page it stays 95; in 10..20, 3 is raised to 10.
TEST(ScrollBar, ThePositionStaysWhereAPageCanStillBeShown) {
    struct Case {
        SCROLLINFO set;
        int pos;
    } cases[] = {
        {{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 10, 95, 0}, 91},
        {{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 95, 0}, 95},
        {{sizeof(SCROLLINFO), SIF_ALL, 10, 20, 0, 3, 0}, 10},
        {{sizeof(SCROLLINFO), SIF_ALL, 0, 5, 50, 3, 0}, 0},  // a page larger than the range: nothing to scroll
    };
    Parent parent;
    HWND bar = parent.add(WC_SCROLLBAR, u"", SBS_HORZ, {0, 0, 100, 20}, 1);
    HWND window = parent.add(WC_STATIC, u"", WS_VSCROLL, {0, 30, 100, 100}, 2);
    for (HWND target : {bar, window}) {
        const int which = target == bar ? SB_CTL : SB_VERT;
        for (const Case& c : cases) {
            EXPECT_EQ(SetScrollInfo(target, which, &c.set, TRUE), c.pos);
            // No case uses -1 or 99, so a field the call leaves unfilled fails the checks below.
            SCROLLINFO back{sizeof back, SIF_ALL, -1, -1, 99, -1, -1};
            EXPECT_TRUE(GetScrollInfo(target, which, &back));
            EXPECT_EQ(back.nPos, c.pos);
            EXPECT_EQ(back.nMin, c.set.nMin);
            EXPECT_EQ(back.nMax, c.set.nMax);
            EXPECT_EQ(back.nPage, c.set.nPage);
        }
    }
    // The loop ends with the window and the 0..5 case, so the previous position is 0 and that
    // range must still be there afterwards.
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 2, TRUE), 0);
    int low = -1, high = -1;
    EXPECT_TRUE(GetScrollRange(window, SB_VERT, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 5);
}

TEST(ScrollBar, AWindowsOwnBarTakesItsStripFromTheClientArea) {
    Parent parent;
    HWND window = parent.add(WC_STATIC, u"", WS_VSCROLL, {0, 0, 100, 80}, 1);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    ShowScrollBar(window, SB_VERT, FALSE);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100);
    ShowScrollBar(window, SB_BOTH, TRUE);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(client.bottom, 80 - GetSystemMetrics(SM_CYHSCROLL));
}

}  // namespace
