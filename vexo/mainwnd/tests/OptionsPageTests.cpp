// The Options page: its thirteen entries and their commands, the key ring, taps and the hold menu, and the page
// as the user sees it.
#include "ManagerPageFixture.h"

namespace page_test {
namespace {

class OptionsPage : public ManagerPageTest {
protected:
    void SetUp() override {
        ManagerPageTest::SetUp();
        g_OptionsPane.BuildOptionItems();
        showPage(kPageOptions);
    }
};

TEST_F(OptionsPage, ThirteenEntriesOpenTheirCommands) {
    const struct {
        const char* label;
        const char* description;
        UINT command;
    } expected[] = {
        {"About Vexo", "About Vexo", 57664},
        {"Help", "Open Help File", 32892},
        {"Storage", "Set Storage location for download", 32887},
        {"Default Connections", "Set Default Connections", 32894},
        {"Default Traffics", "Set Default Traffics", 32896},
        {"Default Protocol", "Set Default Protocol", 32895},
        {"Default Proxy", "Set Default Proxy", 32897},
        {"Default Others", "Set Default Others", 32898},
        {"Site Manager", "Site Manager Settings", 32901},
        {"Speed", "Set Download Speed", 32917},
        {"Mirror", "Mirror Settings", 32919},
        {"History", "History Settings", 32923},
        {"Miscellaneous", "Miscellaneous Settings", 32920},
    };
    ASSERT_EQ(g_OptionsPane.GetItemCount(), 13);
    for (int i = 0; i < 13; ++i) {
        const PageItem* item = g_OptionsPane.GetItem(i);
        EXPECT_EQ(utf8(item->strLabel), expected[i].label) << i;
        EXPECT_EQ(utf8(item->strDescription), expected[i].description) << i;
        EXPECT_EQ(item->nCommand, expected[i].command) << i;
    }
    g_OptionsPane.BuildOptionItems();
    EXPECT_EQ(g_OptionsPane.GetItemCount(), 13) << "building again leaves one set";
}

TEST_F(OptionsPage, KeysRingThroughHeaderAndEntries) {
    const struct {
        int from;
        UINT key;
        int to;
        int consumed;
    } cases[] = {
        {-1, VK_DOWN, -2, 1}, {-2, VK_DOWN, 0, 1},  {0, VK_DOWN, 1, 1},   {12, VK_DOWN, -1, 1},
        {-1, VK_UP, 12, 1},   {12, VK_UP, 11, 1},  {0, VK_UP, -2, 1},    {-2, VK_UP, -1, 1},
        {-1, VK_LEFT, -1, 0}, {-1, VK_RIGHT, -1, 0}, {3, VK_LEFT, 3, 1}, {-2, VK_RIGHT, -2, 1},
        {-1, VK_RETURN, -1, 0}, {-2, VK_RETURN, -2, 0},
    };
    for (const auto& c : cases) {
        g_OptionsPane.SetFocus(c.from);
        EXPECT_EQ(g_OptionsPane.Key(c.key, 1, 0), c.consumed) << c.from << " key " << c.key;
        EXPECT_EQ(g_OptionsPane.GetFocus(), c.to) << c.from << " key " << c.key;
    }
    EXPECT_TRUE(m_menuView.commands.empty());
    g_OptionsPane.SetFocus(2);
    EXPECT_EQ(g_OptionsPane.Key(VK_RETURN, 1, 0), 1);
    EXPECT_EQ(m_menuView.commands, (std::vector<UINT>{32887}));
}

TEST_F(OptionsPage, FocusBelowThePageScrollsItIntoView) {
    const CRowWalk& rows = g_OptionsPane.GetRows();
    ASSERT_GT(rows.GetShownCount(), 0);
    ASSERT_LT(rows.GetShownCount(), 13) << "the smallest screen shows only some entries";
    g_OptionsPane.SetFocus(-1);
    g_OptionsPane.Key(VK_UP, 1, 0);
    EXPECT_EQ(g_OptionsPane.GetFocus(), 12);
    paint();
    EXPECT_TRUE(rows.IsShown(12));
    EXPECT_GT(viewScrollPosition(), 0);
    g_OptionsPane.SetFocus(1);
    g_OptionsPane.Key(VK_UP, 1, 0);
    paint();
    EXPECT_EQ(viewScrollPosition(), 0);
}

TEST_F(OptionsPage, TapOpensTheEntryAndHoldShowsItsDescription) {
    const CRowWalk& rows = g_OptionsPane.GetRows();
    const POINT first = centre(rows.GetRowRect(1));
    EXPECT_EQ(g_OptionsPane.Tap(first.x, first.y, 0), 1);
    EXPECT_EQ(g_OptionsPane.GetFocus(), 1);
    EXPECT_EQ(m_menuView.commands, (std::vector<UINT>{32892}));

    // Below the last laid-out row, inside the page: consumed, nothing changes.
    const RECT page = m_host->GetPageRect();
    const RECT last = rows.GetRowRect(rows.GetFirst() + rows.GetShownCount() - 1);
    if (last.bottom < page.bottom - 1) {
        EXPECT_EQ(g_OptionsPane.Tap(first.x, page.bottom - 1, 0), 1);
        EXPECT_EQ(g_OptionsPane.GetFocus(), 1);
    }
    EXPECT_EQ(g_OptionsPane.Tap(first.x, page.top - 2, 0), 0) << "outside the page";
    EXPECT_EQ(m_menuView.commands.size(), 1u);

    const POINT held = centre(rows.GetRowRect(3));
    EXPECT_EQ(menuOf([&] { g_OptionsPane.Menu(held.x, held.y); }),
              (std::vector<MenuEntry>{{32893, "Set Default Connections", false}}));
    EXPECT_EQ(g_OptionsPane.GetFocus(), 3);
}

TEST_F(OptionsPage, OptionsPageLooksRight) {
    m_host->SetKeyboardMode(true);
    g_OptionsPane.SetFocus(2);
    const auto picture = paint();
    EXPECT_SURFACE_MATCHES_PNG(picture->surface(), kGoldenDir / ("options_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
