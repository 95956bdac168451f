// The Home page: its twelve entries, the keys that move the focus over its grid, taps that run an entry's
// command, the status header, and the page as the user sees it.
#include "PageTestFixture.h"

#include "plat/Input.h"
#include "plat/Text.h"
#include "testsupport/GoldenImage.h"

namespace page_test {
namespace {

// Checks the Home page through the global g_HomePane, with the fixture's m_view as the window that
// collects the commands it sends. Settings are stored directly and reach the entries through
// RebuildItems. Layout decides how many columns and whole rows there are, and keys, taps and
// scroll requests then work on that grid. The focus is an entry's index from 0 to 11, or -1 for
// nothing, or -2 for the header above the grid.
class HomePaneTest : public PageTest {};

TEST_F(HomePaneTest, TwelveEntriesWithTheirCommandsInOrder) {
    const struct {
        const char* label;
        UINT command;
    } expected[] = {
        {"New", 32771},      {"Max", 32888},        {"14.4 Kb/s", 32918}, {"Show All", 32921},
        {"Run All", 32890},  {"Stop All", 32889},   {"Pause All", 32891}, {"Storage", 32887},
        {"Wake Up", 32916},  {"Pocket IE", 32922},  {"Help", 32892},      {"About", 57664},
    };
    // The count has to hold before the loop, which dereferences the items 0 to 11.
    ASSERT_EQ(g_HomePane.GetItemCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(utf8(g_HomePane.GetItem(i)->strLabel), expected[i].label) << i;
        EXPECT_EQ(g_HomePane.GetItem(i)->nCommand, expected[i].command) << i;
    }
    EXPECT_EQ(utf8(g_HomePane.GetItem(2)->strDescription), "Speed 14.4 Kb/s");
    // Rebuilding twice leaves one set.
    g_HomePane.RebuildItems();
    EXPECT_EQ(g_HomePane.GetItemCount(), 12);
}

TEST_F(HomePaneTest, TrafficPresetAndSpeedEntriesFollowTheSettings) {
    const struct {
        DWORD preset;
        const char* label;
        const char* description;
    } cases[] = {
        {0, "Min", "Light Bandwidth Usage"},
        {1, "Medium", "Medium Bandwidth Usage"},
        {2, "Max", "Use All Available Bandwidth"},
        {7, "Max", "Use All Available Bandwidth"},
    };
    // A stored preset shows only after RebuildItems. Preset 7 stands for values above 2, which get
    // the texts of Max.
    for (const auto& c : cases) {
        g_Settings.Connections.dwCT.store(c.preset);
        g_HomePane.RebuildItems();
        EXPECT_EQ(utf8(g_HomePane.GetItem(1)->strLabel), c.label);
        EXPECT_EQ(utf8(g_HomePane.GetItem(1)->strDescription), c.description);
    }
    // 10 is the last of the eleven speeds, so this also checks the upper end of the index.
    g_Settings.Connections.dwCurType.store(10);
    g_HomePane.RebuildItems();
    EXPECT_EQ(utf8(g_HomePane.GetItem(2)->strLabel), "LAN");
}

TEST(ConnectionSpeedName, NamesTheElevenSpeedsAndNothingElse) {
    const char* names[] = {"14.4 Kb/s", "28.8 Kb/s", "33.6 Kb/s", "56.4 Kb/s", "128 Kb/s", "256 Kb/s",
                           "384 Kb/s",  "512 Kb/s",  "1 Mb/s",    "3G/HSPDA",  "LAN"};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(utf8(GetConnectionSpeedName(i)), names[i]);
    for (int other : {-1, 11, 1000}) EXPECT_EQ(utf8(GetConnectionSpeedName(other)), "Unknown");
}

TEST_F(HomePaneTest, KeysMoveTheFocusOverFourColumns) {
    ASSERT_EQ(g_HomePane.GetColumns(), 4);
    // Twelve entries in four columns make three rows, so Up and Down change the index by 4: 7 goes
    // to 11. Leaving the grid at the top gives -2 and at the bottom -1, which closes a ring. Left
    // at 0 and Right at 11 stay put but still count as consumed.
    const struct {
        int from;
        UINT key;
        int to;
        int consumed;
    } cases[] = {
        {-1, VK_UP, 11, 1},  {-1, VK_DOWN, -2, 1}, {-2, VK_DOWN, 0, 1},  {-2, VK_UP, -1, 1},
        {0, VK_UP, -2, 1},   {3, VK_UP, -2, 1},    {4, VK_UP, 0, 1},     {7, VK_DOWN, 11, 1},
        {8, VK_DOWN, -1, 1}, {9, VK_DOWN, -1, 1},  {11, VK_DOWN, -1, 1}, {0, VK_LEFT, 0, 1},
        {5, VK_LEFT, 4, 1},  {11, VK_RIGHT, 11, 1}, {6, VK_RIGHT, 7, 1},
        {-1, VK_LEFT, -1, 0}, {-1, VK_RIGHT, -1, 0}, {-1, VK_RETURN, -1, 0}, {4, VK_ESCAPE, 4, 0},
    };
    for (const auto& c : cases) {
        g_HomePane.SetFocus(c.from);
        EXPECT_EQ(g_HomePane.Key(c.key), c.consumed) << c.from << " key " << c.key;
        EXPECT_EQ(g_HomePane.GetFocus(), c.to) << c.from << " key " << c.key;
    }
    EXPECT_TRUE(m_view.commands.empty());
}

TEST_F(HomePaneTest, EnterAndTapRunTheEntrysCommand) {
    g_HomePane.SetFocus(3);
    EXPECT_EQ(g_HomePane.Key(VK_RETURN), 1);
    paint();
    const RECT cell = g_HomePane.GetCellRect(11);
    // An empty rectangle would make the centre tapped below meaningless.
    ASSERT_FALSE(IsRectEmpty(&cell));
    EXPECT_EQ(g_HomePane.Tap((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2), 1);
    EXPECT_EQ(g_HomePane.GetFocus(), 11);
    EXPECT_EQ(g_HomePane.GetItem(11)->bSelected, 1);
    EXPECT_EQ(g_HomePane.GetItem(3)->bSelected, 0);
    // A point just beyond the last cell hits no entry: the tap returns 0, and the list below shows
    // that it ran no command.
    EXPECT_EQ(g_HomePane.Tap(cell.right + 1, client().bottom - 1), 0);
    EXPECT_EQ(m_view.commands, (std::vector<UINT>{32921, 57664}));
}

TEST_F(HomePaneTest, APageNarrowerThanACellHasNoColumnsAndKeepsTheScrollBar) {
    SCROLLINFO before{sizeof before, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_view.m_hWnd, SB_VERT, &before);
    // One unit narrower than the 55 that the scrolling tests allow for a column.
    g_HomePane.Layout(RECT{0, 0, px(54), px(200)});
    EXPECT_EQ(g_HomePane.GetColumns(), 0);
    SCROLLINFO after{sizeof after, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_view.m_hWnd, SB_VERT, &after);
    EXPECT_EQ(after.nMax, before.nMax);
    EXPECT_EQ(after.nPage, before.nPage);
    g_HomePane.SetFocus(5);
    // Left steps by one entry and works without columns. Down needs the column count as its step,
    // so with 0 it is consumed and the focus stays at 4.
    EXPECT_EQ(g_HomePane.Key(VK_LEFT), 1);
    EXPECT_EQ(g_HomePane.GetFocus(), 4);
    EXPECT_EQ(g_HomePane.Key(VK_DOWN), 1);
    EXPECT_EQ(g_HomePane.GetFocus(), 4);
}

TEST_F(HomePaneTest, FocusBelowTheShownRowsScrollsOneRowAtATime) {
    // Two whole grid rows fit: the third row of entries lies below the page.
    g_HomePane.Layout(RECT{0, 0, px(4 * 55), px(2 * 50 + 10)});
    ASSERT_EQ(g_HomePane.GetVisibleRows(), 2);
    g_HomePane.SetFocus(4);
    g_HomePane.Key(VK_DOWN);
    EXPECT_EQ(g_HomePane.GetFocus(), 8);
    EXPECT_EQ(scrollPosition(), 1);
    // From 8 the first Up reaches 4, in a row already shown at position 1. The second reaches 0,
    // in the row above, and takes the position back to 0.
    g_HomePane.Key(VK_UP);
    g_HomePane.Key(VK_UP);
    EXPECT_EQ(g_HomePane.GetFocus(), 0);
    EXPECT_EQ(scrollPosition(), 0);
}

TEST_F(HomePaneTest, ScrollRequestsStayWithinTheRange) {
    g_HomePane.Layout(RECT{0, 0, px(4 * 55), px(50 + 10)});
    const struct {
        UINT code;
        int position;
        int expected;
    } cases[] = {
        // Three grid rows, one shown: the range ends at 3 with a page of 2.
        {SB_LINEDOWN, 0, 1}, {SB_TOP, 0, 0},        {SB_BOTTOM, 0, 1},         {SB_LINEDOWN, 0, 2},
        {SB_LINEDOWN, 0, 2}, {SB_PAGEUP, 0, 0},     {SB_THUMBTRACK, 9, 2},     {SB_THUMBPOSITION, -3, 0},
        {SB_PAGEDOWN, 0, 2}, {8, 0, 2},
    };
    // The cases share one scroll position, so their order matters. The highest position is 3 - 2 +
    // 1 = 2: a thumb at 9 is held at 2 and one at -3 at 0.
    for (const auto& c : cases) {
        g_HomePane.VScroll(c.code, c.position);
        EXPECT_EQ(scrollPosition(), c.expected) << c.code;
    }
}

// The Home page as the user first sees it, and in large-row mode with every switch on and the downloads paused.
TEST_F(HomePaneTest, HomePageLooksRight) {
    const auto plain = paint();
    // The file name carries the screen's name, so each screen is compared with its own picture.
    EXPECT_SURFACE_MATCHES_PNG(plain->surface(), kGoldenDir / ("home_" + screenName() + ".png"));

    g_Settings.General.bShowTopBar.store(1);
    g_Settings.General.bAllowScheduledWakeup.store(1);
    g_Settings.Connections.dwCT.store(1);
    g_HomePane.SetPaused(true);
    g_HomePane.SetTotalSpeed(153600);
    // Without this the entries would keep their old texts; preset 1 turns Max into Medium.
    g_HomePane.RebuildItems();
    CPageHost large;
    m_host = std::make_unique<CPageHost>();
    m_host->Layout();
    m_host->SetKeyboardMode(true);
    g_HomePane.SetFocus(6);
    const auto busy = paint();
    EXPECT_SURFACE_MATCHES_PNG(busy->surface(), kGoldenDir / ("home_large_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
