// The popup text on the test clock: its delay, its pointer poll, its size, and the tree tip that uses it.
#include "PopupText.h"
#include "TreeTipHook.h"
#include "WidgetTestSupport.h"

#include "plat/AfxCmnCtrls.h"
#include "plat/Controls.h"
#include "plat/Tick.h"

using namespace widgettest;

namespace {

HWND plainWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    // Static, so the class is registered on the first call and its name reused by later ones.
    static const LPCTSTR className = AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return ::CreateWindowEx(0, className, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

// Sets up two windows that do not overlap and a hidden tip on the first. Time stands still unless
// a test calls advance, which makes the delay and the poll exact to the millisecond.
struct PopupTextTest : ::testing::Test {
    CWinApp app{u"Popup Test"};
    HWND parent = nullptr;
    HWND elsewhere = nullptr;
    CPopupText tip;

    void SetUp() override {
        // Installed before the tip exists, so that its timers run on the test clock from the
        // start.
        plat::TestClock::install(1000);
        parent = plainWindow(WS_POPUP | WS_VISIBLE, 0, 0, scaled(200), scaled(100));
        // Starts at 150 while the parent ends at 100, so the stylus is over one window or the
        // other, never both.
        elsewhere = plainWindow(WS_POPUP | WS_VISIBLE, 0, scaled(150), scaled(200), scaled(100));
        ASSERT_TRUE(tip.Create(scaled(10), scaled(10), CWnd::FromHandle(parent), 0, 0));
        tip.Cancel();
        // The poll hides a tip whose parent is not under the stylus, so the tests begin with it
        // there.
        stylusOver(parent);
    }
    void TearDown() override {
        // The tip goes before the parent it was created on, and the messages left over are handled
        // while the test clock is still in place.
        if (tip.GetSafeHwnd()) tip.DestroyWindow();
        ::DestroyWindow(elsewhere);
        ::DestroyWindow(parent);
        pump();
        plat::TestClock::uninstall();
    }
    static void advance(uint64_t ms) {
        plat::TestClock::advance(ms);
        // Moving the clock alone shows nothing; the timers that came due take effect when their
        // messages are handled.
        pump();
    }
    // The middle of either test window, as both are 200 by 100 before scaling.
    static void stylusOver(HWND hwnd) { moveTo(hwnd, {scaled(100), scaled(50)}); }
    bool shown() const { return tip.IsWindowVisible() != FALSE; }
};

TEST_F(PopupTextTest, ShowsAfterItsDelayAndNotBefore) {
    tip.SetWindowText(u"Video/Clips");
    tip.ShowDelayed(200);
    pump();
    EXPECT_FALSE(shown());
    // One millisecond short of the delay; the next step completes the 200.
    advance(199);
    EXPECT_FALSE(shown());
    advance(1);
    EXPECT_TRUE(shown());
}

TEST_F(PopupTextTest, ASecondShowRestartsTheDelay) {
    tip.SetWindowText(u"Video");
    tip.ShowDelayed(200);
    advance(150);
    tip.ShowDelayed(200);
    // Now 250 ms after the first call but just 100 after the second. A tip still counting from the
    // first would already be showing.
    advance(100);
    EXPECT_FALSE(shown());
    advance(100);
    EXPECT_TRUE(shown());
}

TEST_F(PopupTextTest, StaysWhileTheStylusIsOnItsParentAndHidesWhenItGoesElsewhere) {
    tip.SetWindowText(u"Video");
    // A delay of zero shows the tip within the call, with no need to pump.
    tip.ShowDelayed(0);
    EXPECT_TRUE(shown());
    advance(CPopupText::POLL_INTERVAL);
    advance(CPopupText::POLL_INTERVAL);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(tip.HasPointerLeft());

    stylusOver(elsewhere);
    // The tip notices the move at its next poll, so one interval has to pass.
    advance(CPopupText::POLL_INTERVAL);
    EXPECT_FALSE(shown());
    // Lets a caller tell this kind of hiding from the tip still being wanted.
    EXPECT_TRUE(tip.HasPointerLeft());
}

TEST_F(PopupTextTest, ATapOnTheTipHidesIt) {
    tip.SetWindowText(u"Video");
    tip.ShowDelayed(0);
    tapAt(tip, {1, 1});
    EXPECT_FALSE(shown());
}

TEST_F(PopupTextTest, FitsItsTextAndARightJustifiedTipGrowsToTheLeft) {
    CPopupText right;
    // The x passed in is the right edge for this style, and the tip widens away from it.
    ASSERT_TRUE(right.Create(scaled(150), scaled(10), CWnd::FromHandle(parent), CPopupText::PTS_JUSTIFYRIGHT, 0));
    right.SetWindowText(u"ab");
    CRect shortRect;
    right.GetWindowRect(&shortRect);
    right.SetWindowText(u"a much longer text");
    CRect longRect;
    right.GetWindowRect(&longRect);
    // The longer text may move only the left edge; right and top must hold still.
    EXPECT_EQ(longRect.right, shortRect.right);
    EXPECT_LT(longRect.left, shortRect.left);
    EXPECT_EQ(longRect.top, shortRect.top);

    tip.SetWindowText(u"a much longer text");
    CRect leftRect;
    tip.GetWindowRect(&leftRect);
    EXPECT_EQ(leftRect.left, scaled(10));
    // Justification changes where the tip sits, not how wide the same text makes it.
    EXPECT_EQ(leftRect.Width(), longRect.Width());
    // The fixture destroys only its own tip, so this one has to go here, before the parent does.
    right.DestroyWindow();
}

// A tree with one label that fits and one that runs past the right edge. The stylus is down on the tree and
// drawn over it, as a user drags over the labels to read them.
struct TreeTipTest : PopupTextTest {
    CTreeCtrl tree;
    CTreeTipHook hook;
    HTREEITEM shortItem = nullptr;
    HTREEITEM longItem = nullptr;

    void SetUp() override {
        // The tree needs the parent window and the test clock that the base fixture makes.
        PopupTextTest::SetUp();
        plat::ensureStandardControls();
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES, CRect(0, 0, scaled(120), scaled(90)),
                                CWnd::FromHandle(parent), 77));
        shortItem = tree.InsertItem(u"Video");
        longItem = tree.InsertItem(u"Documents from the office server");
        hook.Attach(&tree);
        // Near the bottom, below the two labels, so that pressing the stylus does not start a tip
        // by itself.
        POINT below{scaled(2), scaled(85)};
        ::ClientToScreen(tree, &below);
        plat::injectStylusDown(below.x, below.y);
        pump();
    }
    void TearDown() override {
        // The tests leave the stylus in different places, so it is lifted wherever it is now.
        POINT at{};
        ::GetCursorPos(&at);
        plat::injectStylusUp(at.x, at.y);
        pump();
        // This tip is a global shared by the tests, so one left showing or waiting would leak into
        // the next. The hook is then taken off while the tree still exists, and the base fixture
        // comes last because it destroys the parent.
        g_PopupText.Cancel();
        hook.HookWindow(nullptr);
        tree.DestroyWindow();
        PopupTextTest::TearDown();
    }
    void over(HTREEITEM item) {
        CRect label;
        // TRUE asks for the text's rectangle, not the whole row, so the point lies on the label
        // itself.
        tree.GetItemRect(item, &label, TRUE);
        moveTo(tree, {label.left + 2, (label.top + label.bottom) / 2});
    }
    bool tipShown() const { return g_PopupText.IsWindowVisible() != FALSE; }
};

TEST_F(TreeTipTest, ACutOffLabelShowsWholeInATipAfterTheDelay) {
    // The id given to the tree when it was created, which the hook picks up from the attached
    // control.
    EXPECT_EQ(hook.GetControlId(), 77u);
    // The tip's window is made when a label first needs it.
    EXPECT_EQ(g_PopupText.GetSafeHwnd(), nullptr);
    over(longItem);
    EXPECT_FALSE(tipShown());
    advance(static_cast<uint64_t>(g_TipDelay));
    ASSERT_TRUE(tipShown());
    CString text;
    g_PopupText.GetWindowText(text);
    EXPECT_EQ(text, u"Documents from the office server");
    CRect label;
    tree.GetItemRect(longItem, &label, TRUE);
    // The tip's rectangle is in screen coordinates, so the label's must be as well.
    tree.ClientToScreen(&label);
    CRect tipRect;
    g_PopupText.GetWindowRect(&tipRect);
    // The tip starts 3 pixels left of the label at either density, and at the same height.
    EXPECT_EQ(tipRect.left, label.left - 3);
    EXPECT_EQ(tipRect.top, label.top);
    // Wider than the whole tree, so the text that was cut off can be read.
    EXPECT_GT(tipRect.right, label.left + scaled(120));
    // The stylus stays on the tree: the poll keeps the tip.
    advance(CPopupText::POLL_INTERVAL);
    EXPECT_TRUE(tipShown());
}

TEST_F(TreeTipTest, ALabelThatFitsShowsNoTipAndEmptySpaceCancelsOne) {
    over(shortItem);
    advance(static_cast<uint64_t>(g_TipDelay));
    EXPECT_FALSE(tipShown());
    // The window is made on first need, so its absence shows that no tip was even prepared for the
    // short label.
    EXPECT_EQ(g_PopupText.GetSafeHwnd(), nullptr);

    over(longItem);
    advance(static_cast<uint64_t>(g_TipDelay));
    ASSERT_TRUE(tipShown());
    // Empty space below the labels. The tip must go at once, with no time passing, so this is the
    // hook's work and not the poll's.
    moveTo(tree, {scaled(60), scaled(85)});
    EXPECT_FALSE(tipShown());
}

}  // namespace
