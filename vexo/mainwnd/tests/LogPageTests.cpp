// The Log page: which lines it keeps by level and settings, the trimming at its line limit, wrapping at blanks
// with over-long words broken, following the newest line, its menu and keys, and the page as the user sees it.
#include "ManagerPageFixture.h"

#include <cstdlib>
#include <cstring>

namespace page_test {
namespace {

// A heap copy as the logging side makes it for the message.
LPTSTR heapCopy(const std::u16string& text) {
    // One unit more for the closing zero, which c_str() supplies: "started" has 7 characters and
    // takes 8 * 2 = 16 bytes. The copy comes from malloc because AddLine takes it over and frees
    // it.
    auto* copy = static_cast<LPTSTR>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return copy;
}

// Starts the tests from known switches, so that the number and the text of the kept lines do not
// depend on settings left by another test. The switches are stored before the page is first shown
// and painted.
class LogPage : public ManagerPageTest {
protected:
    void SetUp() override {
        ManagerPageTest::SetUp();
        auto& general = g_Settings.General;
        // With verbose on and debug off, lines of level 1, 2 and 4 are kept and those of level 3
        // dropped. Without the time stamp a kept line is just the text it was given.
        general.bVerbose.store(1);
        general.bDebug.store(0);
        general.bShowTimeStamp.store(0);
        general.bGenerateLog.store(0);
        showPage(kPageLog);
    }
};

TEST(WrapLogText, CutsAtBlanksAndBreaksWordsLongerThanARow) {
    // At width 8 "hello world foo" is cut at the blank after 5 characters, then " world" gives 6
    // and " foo" 4. A blank at the very start of a row is no place to cut, since the row would be
    // empty: " abcdefg" is therefore broken at the width. An empty text still takes one row, of
    // length 0.
    const struct {
        const char16_t* text;
        int width;
        std::vector<int> rows;
    } cases[] = {
        {u"hello world foo", 8, {5, 6, 4}},  // the next row starts with the blank it was cut at
        {u"hello world foo", 20, {15}},
        {u"", 8, {0}},
        {u"abcdefghijklmnopqrst", 8, {8, 8, 4}},     // a word longer than a row is broken at the width
        {u"ab abcdefghijklmnopq x", 8, {2, 8, 8, 4}},  // also after a cut
        {u"abcdefgh", 8, {8}},
        {u"a b c d e f", 3, {3, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const std::u16string text = c.text;
        const std::vector<int> rows = WrapLogText(text.c_str(), static_cast<int>(text.size()), c.width);
        EXPECT_EQ(rows, c.rows) << plat::toUtf8(text) << " at " << c.width;
        // The rows are lengths that follow each other without gaps, blanks included, so they must
        // add up to the text's length.
        int sum = 0;
        for (int row : rows) sum += row;
        EXPECT_EQ(sum, static_cast<int>(text.size())) << "no character is lost";
    }
}

// A word too long for a row breaks after a part of an address or path, or between East Asian characters, rather
// than wherever the row happens to end; widths in the characters' own advances.
TEST(WrapLogText, BreaksLongWordsWhereTheyHaveParts) {
    const struct {
        std::u16string text;
        int width;
        std::vector<std::u16string> rows;
    } cases[] = {
        {u"Saved to http://mirror.example.net/files/archive-2024.zip", 20,
         {u"Saved to", u" http://mirror.", u"example.net/files/", u"archive-2024.zip"}},
        {u"C:\\Storage_Card\\Downloads\\averyveryverylongname.zip", 16,
         {u"C:\\Storage_Card\\", u"Downloads\\", u"averyveryverylon", u"gname.zip"}},
        {u"レポートの最終版.pdf", 5,
         {u"レポートの", u"最終版.", u"pdf"}},
    };
    for (const auto& c : cases) {
        const std::vector<int> lengths = WrapLogText(c.text.c_str(), static_cast<int>(c.text.size()), c.width);
        std::vector<std::u16string> rows;
        size_t start = 0;
        // Turns the lengths back into texts, each row starting where the one before ended.
        for (int length : lengths) {
            rows.push_back(c.text.substr(start, static_cast<size_t>(length)));
            start += static_cast<size_t>(length);
        }
        EXPECT_EQ(rows, c.rows) << plat::toUtf8(c.text);
    }
}

TEST(WrapLogText, FillsRowsByTheCharactersWidths) {
    const std::u16string text = u"iiii WWW iiii";
    // "iiii" takes 8 and the blank 3, and "WWW" would bring the row to 38, so it is cut at the
    // blank after 4 characters. " WWW" takes 3 + 27 = 30, which still fits exactly, and " iiii" is
    // left for the last row.
    const std::vector<int> advances = {2, 2, 2, 2, 3, 9, 9, 9, 3, 2, 2, 2, 2};
    EXPECT_EQ(WrapLogText(text.c_str(), static_cast<int>(text.size()), 30, advances), (std::vector<int>{4, 4, 5}));
    EXPECT_EQ(WrapLogText(text.c_str(), static_cast<int>(text.size()), 30), (std::vector<int>{13}))
        << "the same width holds thirty characters of one unit";
}

TEST_F(LogPage, AddressesShowNamesInTheirOwnScript) {
    // The bytes E3 83 AC are one UTF-8 character, U+30EC, and the four bytes from F0 are one
    // beyond the 16-bit range, a surrogate pair in the kept text. A percent sign without two
    // digits after it stays as it is.
    const struct {
        const char16_t* logged;
        const char* shown;
    } cases[] = {
        {u"Done: http://h/%E3%83%AC%E3%83%9D%E3%83%BC%E3%83%88-%F0%9F%9A%80.pdf", "Done: http://h/\u30ec\u30dd\u30fc\u30c8-\U0001F680.pdf"},
        {u"http://h/a%20b%2Fc.txt", "http://h/a%20b%2Fc.txt"},  // escapes of ASCII keep the address unambiguous
        {u"http://h/%E3%83.txt", "http://h/%E3%83.txt"},       // no whole character
        {u"http://h/%ff%fe", "http://h/%ff%fe"},                // no UTF-8
        {u"100%", "100%"},
    };
    for (const auto& c : cases) {
        g_AppLogPane.Clear(false);
        g_AppLogPane.AppendLine(1, c.logged);
        EXPECT_EQ(utf8(g_AppLogPane.GetLineText(0)), c.shown) << plat::toUtf8(c.logged);
    }
}

TEST_F(LogPage, KeepsLinesByLevelAndSettings) {
    // Verbose is the main switch: with it off, levels 1 to 3 are dropped even when debug is on.
    // Level 3 needs both switches, while level 4 is kept without debug.
    const struct {
        int level;
        DWORD verbose;
        DWORD debug;
        bool kept;
    } cases[] = {
        {1, 1, 0, true},  {2, 1, 0, true},  {3, 1, 0, false}, {3, 1, 1, true},
        {1, 0, 0, false}, {2, 0, 1, false}, {3, 0, 1, false}, {4, 1, 0, true},
    };
    for (const auto& c : cases) {
        g_AppLogPane.Clear(false);
        g_Settings.General.bVerbose.store(c.verbose);
        g_Settings.General.bDebug.store(c.debug);
        // The heap copy is freed whether the line is kept or not; the leak checker sees a copy left behind.
        g_AppLogPane.AddLine(c.level, heapCopy(u"a line"));
        EXPECT_EQ(g_AppLogPane.GetLineCount(), c.kept ? 1 : 0)
            << "level " << c.level << " verbose " << c.verbose << " debug " << c.debug;
    }
}

TEST_F(LogPage, TimeStampGoesInFrontWhenSwitchedOn) {
    g_Settings.General.bShowTimeStamp.store(1);
    g_AppLogPane.AddLine(1, heapCopy(u"started"));
    const std::string text = utf8(g_AppLogPane.GetLineText(0));
    // Checked first, since substr(9) throws on a text shorter than 9 characters. The stamp takes
    // 11 characters with its blank, so its closing bracket is at index 9. The digits are left
    // unchecked because they follow the clock.
    ASSERT_EQ(text.size(), std::string("[hh:mm:ss] started").size()) << text;
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.substr(9), "] started");
}

TEST_F(LogPage, TheLineBeyondTheLimitDropsTheSixtyFourOldestAndRewraps) {
    // Each line is its own number, so the text of the first line left tells how many were dropped.
    // The texts are short enough for one row each, which makes rows and lines equal.
    for (int i = 0; i < CAppLogPane::kMaxLines; ++i) g_AppLogPane.AppendLine(1, CString(std::to_string(i).c_str()));
    paint();
    ASSERT_EQ(g_AppLogPane.GetTotalRows(), CAppLogPane::kMaxLines);
    g_AppLogPane.AppendLine(1, u"the 1025th");
    // The limit is 1024: 1024 - 64 + 1 = 961. The lines "0" to "63" are gone, so "64" is now the
    // oldest.
    EXPECT_EQ(g_AppLogPane.GetLineCount(), 961);
    EXPECT_EQ(utf8(g_AppLogPane.GetLineText(0)), "64");
    EXPECT_EQ(utf8(g_AppLogPane.GetLineText(960)), "the 1025th");
    paint();
    EXPECT_EQ(g_AppLogPane.GetTotalRows(), 961) << "every line wrapped again, none counted twice";
    EXPECT_EQ(g_AppLogPane.GetPosition(), 961) << "still following the newest";
}

TEST_F(LogPage, FollowsNewLinesUntilTheUserScrollsAway) {
    for (int i = 0; i < 40; ++i) g_AppLogPane.AppendLine(1, u"line");
    paint();
    // The position counts the rows down to the bottom of the page, not to its top, so it equals
    // the number of rows when the newest is shown.
    EXPECT_EQ(g_AppLogPane.GetPosition(), 40);
    // Goes to 39, one short of the end, which stops the following: the next line makes 41 rows and
    // the position stays.
    g_AppLogPane.VScroll(SB_LINEUP, 0);
    g_AppLogPane.AppendLine(1, u"one more");
    paint();
    EXPECT_EQ(g_AppLogPane.GetPosition(), 39) << "a user who scrolled up keeps the view";
    // 41 is the number of rows at this moment, so this is the end again and the next line takes
    // the position to 42.
    g_AppLogPane.VScroll(SB_THUMBPOSITION, 41);
    g_AppLogPane.AppendLine(1, u"and another");
    paint();
    EXPECT_EQ(g_AppLogPane.GetPosition(), 42) << "back at the end, the page follows again";
    g_AppLogPane.VScroll(SB_TOP, 0);
    SCROLLINFO bar;
    ASSERT_TRUE(GetPageScrollInfo(bar));
    // As the position names the bottom row, the lowest one for a log longer than the page is a
    // full page of rows.
    EXPECT_EQ(g_AppLogPane.GetPosition(), static_cast<int>(bar.nPage)) << "the oldest row at the top of the page";
    g_AppLogPane.VScroll(SB_BOTTOM, 0);
    EXPECT_EQ(g_AppLogPane.GetPosition(), 42) << "the newest row at the bottom";
    // A thumb position beyond the end is held at the 42 rows there are.
    g_AppLogPane.VScroll(SB_THUMBTRACK, 500);
    EXPECT_EQ(g_AppLogPane.GetPosition(), 42);
}

// The bar's range is the rows beyond the page: lines that fit need no scrolling, and no scrolling, however far
// up, ends at a page without its oldest row at the top.
TEST_F(LogPage, ScrollingUpStopsWithTheOldestRowAtTheTop) {
    // One log that fits the page and one that does not; the assertions on pageRows below make sure
    // that this holds on the screen in use.
    for (int lines : {3, 80}) {
        g_AppLogPane.Clear(true);
        for (int i = 0; i < lines; ++i) g_AppLogPane.AppendLine(1, u"line");
        paint();
        SCROLLINFO bar;
        ASSERT_TRUE(GetPageScrollInfo(bar));
        const int pageRows = static_cast<int>(bar.nPage);
        ASSERT_GT(pageRows, 3) << lines;
        ASSERT_LT(pageRows, 80) << lines;
        // nMax is inclusive, so three rows give a range from 0 to 2.
        EXPECT_EQ(bar.nMax - bar.nMin + 1, std::max(lines, 1)) << "the range counts the rows, " << lines;
        // The codes run one after another without a reset: once SB_TOP has reached the oldest row,
        // a page up and a line up must not go further.
        for (UINT code : {UINT(SB_TOP), UINT(SB_PAGEUP), UINT(SB_LINEUP)}) {
            g_AppLogPane.VScroll(code, 0);
            paint();
            // Three lines keep position 3, as they all fit; eighty stop at a full page.
            EXPECT_EQ(g_AppLogPane.GetPosition(), std::min(lines, pageRows)) << lines << " lines, code " << code;
        }
    }
}

TEST_F(LogPage, MenuShowsTheSwitchesAndTheirStates) {
    const RECT page = m_host->GetPageRect();
    const POINT at = centre(page);
    g_Settings.General.bShowTimeStamp.store(1);
    g_Settings.General.bDebug.store(1);
    EXPECT_EQ(menuOf([&] { g_AppLogPane.Menu(at.x, at.y); }),
              (std::vector<MenuEntry>{{32877, "Show Time Stamp", true},
                                      {32876, "Stop", false},
                                      {32878, "Debug", true},
                                      {32879, "Output to file", false},
                                      {32875, "Clear", false}}));
    // The second entry has one command and two texts, by the verbose switch: "Stop" while lines
    // are taken, "Start" once it is off.
    g_Settings.General.bVerbose.store(0);
    const auto stopped = menuOf([&] { g_AppLogPane.Menu(at.x, at.y); });
    // Has to hold before the entry at index 1 is read.
    ASSERT_EQ(stopped.size(), 5u);
    EXPECT_EQ(stopped[1], (MenuEntry{32876, "Start", false}));
    // menuOf expects exactly one menu, so the case without any clears the list itself and calls
    // Menu directly.
    m_menuView.menus.clear();
    g_AppLogPane.Menu(page.left, page.top - 1);
    EXPECT_TRUE(m_menuView.menus.empty()) << "outside the page no menu opens";
}

TEST_F(LogPage, KeysRingBetweenNothingAndTheHeader) {
    // The page has only two focus values, -1 for nothing and -2 for the header, so Up and Down
    // both lead from one to the other. Left and Right move nothing, but count as consumed while
    // the header has the focus.
    const struct {
        int from;
        UINT key;
        int to;
        int consumed;
    } cases[] = {
        {-1, VK_UP, -2, 1}, {-2, VK_UP, -1, 1}, {-1, VK_DOWN, -2, 1}, {-2, VK_DOWN, -1, 1},
        {-1, VK_LEFT, -1, 0}, {-1, VK_RIGHT, -1, 0}, {-2, VK_LEFT, -2, 1}, {-2, VK_RIGHT, -2, 1},
    };
    for (const auto& c : cases) {
        g_AppLogPane.SetFocus(c.from);
        EXPECT_EQ(g_AppLogPane.Key(c.key, 1, 0), c.consumed) << c.from << " key " << c.key;
        EXPECT_EQ(g_AppLogPane.GetFocus(), c.to) << c.from << " key " << c.key;
    }
    // The last case left the focus on the header, so this is Enter pressed there.
    EXPECT_EQ(menuOf([&] { g_AppLogPane.Key(VK_RETURN, 1, 0); }).size(), 5u) << "Enter opens the menu";
}

TEST_F(LogPage, LogMessageFromTheFrameReachesThePage) {
    g_AppLogPane.AddLine(2, heapCopy(u"Connection failed"));
    // A null text adds no line, so the count below stays at 1.
    g_AppLogPane.AddLine(1, nullptr);
    EXPECT_EQ(g_AppLogPane.GetLineCount(), 1);
}

TEST_F(LogPage, LogPageLooksRight) {
    // Needed for the level 3 line below, which would otherwise be dropped and missing from the
    // picture.
    g_Settings.General.bDebug.store(1);
    g_AppLogPane.AppendLine(1, u"Vexo v.2.0.1.5(b.2160)");
    g_AppLogPane.AppendLine(1, u"Load downloads data");
    g_AppLogPane.AppendLine(3, u"Fill Groups Data...");
    g_AppLogPane.AppendLine(2, u"Connection to http://mirror.example.net/files/archive-2024.zip failed: the server "
                               u"did not answer within the time-out");
    // Has no blank to cut at, so the picture also shows a path broken within a word.
    g_AppLogPane.AppendLine(1, u"C:\\Storage_Card\\Downloads\\averyveryveryverylongfilenamewithoutanyblanks.zip");
    g_AppLogPane.AppendLine(4, u"Load sites data");
    const auto picture = paint();
    EXPECT_SURFACE_MATCHES_PNG(picture->surface(), kGoldenDir / ("log_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
