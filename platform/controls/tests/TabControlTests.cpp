// The tab control driven by the stylus and the keys: the current tab, the notifications, a parent that refuses a
// change, and the arrows of a row wider than the control.
#include "ControlTestSupport.h"
#include "plat/controls/TabControl.h"

#include <string>
#include <vector>

using namespace controltest;

namespace {

// Drives a tab control with its tabs along the bottom through messages, taps and keys, and
// compares the current tab, the item rectangles and the codes recorded in notifications. A test
// calls makeTabs first, which leaves that list empty, then acts and compares. Setting onNotify
// lets a test answer in the parent's place. Rectangles are asked of the control each time, because
// scrolling moves them.
class TabControlTest : public ControlTest {
protected:
    // The texts come by value because pszText is a pointer to writable characters, which
    // text.data() gives only for a string that is not const.
    HWND makeTabs(int width, std::vector<std::u16string> texts) {
        const HWND tabs = child(WC_TABCONTROL, TCS_BOTTOM, 0, 0, width, 120);
        for (auto& text : texts) {
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = text.data();
            // The count before the insertion is the new index, so the items keep the order of the
            // vector: the first goes in at 0, the second at 1.
            SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
        }
        // Messages still queued from the creation are handled before the list is cleared, so what
        // they cause is not counted in the test.
        guitest::pumpPending();
        notifications.clear();
        return tabs;
    }
    static RECT itemRect(HWND tabs, int index) {
        RECT rc{};
        EXPECT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc)));
        return rc;
    }
    static void tapItem(HWND tabs, int index) {
        const RECT rc = itemRect(tabs, index);
        tap(tabs, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    static int current(HWND tabs) { return static_cast<int>(SendMessage(tabs, TCM_GETCURSEL, 0, 0)); }
};

TEST_F(TabControlTest, StylusAndArrowKeysMoveTheCurrentTabAndTellTheParent) {
    const HWND tabs = makeTabs(200, {u"General", u"Proxy", u"Others"});
    ASSERT_EQ(current(tabs), 0);
    const RECT first = itemRect(tabs, 0);
    EXPECT_EQ(first.bottom, scaled(120)) << "the tabs run along the bottom";

    struct Step {
        const char* what;
        int tapIndex;  // -1: the key instead
        UINT key;
        int expected;
        std::vector<UINT> told;
    };
    // The steps share one control, so their order matters: Left gives 1 only because the taps left
    // tab 2 current. An empty list means that a step which changes nothing must tell the parent
    // nothing.
    const std::vector<Step> steps = {
        {"tap another tab", 2, 0, 2, {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"tap the current tab", 2, 0, 2, {}},
        {"Right on the last tab", -1, VK_RIGHT, 2, {}},
        {"Left", -1, VK_LEFT, 1, {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"Left again", -1, VK_LEFT, 0, {TCN_SELCHANGING, TCN_SELCHANGE}},
        {"Left on the first tab", -1, VK_LEFT, 0, {}},
        {"Right", -1, VK_RIGHT, 1, {TCN_SELCHANGING, TCN_SELCHANGE}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        notifications.clear();
        if (s.tapIndex >= 0) tapItem(tabs, s.tapIndex);
        else key(s.key);
        EXPECT_EQ(current(tabs), s.expected);
        EXPECT_EQ(notifications, s.told);
    }
    EXPECT_EQ(GetFocus(), tabs) << "a tap gives the tabs the focus";
}

TEST_F(TabControlTest, AParentThatRefusesTheChangeKeepsTheCurrentTab) {
    const HWND tabs = makeTabs(200, {u"One", u"Two"});
    // A nonzero answer to TCN_SELCHANGING refuses the change; any other code is answered with 0.
    onNotify = [](const NMHDR& nm) -> LRESULT { return nm.code == TCN_SELCHANGING; };
    tapItem(tabs, 1);
    SetFocus(tabs);
    key(VK_RIGHT);
    EXPECT_EQ(current(tabs), 0);
    // One refused attempt comes from the tap and one from the key, and neither is followed by
    // TCN_SELCHANGE.
    EXPECT_EQ(notifications, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGING}));

    // TCM_SETCURSEL returns the tab that was current, here 0. Index 5 is out of range for two
    // tabs, so it gives -1 and leaves tab 1 current. The list stays at two entries although the
    // refusing handler is still set.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 1, 0), 0) << "the program itself needs no consent";
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(current(tabs), 1);
    EXPECT_EQ(notifications.size(), 2u);
}

TEST_F(TabControlTest, ARowWiderThanTheControlScrollsByItsArrowsAndToTheCurrentTab) {
    const HWND tabs = makeTabs(90, {u"General", u"Connection", u"Traffics", u"Protocol"});
    RECT client{};
    GetClientRect(tabs, &client);
    const RECT last = itemRect(tabs, 3);
    ASSERT_GT(last.right, client.right);
    EXPECT_EQ(itemRect(tabs, 0).left, 0);

    // The arrows sit at the right end of the strip: the right one scrolls by one tab.
    const int arrowY = (last.top + last.bottom) / 2;
    // Each arrow is scaled(14) wide, so 7 from the right edge is the middle of the right arrow and
    // 21, which is 14 + 7, the middle of the left one.
    tap(tabs, client.right - scaled(7), arrowY);
    EXPECT_EQ(itemRect(tabs, 1).left, 0);
    tap(tabs, client.right - scaled(21), arrowY);
    EXPECT_EQ(itemRect(tabs, 0).left, 0);
    EXPECT_EQ(current(tabs), 0) << "scrolling does not change the current tab";

    SetFocus(tabs);
    for (int i = 0; i < 3; ++i) key(VK_RIGHT);
    EXPECT_EQ(current(tabs), 3);
    // The two arrows cover the last 2 * scaled(14) of the strip, so a tab in full view has to end
    // before them.
    EXPECT_LE(itemRect(tabs, 3).right, client.right - 2 * scaled(14)) << "the current tab is scrolled into view";
    EXPECT_GE(itemRect(tabs, 3).left, 0);
}

TEST_F(TabControlTest, AdjustRectGivesTheDisplayAreaAboveTheTabsAndBack) {
    const HWND tabs = makeTabs(200, {u"One"});
    RECT window{0, 0, scaled(200), scaled(120)};
    RECT area = window;
    ASSERT_TRUE(SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area)));
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.bottom, itemRect(tabs, 0).top);
    // The message rewrites the rectangle in place, so the display area found above goes in and the
    // window rectangle comes out.
    ASSERT_TRUE(SendMessage(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area)));
    EXPECT_EQ(area.bottom, window.bottom);
}

}  // namespace

namespace {

TEST_F(TabControlTest, LooksAsBeforeScrolledWithItsArrows) {
    const HWND tabs = makeTabs(150, {u"General", u"Connection", u"Traffics", u"Protocol"});
    // The control is cut down to a low strip before tab 2 is made current, so the selection works
    // with the final width.
    MoveWindow(tabs, 0, 0, scaled(150), scaled(24), FALSE);
    SendMessage(tabs, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SendMessage(tabs, TCM_SETCURSEL, 2, 0);
    SetFocus(tabs);
    expectLooksAsBefore(tabs, "tabs");
}

}  // namespace
