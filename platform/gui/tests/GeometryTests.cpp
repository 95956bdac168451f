// Window and client rectangles, coordinate mapping, moving and sizing, z-order, hit testing, visibility.
#include "GuiTestSupport.h"

#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

using namespace guitest;

namespace {

// Makes real windows through makeWindow and compares rectangles, hit-test results and recorded
// messages with exact values. Expected sizes are built from the system metrics and screenMode(),
// so they hold whatever the border width or screen density. Where messages are counted,
// script.clear() first drops those that came from creating the window or from the step before.
// Each window keeps a pointer to its Script, so the script is declared before the windows and they
// are destroyed while it still lives. Destroying the top-level windows also takes their children
// away and leaves nothing on the screen for the next test to hit.
bool sameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST(Geometry, TheClientAreaLeavesOutBordersEdgesAndScrollBars) {
    // The horizontal metrics b and e serve for the heights below too, so the table takes borders
    // and edges to be as thick vertically as horizontally.
    const LONG b = GetSystemMetrics(SM_CXBORDER), e = GetSystemMetrics(SM_CXEDGE);
    const LONG v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);
    struct Case {
        DWORD style, exStyle;
        RECT client;
    };
    // A border or edge comes off both sides, a scroll bar off one side only. With b = 1 and e = 2,
    // the row with both border and client edge leaves 100 - 2 * 3 = 94 by 74. WS_CAPTION costs
    // only the border here: no title bar height is taken off.
    const Case cases[] = {
        {WS_POPUP, 0, {0, 0, 100, 80}},
        {WS_POPUP | WS_BORDER, 0, {0, 0, 100 - 2 * b, 80 - 2 * b}},
        {WS_POPUP | WS_CAPTION, 0, {0, 0, 100 - 2 * b, 80 - 2 * b}},
        {WS_POPUP, WS_EX_DLGMODALFRAME, {0, 0, 100 - 2 * b, 80 - 2 * b}},
        {WS_POPUP, WS_EX_STATICEDGE, {0, 0, 100 - 2 * b, 80 - 2 * b}},
        {WS_POPUP, WS_EX_CLIENTEDGE, {0, 0, 100 - 2 * e, 80 - 2 * e}},
        {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, {0, 0, 100 - 2 * (b + e), 80 - 2 * (b + e)}},
        {WS_POPUP | WS_BORDER | WS_VSCROLL, 0, {0, 0, 100 - 2 * b - v, 80 - 2 * b}},
        {WS_POPUP | WS_HSCROLL, 0, {0, 0, 100, 80 - h}},
        {WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 100 - v, 80 - h}},
    };
    Script script;
    for (const Case& c : cases) {
        HWND hwnd = makeWindow(&script, c.style, 0, 0, 100, 80, nullptr, 0, u"", c.exStyle);
        RECT client;
        GetClientRect(hwnd, &client);
        EXPECT_TRUE(sameRect(client, c.client)) << std::hex << c.style << " " << c.exStyle;
        DestroyWindow(hwnd);
    }
}

TEST(Geometry, CoordinatesMapBetweenClientAreasAndTheScreen) {
    Script script;
    HWND top = makeWindow(&script, WS_POPUP | WS_BORDER, 10, 20, 200, 200);
    // A child's position counts from the parent's client area, inside its border.
    HWND child = makeWindow(&script, WS_CHILD, 30, 40, 50, 50, top, 1);
    const LONG b = GetSystemMetrics(SM_CXBORDER);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    // The parent's 10, its border b and the child's 30 add up to 40 + b. The child has no border,
    // so its client origin is its own corner.
    EXPECT_EQ(p.x, 40 + b);
    EXPECT_EQ(p.y, 60 + b);
    // The same point seen from the parent: 40 + b less the parent's client origin at 10 + b leaves
    // 30, so the border cancels out.
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
    POINT pts[2] = {{1, 2}, {3, 4}};
    // The points are changed in place, and the shift applied to them comes back packed, x in the
    // low word and y in the high word. The second point moves from 3 to 3 + 30 = 33.
    const int offset = MapWindowPoints(child, top, pts, 2);
    EXPECT_EQ(LOWORD(offset), 30);
    EXPECT_EQ(HIWORD(offset), 40);
    EXPECT_EQ(pts[1].x, 33);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_TRUE(sameRect(r, RECT{40 + b, 60 + b, 90 + b, 110 + b}));
    GetWindowRect(GetDesktopWindow(), &r);
    const auto screen = plat::gfx::screenMode();
    EXPECT_TRUE(sameRect(r, RECT{0, 0, screen.width, screen.height}));
    DestroyWindow(top);
}

TEST(Geometry, MovingAndSizingSendTheirMessagesOnlyForRealChanges) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP | WS_BORDER, 0, 0, 100, 100);
    script.clear();
    MoveWindow(hwnd, 10, 10, 120, 90, TRUE);
    // The list must match in order as well as in content: the size is reported before the move,
    // and both come after WM_WINDOWPOSCHANGED.
    EXPECT_EQ(script.sequence({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
    const int b = GetSystemMetrics(SM_CXBORDER);
    // WM_SIZE carries the client size, not the 120 by 90 asked for: with a border of 1 that is 118
    // by 88.
    EXPECT_EQ(script.of(WM_SIZE)[0].lParam, MAKELPARAM(120 - 2 * b, 90 - 2 * b));
    EXPECT_EQ(script.of(WM_MOVE)[0].lParam, MAKELPARAM(10 + b, 10 + b)) << "the client area's origin";

    script.clear();
    // SWP_NOSIZE makes the call ignore the zero width and height, so the window keeps its 120 by
    // 90 and no WM_SIZE is due.
    SetWindowPos(hwnd, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(script.of(WM_SIZE).empty());
    EXPECT_EQ(script.of(WM_MOVE).size(), 1u);

    script.clear();
    // The position is the one set by SetWindowPos and the size the one from the first MoveWindow,
    // so this call asks for what already holds.
    MoveWindow(hwnd, 20, 30, 120, 90, TRUE);
    EXPECT_TRUE(script.of(WM_WINDOWPOSCHANGED).empty()) << "nothing changed";

    // From another thread the change is made on the window's own thread.
    std::promise<DWORD> sizedOn;
    // A promise takes a single value, so the hook below counts on one WM_SIZE from the move: a
    // second would throw from inside the window procedure.
    auto sizedFuture = sizedOn.get_future();
    script.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SIZE) sizedOn.set_value(GetCurrentThreadId());
        return std::nullopt;
    };
    auto mover = std::async(std::launch::async, [&] { return MoveWindow(hwnd, 0, 0, 50, 50, FALSE); });
    // This thread owns the window and must keep pumping while the other one waits in MoveWindow.
    // Blocking on mover.get() straight away would leave both threads waiting for each other.
    ASSERT_TRUE(pumpUntil([&] { return mover.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(mover.get());
    ASSERT_TRUE(ready(sizedFuture));
    EXPECT_EQ(sizedFuture.get(), GetCurrentThreadId());
    // DestroyWindow still sends messages through the script, so the hook, which refers to locals
    // of this test, comes off first.
    script.onMessage = nullptr;
    DestroyWindow(hwnd);
}

TEST(Geometry, TheStylusPassesThroughATransparentChild) {
    Script script;
    HWND parent = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Covers the whole parent, so it is the first candidate at every point tested here.
    HWND frame = makeWindow(&script, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent, 1, u"", WS_EX_TRANSPARENT);
    HWND inside = makeWindow(&script, WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent, 2);
    EXPECT_EQ(WindowFromPoint(POINT{15, 15}), inside) << "the child created first lies above, but lets it through";
    // Nothing but the transparent frame lies over this point, so the hit falls through to the
    // parent itself.
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), parent);
    // Without the transparent style the frame takes the hit, which also proves that it lay above
    // the other child all along.
    SetWindowLong(frame, GWL_EXSTYLE, 0);
    EXPECT_EQ(WindowFromPoint(POINT{15, 15}), frame);
    DestroyWindow(parent);
}

TEST(Geometry, HitTestingFollowsZOrderVisibilityAndTheTopmostBand) {
    Script script;
    HWND lower = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND upper = makeWindow(&script, WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    // The three windows overlap in steps: (60, 60) lies in lower and upper, (95, 95) in all three,
    // and (10, 10) in lower alone. Among the ordinary popups the one created last starts in front.
    HWND pinned = makeWindow(&script, WS_POPUP | WS_VISIBLE, 90, 90, 20, 20, nullptr, 0, u"", WS_EX_TOPMOST);
    HWND hiddenChild = makeWindow(&script, WS_CHILD, 0, 0, 10, 10, lower, 1);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), upper);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), lower) << "a hidden child is passed over";
    EXPECT_EQ(WindowFromPoint(POINT{95, 95}), pinned);
    BringWindowToTop(lower);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), lower);
    EXPECT_EQ(WindowFromPoint(POINT{95, 95}), pinned) << "topmost windows stay above the others";
    // The flags leave place and size alone, so the zeros are ignored and only the topmost standing
    // is lost. After that, raising upper is enough to cover this window.
    SetWindowPos(pinned, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop(upper);
    EXPECT_EQ(WindowFromPoint(POINT{95, 95}), upper);
    // The windows end at 150, so this point is over none of them and the desktop window answers.
    EXPECT_EQ(WindowFromPoint(POINT{239, 319}), GetDesktopWindow());

    // Unlike WindowFromPoint, this call takes client coordinates and counts hidden children. With
    // CWP_SKIPINVISIBLE the parent itself is the answer, and a point outside the parent gives
    // null.
    EXPECT_EQ(ChildWindowFromPoint(lower, POINT{5, 5}), hiddenChild);
    EXPECT_EQ(ChildWindowFromPointEx(lower, POINT{5, 5}, CWP_SKIPINVISIBLE), lower);
    EXPECT_EQ(ChildWindowFromPoint(lower, POINT{500, 5}), nullptr);
    for (HWND h : {lower, upper, pinned}) DestroyWindow(h);
}

// A dialog beneath another one gets its bar when the screen turns: the one in front stays in front and active.
TEST(Geometry, ShowingAWindowsOwnBarNeitherActivatesNorRaisesIt) {
    Script script;
    HWND lower = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // It has the same rectangle as lower, so a hit test at (50, 50) tells which of the two is in
    // front.
    HWND upper = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetActiveWindow(upper);
    for (BOOL show : {TRUE, FALSE}) {
        ShowScrollBar(lower, SB_VERT, show);
        EXPECT_EQ((GetWindowLong(lower, GWL_STYLE) & WS_VSCROLL) != 0, show != FALSE);
        EXPECT_EQ(GetActiveWindow(), upper) << "shown " << show;
        EXPECT_EQ(WindowFromPoint(POINT{50, 50}), upper) << "shown " << show;
    }
    for (HWND h : {lower, upper}) DestroyWindow(h);
}

TEST(Visibility, ShowWindowReportsThePreviousStateAndParentsHideChildren) {
    Script script;
    HWND top = makeWindow(&script, WS_POPUP, 0, 0, 100, 100);
    // The child has its own WS_VISIBLE from the start, yet IsWindowVisible also asks that its
    // parent be visible.
    HWND child = makeWindow(&script, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    script.clear();
    // The result tells whether the window was visible before, not whether the call worked, so the
    // first call returns FALSE and the second TRUE.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_EQ(script.of(WM_SHOWWINDOW).size(), 1u) << "no message when nothing changes";
    EXPECT_EQ(script.of(WM_SHOWWINDOW)[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));

    script.clear();
    // The result tells whether the window was disabled before. Three calls make two real changes,
    // hence two WM_ENABLE messages further down.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    auto enables = script.of(WM_ENABLE);
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(enables[1].wParam, static_cast<WPARAM>(TRUE));
    DestroyWindow(top);
}

TEST(Screen, DefaultsToTheDeviceScreenAndCanBeSet) {
    const auto screen = plat::gfx::screenMode();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height);
    plat::setScreenSize(320, 240);
    Script script;
    // With default position and size, the overlapped window fills the whole screen that was just
    // set.
    HWND hwnd = makeWindow(&script, WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_TRUE(sameRect(r, RECT{0, 0, 320, 240}));
    DestroyWindow(hwnd);
    // The size set above holds for the whole process, so it must be undone or later tests would
    // see a 320 by 240 screen.
    plat::resetSystemMetrics();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width);
}

TEST(RectHelpers, BehaveAsOnThePlatform) {
    RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, out;
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(sameRect(out, RECT{5, 5, 10, 10}));
    RECT far{30, 30, 40, 40};
    EXPECT_FALSE(IntersectRect(&out, &a, &far));
    // A failed intersection still writes its output, as an all-zero rectangle, so the earlier
    // result does not linger.
    EXPECT_TRUE(sameRect(out, RECT{0, 0, 0, 0}));
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_TRUE(sameRect(out, RECT{0, 0, 20, 20}));
    // No width, since left equals right, is enough to be empty despite the height of 6.
    RECT empty{3, 3, 3, 9};
    EXPECT_TRUE(IsRectEmpty(&empty));
    EXPECT_TRUE(UnionRect(&out, &empty, &b));
    EXPECT_TRUE(sameRect(out, b)) << "empty rectangles do not count in a union";
    EXPECT_TRUE(PtInRect(&a, POINT{0, 9}));
    EXPECT_FALSE(PtInRect(&a, POINT{10, 5})) << "right and bottom lie outside";
    // A positive amount grows both sides and a negative one shrinks them: x runs from 0 - 2 to 10
    // + 2, y from 0 + 1 to 10 - 1.
    InflateRect(&a, 2, -1);
    EXPECT_TRUE(sameRect(a, RECT{-2, 1, 12, 9}));
    OffsetRect(&a, 2, -1);
    EXPECT_TRUE(sameRect(a, RECT{0, 0, 14, 8}));
    // The band spans the full width of the other rectangle, so what remains is again a rectangle
    // and can be returned as one.
    RECT top{0, 0, 10, 10}, band{0, 0, 10, 4};
    EXPECT_TRUE(SubtractRect(&out, &top, &band));
    EXPECT_TRUE(sameRect(out, RECT{0, 4, 10, 10}));
}

}  // namespace
