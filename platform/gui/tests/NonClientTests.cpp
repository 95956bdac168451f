// The non-client area: where the stylus lands (WM_NCHITTEST), when the frame is painted (WM_NCPAINT), and a
// window's own scroll bars driven by the stylus as a user would, with hold-repeat on the test clock.
#include "GuiTestSupport.h"

#include "plat/Gdi.h"
#include "plat/ScrollModel.h"
#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace guitest;

namespace {

// Stylus input and window changes go through the real message path, and the tests compare what a
// scripted window procedure recorded. BarWindow turns scroll messages into Scroll entries, and its
// helpers aim at points on the bars, inject the stylus there and pump, so the results are in place
// when a helper returns. HeldBar puts the same window on the test clock, where repeats depend on
// how far a test advances the time. The NonClient tests create their own windows to check when
// bars appear and when frames are painted.
struct Scroll {
    UINT message;
    int code;
    int position;
    bool operator==(const Scroll&) const = default;
};

// Lets a failed comparison print readable entries, such as {V,5,91} for a vertical bar with code 5
// and position 91.
std::ostream& operator<<(std::ostream& out, const Scroll& s) {
    return out << "{" << (s.message == WM_VSCROLL ? "V" : "H") << "," << s.code << "," << s.position << "}";
}

// A bordered top-level window with both bars, each with the range 0..100, a page of 10 and the position 45,
// so that each thumb sits in the middle of its track. The procedure records what the bars report.
struct BarWindow : ::testing::Test {
    // Unequal offsets and sizes, so that mixing up the axes, or screen and window coordinates,
    // gives a wrong point.
    static constexpr int kLeft = 20, kTop = 30, kWidth = 200, kHeight = 160;
    Script script;
    HWND hwnd = nullptr;
    std::vector<Scroll> scrolls;
    // While false, the position stays at 45 whatever the bars report, so one test can try many
    // parts without resetting it.
    bool followPages = false;  // the owner moves its position by a page, as a scrolling view does
    // Taken from the system metrics, so the points computed below follow the platform's border and
    // bar sizes.
    int b = GetSystemMetrics(SM_CXBORDER), v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);

    void SetUp() override {
        script.onMessage = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_VSCROLL && message != WM_HSCROLL) return std::nullopt;
            // The code is in the low word and the position in the high word, which carries a value
            // for the thumb codes and 0 for the others.
            scrolls.push_back({message, LOWORD(wParam), HIWORD(wParam)});
            const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
            // SB_PAGERIGHT and SB_PAGELEFT have the same values as these two codes, so the test
            // covers the horizontal bar as well.
            if (followPages && (LOWORD(wParam) == SB_PAGEDOWN || LOWORD(wParam) == SB_PAGEUP))
                SetScrollPos(hwnd, bar, GetScrollPos(hwnd, bar) + (LOWORD(wParam) == SB_PAGEDOWN ? 10 : -10), TRUE);
            return 0;
        };
        hwnd = makeWindow(&script, WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL, kLeft, kTop, kWidth,
                          kHeight);
        SetForegroundWindow(hwnd);
        // Position 45 is about half of the highest reachable one, 100 - 10 + 1 = 91, which leaves
        // track to press on both sides of the thumb.
        SCROLLINFO middle{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 10, 45, 0};
        SetScrollInfo(hwnd, SB_VERT, &middle, TRUE);
        SetScrollInfo(hwnd, SB_HORZ, &middle, TRUE);
        // Creating and showing the window brings messages of its own; they are handled and then
        // forgotten, so a test sees what its own input caused.
        pumpPending();
        script.clear();
    }
    // The hook captures this fixture, so the window must be gone before the fixture's members are.
    void TearDown() override {
        DestroyWindow(hwnd);
        pumpPending();
    }

    // Points on the screen along each bar: `along` pixels from the bar's start, in the middle of its thickness.
    POINT onVertical(int along) const { return {kLeft + kWidth - b - v / 2, kTop + b + along}; }
    // Measured up from the window's bottom edge: past the border, then half the bar's thickness.
    POINT onHorizontal(int along) const { return {kLeft + b + along, kTop + kHeight - b - h / 2}; }
    // The vertical bar stops above the horizontal one, so that bar's height comes off as well as
    // both borders.
    int verticalLength() const { return kHeight - 2 * b - h; }
    int horizontalLength() const { return kWidth - 2 * b - v; }

    // Each helper pumps before it returns, so a test can check the records right after the call.
    static void down(POINT p) { plat::injectStylusDown(p.x, p.y), pumpPending(); }
    static void move(POINT p) { plat::injectStylusMove(p.x, p.y), pumpPending(); }
    static void up(POINT p) { plat::injectStylusUp(p.x, p.y), pumpPending(); }
    static void tap(POINT p) { down(p), up(p); }
};

// The same table serves both bars. Offsets of 3 pixels fall on an arrow, v + 2 lies just beyond
// the arrow and short of the thumb, and 0 stands for the middle of the bar, where the thumb is.
TEST_F(BarWindow, TheStylusOnEachPartOfABarReportsItsCode) {
    struct Case {
        const char* part;
        bool vertical;
        int along;  // from the bar's start; negative from its end
        std::vector<int> codes;
        int reportedPosition;
    } cases[] = {
        {"up arrow", true, 3, {SB_LINEUP, SB_ENDSCROLL}, 0},
        {"down arrow", true, -3, {SB_LINEDOWN, SB_ENDSCROLL}, 0},
        {"track above the thumb", true, v + 2, {SB_PAGEUP, SB_ENDSCROLL}, 0},
        {"track below the thumb", true, -v - 2, {SB_PAGEDOWN, SB_ENDSCROLL}, 0},
        {"vertical thumb, not moved", true, 0, {SB_THUMBPOSITION, SB_ENDSCROLL}, 45},
        {"left arrow", false, 3, {SB_LINELEFT, SB_ENDSCROLL}, 0},
        {"right arrow", false, -3, {SB_LINERIGHT, SB_ENDSCROLL}, 0},
        {"track left of the thumb", false, v + 2, {SB_PAGELEFT, SB_ENDSCROLL}, 0},
        {"track right of the thumb", false, -v - 2, {SB_PAGERIGHT, SB_ENDSCROLL}, 0},
        {"horizontal thumb, not moved", false, 0, {SB_THUMBPOSITION, SB_ENDSCROLL}, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        scrolls.clear();
        script.clear();
        const int length = c.vertical ? verticalLength() : horizontalLength();
        // Turns the table's offset into a distance from the start: with a length of 100, -3
        // becomes 97 and 0 becomes 50.
        const int along = c.along == 0 ? length / 2 : (c.along > 0 ? c.along : length + c.along);
        tap(c.vertical ? onVertical(along) : onHorizontal(along));
        const UINT message = c.vertical ? WM_VSCROLL : WM_HSCROLL;
        // A tap gives two reports, the part's code and then SB_ENDSCROLL. A thumb that was not
        // moved still reports its position, 45, but no SB_THUMBTRACK.
        EXPECT_EQ(scrolls, (std::vector<Scroll>{{message, c.codes[0], c.reportedPosition}, {message, c.codes[1], 0}}));
        EXPECT_EQ(GetScrollPos(hwnd, c.vertical ? SB_VERT : SB_HORZ), 45) << "the owner moves the position";
        EXPECT_TRUE(script.of(WM_LBUTTONDOWN).empty() && script.of(WM_LBUTTONUP).empty())
            << "the bar's stylus is not client input";
        ASSERT_EQ(script.of(WM_NCLBUTTONDOWN).size(), 1u);
        // The hit-test code in wParam tells the two bars apart.
        EXPECT_EQ(script.of(WM_NCLBUTTONDOWN)[0].wParam, static_cast<WPARAM>(c.vertical ? HTVSCROLL : HTHSCROLL));
    }
}

// While the thumb is dragged, nTrackPos follows the stylus and nPos keeps the owner's position.
// This owner never sets a new one, so nPos is still 45 when nTrackPos is 91.
TEST_F(BarWindow, DraggingTheThumbTracksAndEndsWhereItWasLetGo) {
    down(onVertical(verticalLength() / 2));
    // The overshoot has to be cut to the end of the range, and the bar must keep the stylus even
    // outside its window.
    move(onVertical(verticalLength() + 200));  // far past the end, even outside the window
    SCROLLINFO info{sizeof info, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_VERT, &info);
    EXPECT_EQ(info.nTrackPos, 91) << "the highest position that still shows a page";
    EXPECT_EQ(info.nPos, 45);
    EXPECT_TRUE(script.of(WM_MOUSEMOVE).empty()) << "moves of a held bar are not client input";
    up(onVertical(verticalLength() + 200));
    // Letting go repeats the last tracked position as SB_THUMBPOSITION, then SB_ENDSCROLL closes
    // the scroll with 0.
    EXPECT_EQ(scrolls, (std::vector<Scroll>{{WM_VSCROLL, SB_THUMBTRACK, 91},
                                            {WM_VSCROLL, SB_THUMBPOSITION, 91},
                                            {WM_VSCROLL, SB_ENDSCROLL, 0}}));
    EXPECT_EQ(GetCapture(), nullptr);
    // Ten pixels in from the corner is client area, well away from both bars.
    tap(POINT{kLeft + 10, kTop + 10});
    EXPECT_EQ(script.of(WM_LBUTTONDOWN).size(), 1u) << "after the bar lets go, the client gets the stylus again";
}

class HeldBar : public BarWindow {
protected:
    void SetUp() override {
        // Installed before the window exists and removed after it is destroyed, so the window
        // never sees the time source change.
        plat::TestClock::install(5'000'000);
        BarWindow::SetUp();
    }
    void TearDown() override {
        BarWindow::TearDown();
        plat::TestClock::uninstall();
    }
    // Returns just the codes that this step of time brought, in order. It empties scrolls first,
    // so a test that needs earlier entries must look at them before calling.
    std::vector<int> codesAfter(UINT ms) {
        scrolls.clear();
        plat::TestClock::advance(ms);
        pumpPending();
        std::vector<int> codes;
        for (const Scroll& s : scrolls) codes.push_back(s.code);
        return codes;
    }
};

// Checks each interval one millisecond short and then exactly on time. The first repeat waits for
// the longer pause, later ones for the repeat rate.
TEST_F(HeldBar, HoldingAnArrowRepeatsAfterAPauseAndWhileTheStylusStaysOnIt) {
    const POINT arrow = onVertical(verticalLength() - 3);
    down(arrow);
    // The first step comes with the press itself, before any time has passed.
    EXPECT_EQ(scrolls, (std::vector<Scroll>{{WM_VSCROLL, SB_LINEDOWN, 0}}));
    EXPECT_TRUE(codesAfter(plat::kScrollRepeatDelayMs - 1).empty());
    EXPECT_EQ(codesAfter(1), (std::vector<int>{SB_LINEDOWN}));
    EXPECT_TRUE(codesAfter(plat::kScrollRepeatRateMs - 1).empty());
    EXPECT_EQ(codesAfter(1), (std::vector<int>{SB_LINEDOWN}));
    // Leaving the arrow suspends the repeat without ending the scroll; coming back resumes it with
    // no new press.
    move(onVertical(verticalLength() / 2));  // off the arrow, onto the thumb
    EXPECT_TRUE(codesAfter(plat::kScrollRepeatRateMs).empty());
    move(arrow);
    EXPECT_EQ(codesAfter(plat::kScrollRepeatRateMs), (std::vector<int>{SB_LINEDOWN}));
    up(arrow);
    // Only the last entry is compared, because the repeat from the step before is still in the
    // list.
    EXPECT_EQ(scrolls.back(), (Scroll{WM_VSCROLL, SB_ENDSCROLL, 0}));
    EXPECT_TRUE(codesAfter(10 * plat::kScrollRepeatRateMs).empty()) << "nothing repeats after the stylus is up";
}

// The other window takes the capture while the stylus is still down. A held thumb must give its
// owner a final position before SB_ENDSCROLL; a held arrow has none to give.
TEST_F(HeldBar, ABarLetsGoWhenAnotherWindowTakesTheStylus) {
    struct Case {
        const char* held;
        int along;
        std::vector<int> endCodes;
    } cases[] = {
        {"thumb", verticalLength() / 2, {SB_THUMBPOSITION, SB_ENDSCROLL}},
        {"arrow", 3, {SB_ENDSCROLL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Script otherScript;
        // Placed clear of the bar window, which ends at 220 across and 190 down, so it cannot
        // cover the points tapped there.
        HWND other = makeWindow(&otherScript, WS_POPUP | WS_VISIBLE, 300, 300, 20, 20);
        down(onVertical(c.along));
        // Drops what the press reported, so the list holds just what losing the stylus brings.
        scrolls.clear();
        SetCapture(other);
        pumpPending();
        std::vector<int> codes;
        for (const Scroll& s : scrolls) codes.push_back(s.code);
        EXPECT_EQ(codes, c.endCodes);
        EXPECT_TRUE(codesAfter(10 * plat::kScrollRepeatRateMs).empty());
        // The capture must be given back first, or the tap below would go to the other window.
        ReleaseCapture();
        script.clear();
        tap(POINT{kLeft + 10, kTop + 10});
        EXPECT_EQ(script.of(WM_LBUTTONDOWN).size(), 1u) << "the client gets the stylus again";
        DestroyWindow(other);
    }
}

TEST_F(HeldBar, HoldingTheTrackPagesUntilTheThumbReachesTheStylus) {
    followPages = true;
    // One pixel before the down arrow's end of the track, so the thumb gets there only at its last
    // position.
    const POINT nearEnd = onVertical(verticalLength() - v - 1);
    down(nearEnd);
    // The press pages once at once, so the count starts with that page.
    int pages = static_cast<int>(scrolls.size());
    // Four pages are left after the press, so ten steps also show that paging stops and does not
    // just run out of time.
    for (int i = 0; i < 10; ++i) {
        const auto codes = codesAfter(plat::kScrollRepeatDelayMs);
        for (int code : codes) EXPECT_EQ(code, SB_PAGEDOWN);
        pages += static_cast<int>(codes.size());
    }
    EXPECT_EQ(pages, 5) << "45 -> 55 -> 65 -> 75 -> 85 -> 91, where the thumb covers the stylus";
    // The last page asks for 85 + 10 = 95, and SetScrollPos cuts it to 91.
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 91);
    up(nearEnd);
}

// The points sit next to the boundaries: the first column is border, one pixel further left is
// outside, and the corner point lies in the strips of both bars but belongs to neither.
TEST_F(BarWindow, HitTestingNamesThePartUnderThePoint) {
    struct Case {
        const char* where;
        POINT screen;
        LRESULT hit;
    } cases[] = {
        {"client area", {kLeft + 50, kTop + 50}, HTCLIENT},
        {"vertical bar", onVertical(verticalLength() / 2), HTVSCROLL},
        {"horizontal bar", onHorizontal(horizontalLength() / 2), HTHSCROLL},
        {"border", {kLeft, kTop + 50}, HTBORDER},
        {"corner between the bars", {kLeft + kWidth - b - 1, kTop + kHeight - b - 1}, HTBORDER},
        {"outside", {kLeft - 1, kTop}, HTNOWHERE},
    };
    // WM_NCHITTEST takes screen coordinates, so the points go in without conversion.
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.screen.x, c.screen.y)), c.hit) << c.where;
}

// A window created without scroll styles: the range it sets decides whether each bar shows.
TEST(NonClient, ABarComesWhenItsRangeOutgrowsThePageAndGoesWhenAllFits) {
    struct Case {
        const char* what;
        int bar;
        DWORD style;
    } cases[] = {{"vertical", SB_VERT, WS_VSCROLL}, {"horizontal", SB_HORZ, WS_HSCROLL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        HWND hwnd = makeWindow(&script, WS_POPUP | WS_VISIBLE, 10, 10, 100, 80);
        pumpPending();
        // Reads the style anew at each call, since SetScrollInfo is expected to change it.
        const auto styled = [&] { return (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & c.style) != 0; };
        // A vertical bar takes away width and a horizontal one height, so the side that matters
        // depends on the bar.
        const auto clientSize = [&] {
            RECT r;
            GetClientRect(hwnd, &r);
            return c.bar == SB_VERT ? r.right : r.bottom;
        };
        const int thickness = GetSystemMetrics(c.bar == SB_VERT ? SM_CXVSCROLL : SM_CYHSCROLL);

        // The range 0..9 holds 10 positions, exactly one page of 10, which is the largest range
        // that still fits.
        SCROLLINFO fits{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 9, 10, 0, 0};
        SetScrollInfo(hwnd, c.bar, &fits, TRUE);
        EXPECT_FALSE(styled()) << "a range within one page needs no bar";

        script.clear();
        // 0..30 holds 31 positions against a page of 10, so there is something to scroll.
        SCROLLINFO longer{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 30, 10, 0, 0};
        SetScrollInfo(hwnd, c.bar, &longer, TRUE);
        pumpPending();
        EXPECT_TRUE(styled());
        EXPECT_EQ(clientSize(), (c.bar == SB_VERT ? 100 : 80) - thickness) << "the bar takes its strip";
        EXPECT_FALSE(script.of(WM_SIZE).empty()) << "the window hears that its client area shrank";

        // The mask names the position alone, so the range and page set before it stay in force.
        SCROLLINFO position{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
        SetScrollInfo(hwnd, c.bar, &fits, TRUE);
        EXPECT_FALSE(styled()) << "everything fits again";
        EXPECT_EQ(clientSize(), c.bar == SB_VERT ? 100 : 80);
        SetScrollInfo(hwnd, c.bar, &position, TRUE);
        EXPECT_FALSE(styled()) << "a position alone changes nothing";

        // Brings the bar back first, so that the next call has a visible bar to keep.
        SetScrollInfo(hwnd, c.bar, &longer, TRUE);
        SCROLLINFO keep = fits;
        // The range is the one that removed the bar before; this flag is the single difference.
        keep.fMask |= SIF_DISABLENOSCROLL;
        SetScrollInfo(hwnd, c.bar, &keep, TRUE);
        EXPECT_TRUE(styled()) << "asked to keep a useless bar, shown disabled";
        DestroyWindow(hwnd);
    }
}

// Each change is applied to a fresh window whose first frame paint has been counted and cleared,
// so ncPaints is the cost of that change alone.
TEST(NonClient, TheFrameIsPaintedWhenItNeedsIt) {
    struct Case {
        const char* change;
        std::function<void(HWND)> apply;
        size_t ncPaints;
    } cases[] = {
        {"client invalidated", [](HWND w) { InvalidateRect(w, nullptr, TRUE); }, 0},
        {"frame redrawn", [](HWND w) { RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME); }, 1},
        {"frame changed",
         [](HWND w) { SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED); },
         1},
        {"sized", [](HWND w) { MoveWindow(w, 10, 10, 90, 70, TRUE); }, 1},
        {"shown again", [](HWND w) { ShowWindow(w, SW_HIDE), ShowWindow(w, SW_SHOW); }, 1},
    };
    for (const Case& c : cases) {
        Script script;
        HWND hwnd = makeWindow(&script, WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 80, 60);
        pumpPending();
        EXPECT_EQ(script.of(WM_NCPAINT).size(), 1u) << "first shown";
        script.clear();
        c.apply(hwnd);
        pumpPending();
        EXPECT_EQ(script.of(WM_NCPAINT).size(), c.ncPaints) << c.change;
        // The frame has to come before the background; the check applies where a frame paint is
        // expected.
        if (c.ncPaints)
            EXPECT_EQ(script.sequence({WM_NCPAINT, WM_ERASEBKGND}).front(), static_cast<UINT>(WM_NCPAINT)) << c.change;
        DestroyWindow(hwnd);
    }
    Script plain;
    HWND frameless = makeWindow(&plain, WS_POPUP | WS_VISIBLE, 10, 10, 80, 60);
    // Asks for a frame repaint outright, so the empty result comes from the missing border and
    // bars.
    RedrawWindow(frameless, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    pumpPending();
    EXPECT_TRUE(plain.of(WM_NCPAINT).empty()) << "a window without a non-client area has nothing to paint there";
    DestroyWindow(frameless);
}

// A parent that paints its whole client area red covers its children's frames; each child paints its frame
// and bar again after it.
TEST(NonClient, AChildsFrameAndBarSurviveTheParentRepaintingOverThem) {
    constexpr COLORREF kRed = RGB(255, 0, 0);
    Script parentScript, childScript;
    // The parent has no WS_CLIPCHILDREN, so its fill is not kept off the area under the child.
    parentScript.onMessage = [](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT all;
        // Takes the whole client area instead of the rectangle in ps, so the red reaches all of
        // the child's place.
        GetClientRect(w, &all);
        HBRUSH red = CreateSolidBrush(kRed);
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(w, &ps);
        return 0;
    };
    HWND parent = makeWindow(&parentScript, WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = makeWindow(&childScript, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 20, 20, 120, 120, parent, 1);
    // The range outgrows the page, so the bar stays visible, and position 0 puts the thumb at the
    // very top.
    SCROLLINFO top{sizeof(SCROLLINFO), SIF_ALL, 0, 20, 10, 0, 0};
    SetScrollInfo(child, SB_VERT, &top, TRUE);
    pumpPending();
    childScript.clear();

    // Only the parent is invalidated by the test; the child's repaint has to follow from that.
    InvalidateRect(parent, nullptr, TRUE);
    pumpPending();
    EXPECT_EQ(childScript.of(WM_NCPAINT).size(), 1u);
    const int b = GetSystemMetrics(SM_CXBORDER), v = GetSystemMetrics(SM_CXVSCROLL);
    // A window DC starts at the window's corner, not the client's, so the border and the bar can
    // be read with window coordinates.
    HDC dc = GetWindowDC(child);
    EXPECT_EQ(GetPixel(dc, 0, 60), GetSysColor(COLOR_WINDOWFRAME)) << "the border";
    // The thumb of a bar at its top lies just below the up arrow.
    EXPECT_EQ(GetPixel(dc, 120 - b - v / 2, b + v + 2), GetSysColor(COLOR_BTNSHADOW)) << "the thumb";
    // Two pixels above the down arrow, far from the thumb. The track's exact colour is left open;
    // it just must not be the parent's red.
    EXPECT_NE(GetPixel(dc, 120 - b - v / 2, 120 - b - v - 2), kRed) << "the track";
    ReleaseDC(child, dc);
    // Takes the child with it, while both scripts are still alive.
    DestroyWindow(parent);
}

}  // namespace
