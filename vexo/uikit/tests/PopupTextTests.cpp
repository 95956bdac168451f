// The popup text on the test clock: its delay, its pointer poll and its size.
#include "PopupText.h"
#include "WidgetTestSupport.h"

#include "plat/Tick.h"

using namespace widgettest;

namespace {

HWND plainWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    static const LPCTSTR className = AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return ::CreateWindowEx(0, className, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

struct PopupTextTest : ::testing::Test {
    CWinApp app{u"Popup Test"};
    HWND parent = nullptr;
    HWND elsewhere = nullptr;
    CPopupText tip;

    void SetUp() override {
        plat::TestClock::install(1000);
        parent = plainWindow(WS_POPUP | WS_VISIBLE, 0, 0, scaled(200), scaled(100));
        elsewhere = plainWindow(WS_POPUP | WS_VISIBLE, 0, scaled(150), scaled(200), scaled(100));
        ASSERT_TRUE(tip.Create(scaled(10), scaled(10), CWnd::FromHandle(parent), 0, 0));
        tip.Cancel();
        stylusOver(parent);
    }
    void TearDown() override {
        if (tip.GetSafeHwnd()) tip.DestroyWindow();
        ::DestroyWindow(elsewhere);
        ::DestroyWindow(parent);
        pump();
        plat::TestClock::uninstall();
    }
    static void advance(uint64_t ms) {
        plat::TestClock::advance(ms);
        pump();
    }
    static void stylusOver(HWND hwnd) { moveTo(hwnd, {scaled(100), scaled(50)}); }
    bool shown() const { return tip.IsWindowVisible() != FALSE; }
};

TEST_F(PopupTextTest, ShowsAfterItsDelayAndNotBefore) {
    tip.SetWindowText(u"Video/Clips");
    tip.ShowDelayed(200);
    pump();
    EXPECT_FALSE(shown());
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
    advance(100);
    EXPECT_FALSE(shown());
    advance(100);
    EXPECT_TRUE(shown());
}

TEST_F(PopupTextTest, StaysWhileTheStylusIsOnItsParentAndHidesWhenItGoesElsewhere) {
    tip.SetWindowText(u"Video");
    tip.ShowDelayed(0);
    EXPECT_TRUE(shown());
    advance(CPopupText::POLL_INTERVAL);
    advance(CPopupText::POLL_INTERVAL);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(tip.HasPointerLeft());

    stylusOver(elsewhere);
    advance(CPopupText::POLL_INTERVAL);
    EXPECT_FALSE(shown());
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
    ASSERT_TRUE(right.Create(scaled(150), scaled(10), CWnd::FromHandle(parent), CPopupText::PTS_JUSTIFYRIGHT, 0));
    right.SetWindowText(u"ab");
    CRect shortRect;
    right.GetWindowRect(&shortRect);
    right.SetWindowText(u"a much longer text");
    CRect longRect;
    right.GetWindowRect(&longRect);
    EXPECT_EQ(longRect.right, shortRect.right);
    EXPECT_LT(longRect.left, shortRect.left);
    EXPECT_EQ(longRect.top, shortRect.top);

    tip.SetWindowText(u"a much longer text");
    CRect leftRect;
    tip.GetWindowRect(&leftRect);
    EXPECT_EQ(leftRect.left, scaled(10));
    EXPECT_EQ(leftRect.Width(), longRect.Width());
    right.DestroyWindow();
}

}  // namespace
