// The Downloads list: sorting with unknown sizes, moving and marking rows, the commands on the marked rows, the
// menus by what is marked, and the focus ring of the keys with and without the top bar.
#include "DownloadListTestFixture.h"
#include "CommandIds.h"

#include "plat/Shell.h"
#include "plat/Strings.h"

#include <string>
#include <vector>

namespace page_test {
namespace {

constexpr UINT kSortBy(int column) { return ID_SORT_NAME + static_cast<UINT>(column); }

// What a page shows of a download is all that a change of it repaints: its row while the list shows it, the running
// count of the status header in large-row mode, the whole view where a sub-pane shows it or a page counts
// downloads, and nothing elsewhere.
TEST_F(DownloadListTest, AChangedDownloadRepaintsOnlyWhatItsPageShowsOfIt) {
    for (int i = 0; i < 30; ++i) add(("row" + std::to_string(i) + ".bin").c_str());
    rebuild();
    const std::vector<CRefPtr> rows = g_DownloadListPane.GetShownDownloads();
    enum Repaint { kNothing, kRow, kHeader, kWhole };
    const struct Case {
        const char* what;
        int page;
        int subPane;
        bool largeRows;
        int row;  // of the download that changed; the last row is scrolled out of sight
        Repaint repaint;
    } cases[] = {
        {"a shown row", kPageDownloads, kSubPaneList, false, 2, kRow},
        {"a shown row under the top bar", kPageDownloads, kSubPaneList, true, 1, kRow},
        {"a row out of sight", kPageDownloads, kSubPaneList, false, 29, kNothing},
        {"the sub-pane's download", kPageDownloads, kSubPaneProgress, false, 0, kWhole},
        {"another than the sub-pane's", kPageDownloads, kSubPaneProgress, false, 3, kNothing},
        {"home", kPageHome, kSubPaneList, false, 2, kNothing},
        {"home in large-row mode", kPageHome, kSubPaneList, true, 2, kHeader},
        {"log in large-row mode", kPageLog, kSubPaneList, true, 2, kHeader},
        {"groups", kPageGroups, kSubPaneList, false, 2, kWhole},
        {"scheduler", kPageScheduler, kSubPaneList, false, 2, kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Settings.General.bShowTopBar.store(c.largeRows ? 1 : 0);
        m_host = std::make_unique<CPageHost>();
        m_host->SetPage(c.page);
        g_DownloadListPane.SetSubPane(c.subPane);
        g_DownloadListPane.SetCurrentDownload(rows[0]);
        m_host->Layout();
        paint();
        ::ValidateRect(m_view.m_hWnd, nullptr);

        CDownloadEntry* changed = EntryOf(rows[static_cast<size_t>(c.row)]);
        m_host->InvalidateDownload(changed);
        m_host->RepaintNoted();
        RECT update{};
        const bool any = ::GetUpdateRect(m_view.m_hWnd, &update, FALSE);
        switch (c.repaint) {
            case kNothing: EXPECT_FALSE(any); break;
            case kHeader: EXPECT_TRUE(EqualRect(&update, &m_host->GetHeaderRect())); break;
            case kWhole: {
                const RECT all = client();
                EXPECT_TRUE(EqualRect(&update, &all));
                break;
            }
            case kRow:
                EXPECT_TRUE(PtInRect(&update, rowCentre(c.row)));
                EXPECT_FALSE(PtInRect(&update, rowCentre(c.row - 1)));
                EXPECT_FALSE(PtInRect(&update, rowCentre(c.row + 1)));
                break;
        }
        g_DownloadListPane.SetSubPane(kSubPaneList);
        g_DownloadListPane.SetCurrentDownload(CRefPtr());
    }
}

TEST_F(DownloadListTest, SortingFlipsDirectionAndPutsUnknownSizesAtTheEnds) {
    add("a", 5);
    add("b", ~0ULL);
    add("c", 1);
    add("d", 3);
    rebuild();
    g_DownloadListPane.SetCurrentDownload(g_DownloadListPane.GetShownDownloads()[0]);
    const CRefPtr focused = g_DownloadListPane.GetShownDownloads()[2];  // "c"
    g_DownloadListPane.SetFocus(2);
    const struct {
        int column;
        const char* order;
        int direction;
    } steps[] = {
        {kColumnSize, "b a d c", kSortDescending},  // the first choice sorts descending, unknown first
        {kColumnSize, "c d a b", kSortAscending},   // again: ascending, unknown last
        {kColumnName, "a b c d", kSortAscending},   // another column keeps the direction
        {kColumnName, "d c b a", kSortDescending},
    };
    for (const auto& step : steps) {
        g_DownloadListPane.OnSortCommand(kSortBy(step.column));
        EXPECT_EQ(shown(), step.order) << step.column;
        EXPECT_EQ(managerOrder(), step.order) << "the manager's list follows";
        EXPECT_EQ(g_DownloadListPane.GetSortDirection(), step.direction);
        EXPECT_EQ(g_Settings.Downloads.dwSort.load(), static_cast<DWORD>(step.column));
        EXPECT_FALSE(g_DownloadListPane.GetCurrentDownload()) << "sorting empties the current download";
        EXPECT_EQ(g_DownloadListPane.GetFocusedDownload(), focused) << "the focus follows its download";
    }
}

TEST_F(DownloadListTest, SortingKeepsEqualKeysInOrderAndPutsDownloadsWithoutTimeLast) {
    const CRefPtr slow = add("slow", 1000), idle = add("idle", 1000), fast = add("fast", 1000),
                  unknown = add("unknown", ~0ULL);
    for (const CRefPtr& d : {slow, fast, unknown}) {
        FakeJob::Of(d)->running = true;
        FakeJob::Of(d)->speed = 100;
    }
    FakeJob::Of(slow)->remaining = 900;
    FakeJob::Of(fast)->remaining = 100;
    rebuild();
    g_DownloadListPane.OnSortCommand(kSortBy(kColumnTimeRemain));
    EXPECT_EQ(shown(), "slow fast idle unknown");
    g_DownloadListPane.OnSortCommand(kSortBy(kColumnTimeRemain));
    EXPECT_EQ(shown(), "fast slow idle unknown");
    // Ascending still; the equal speeds of fast, slow and unknown keep the order they had.
    g_DownloadListPane.OnSortCommand(kSortBy(kColumnSpeed));
    EXPECT_EQ(shown(), "idle fast slow unknown");
}

// The reference order of a text column: adjacent rows swapped while their texts compare out of order, as the
// locale compares them (case, kana type and width ignored); rows whose texts compare equal never pass each other.
std::vector<CRefPtr> pairwiseOrder(std::vector<CRefPtr> rows, CString (*textOf)(const CRefPtr&), int direction) {
    const int outOfOrder = direction == kSortAscending ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t j = 0; j + 1 < rows.size(); ++j) {
            const CString a = textOf(rows[j]), b = textOf(rows[j + 1]);
            if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH, a,
                               a.GetLength(), b, b.GetLength()) != outOfOrder)
                continue;
            std::swap(rows[j], rows[j + 1]);
            swapped = true;
        }
    }
    return rows;
}

CString nameText(const CRefPtr& download) {
    CString name;
    GetDownloadFileName(EntryOf(download), name);
    return name;
}
CString commentText(const CRefPtr& download) { return EntryOf(download)->GetComment(); }

std::string rowsText(const std::vector<CRefPtr>& rows) {
    std::string out;
    for (const CRefPtr& row : rows) out += "[" + utf8(nameText(row)) + "|" + utf8(commentText(row)) + "]";
    return out;
}

TEST_F(DownloadListTest, NameAndCommentSortsOrderAsTheLocaleComparesAdjacentRows) {
    // Letter case, digits, accents and ligatures, hyphens and apostrophes, full-width and kana forms, CJK, empty,
    // and texts that compare equal.
    const char* texts[] = {"b",     "B",    "a",    "10",       "9",      "file2", "File10", "e",   "\u00e9", "E",
                           "\u00c9", "\u00df", "ss",   "\u00c4rger", "apple",  "Arger", "co-op",  "coop", "co'op",
                           "\uff57\uff49\uff44\uff45", "wide", "\u30ab\u30bf", "\u304b\u305f",
                           "\u65e5\u672c", "\u4e2d\u6587", "\u00e6on", "aeon", "b",      "a b", "",
                           "_x",    "#1",   "A1",   "a01"};
    const size_t count = std::size(texts);
    for (size_t i = 0; i < count; ++i) {
        const CRefPtr download = add(texts[i]);
        EntryOf(download)->SetComment(CString(plat::fromUtf8(texts[(i * 7 + 3) % count]).c_str()));
    }
    rebuild();
    const struct {
        int column;
        CString (*textOf)(const CRefPtr&);
    } columns[] = {{kColumnName, nameText}, {kColumnComment, commentText}};
    for (const auto& column : columns)
        for (int choice = 0; choice < 2; ++choice) {
            const std::vector<CRefPtr> before = g_DownloadListPane.GetShownDownloads();
            g_DownloadListPane.OnSortCommand(kSortBy(column.column));
            const int direction = g_DownloadListPane.GetSortDirection();
            EXPECT_EQ(rowsText(g_DownloadListPane.GetShownDownloads()),
                      rowsText(pairwiseOrder(before, column.textOf, direction)))
                << "column " << column.column << ", direction " << direction;
        }
}

TEST_F(DownloadListTest, MovingMarkedRowsFollowsTheTable) {
    const struct {
        const char* what;
        std::initializer_list<int> marked;
        int kind;
        const char* order;
        std::vector<int> markedAfter;
        int focus;
    } cases[] = {
        {"shift up keeps a marked first row", {0, 3}, kMoveShiftUp, "r3 r0 r1 r2 r4", {0}, 0},
        {"shift up of two", {2, 3}, kMoveShiftUp, "r0 r2 r3 r1 r4", {1, 2}, 1},
        {"shift down of the last row does nothing", {4}, kMoveShiftDown, "r0 r1 r2 r3 r4", {4}, -1},
        {"shift down", {1}, kMoveShiftDown, "r0 r2 r1 r3 r4", {2}, 2},
        {"to bottom", {1, 2}, kMoveToBottom, "r0 r3 r4 r1 r2", {3, 4}, 4},
        {"to top", {2, 4}, kMoveToTop, "r2 r4 r0 r1 r3", {0, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_DownloadsManager.Shutdown();
        addNamed({"r0", "r1", "r2", "r3", "r4"});
        g_DownloadListPane.SetFocus(-1);
        markOnly(c.marked);
        g_DownloadListPane.MoveMarkedRows(c.kind);
        EXPECT_EQ(shown(), c.order);
        EXPECT_EQ(managerOrder(), c.order);
        EXPECT_EQ(markedRows(), c.markedAfter);
        EXPECT_EQ(g_DownloadListPane.GetMarkedCount(), static_cast<int>(c.markedAfter.size()));
        EXPECT_EQ(g_DownloadListPane.GetFocus(), c.focus);
    }
}

TEST_F(DownloadListTest, TapsMarkByTheKeysHeld) {
    addNamed({"r0", "r1", "r2", "r3", "r4"});
    const UINT down = MK_LBUTTON;
    auto tap = [&](int row) { g_DownloadListPane.OnTap(rowCentre(row).x, rowCentre(row).y, down); };

    tap(1);
    EXPECT_EQ(markedRows(), (std::vector<int>{1}));
    withKeyHeld(VK_CONTROL, [&] { tap(3); });
    EXPECT_EQ(markedRows(), (std::vector<int>{1, 3}));
    withKeyHeld(VK_SHIFT, [&] { tap(0); });  // from the focus (3) down to 0
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(g_DownloadListPane.GetFocus(), 0);
    withKeyHeld(VK_CONTROL, [&] { tap(2); });
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 1, 3}));
    tap(4);
    EXPECT_EQ(markedRows(), (std::vector<int>{4}));

    // Shift from the sort button starts at the first row.
    g_DownloadListPane.ClearMarks();
    g_DownloadListPane.SetFocus(kFocusSortButton);
    withKeyHeld(VK_SHIFT, [&] { tap(3); });
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(g_DownloadListPane.GetMarkedCount(), 4);

    // A drag over rows adds them; a tap below the rows clears every mark.
    tap(0);
    EXPECT_EQ(g_DownloadListPane.OnMouseMove(rowCentre(2).x, rowCentre(2).y, down), 1);
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 2}));
    const RECT page = m_host->GetPageRect();
    EXPECT_EQ(g_DownloadListPane.OnMouseMove(page.left + 5, page.bottom - 2, down), 1) << "dragging was started";
    EXPECT_EQ(g_DownloadListPane.OnTap(page.left + 5, page.bottom - 2, 0), 1);
    EXPECT_TRUE(markedRows().empty());
    EXPECT_EQ(g_DownloadListPane.GetMarkedCount(), 0);
}

// A tap anywhere on a row as the list paints it, its first and last pixel lines included, picks that row, on either
// screen turn, with and without the top bar and scrolled; the centre a key's menu opens at lies on it too.
TEST_F(DownloadListTest, ATapOnAnyPixelLineOfAPaintedRowPicksThatRow) {
    for (int i = 0; i < 30; ++i) add(("row" + std::to_string(i) + ".bin").c_str());
    const struct Case {
        plat::gfx::Orientation turn;
        bool topBar;
        int firstShown;
    } cases[] = {
        {plat::gfx::Orientation::Portrait, false, 0},  {plat::gfx::Orientation::Portrait, true, 0},
        {plat::gfx::Orientation::Portrait, false, 7},  {plat::gfx::Orientation::Landscape, false, 0},
        {plat::gfx::Orientation::Landscape, true, 0},  {plat::gfx::Orientation::Landscape, true, 12},
    };
    struct TurnedBack {
        ~TurnedBack() { plat::turnScreen(plat::gfx::Orientation::Portrait); }
    } turnedBack;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.turn == plat::gfx::Orientation::Portrait ? "portrait" : "landscape") +
                     (c.topBar ? " with the top bar" : "") + " from row " + std::to_string(c.firstShown));
        plat::turnScreen(c.turn);
        const auto mode = plat::gfx::screenMode();
        ::SetWindowPos(m_view.m_hWnd, nullptr, 0, 0, mode.width, mode.height, SWP_NOZORDER);
        setTopBar(c.topBar);
        rebuild();
        const std::vector<CRefPtr> rows = g_DownloadListPane.GetShownDownloads();
        // A tap may scroll the focus into view: every one starts from the same rows.
        auto showFromFirst = [&] {
            g_DownloadListPane.SetFocus(kFocusListNone);
            if (scrollPosition() == c.firstShown) return;
            m_host->Layout();
            ::SetScrollPos(m_view.m_hWnd, SB_VERT, c.firstShown, FALSE);
            paint();
        };
        showFromFirst();
        int shownRows = 0;
        RECT row{};
        for (int index = c.firstShown; g_DownloadListPane.GetShownRowRect(rows[size_t(index)].Get(), row); ++index) {
            ++shownRows;
            const int x = (row.left + row.right) / 2;
            for (const int y : {int(row.top), int(row.bottom) - 1}) {
                showFromFirst();
                m_host->OnTap(x, y, 0);
                EXPECT_EQ(g_DownloadListPane.GetFocus(), index) << "tap at y " << y << " on the row painted from "
                                                              << row.top << " to " << row.bottom;
            }
            showFromFirst();
            POINT centre{};
            ASSERT_TRUE(g_DownloadListPane.GetRowCenter(index, centre)) << index;
            EXPECT_TRUE(PtInRect(&row, centre)) << "centre of row " << index;
        }
        EXPECT_GE(shownRows, 1);
    }
}

TEST_F(DownloadListTest, ContextMenuShowsWhatTheMarkedDownloadsAllow) {
    const CRefPtr idle = add("idle"), running = add("running"), done = add("done"), queued1 = add("q1"),
                  queued2 = add("q2");
    FakeJob::Of(running)->running = true;
    FakeJob::Of(done)->complete = true;
    EntryOf(queued1)->m_dwWaiting.store(1);
    EntryOf(queued2)->m_dwWaiting.store(1);
    rebuild();
    const std::string properties =
        "Properties{General:32846,Connection:32844,Traffics:32845,Protocol:32836,Proxy:32837,Integrity "
        "Check:32847,Others:32843}";
    const std::string schedule = "Schedule{Start:32851,Stop:32852}";
    const std::string position = "Position{Shift Up:32859,Shift Down:32860,To Top:32861,To Bottom:32862}";
    const std::string tail = "---,Change Folder:32866,Integrity Check:32867";
    const std::string single = ",---,Detail:32848,File Explorer:32857";
    const struct {
        const char* what;
        std::initializer_list<int> marked;
        int held;
        std::string menu;
        int forceStart;
    } cases[] = {
        {"nothing", {}, -1, "New:32771", -1},
        {"an idle download",
         {},
         0,
         "New:32771,---,Delete:32785,Delete and Restart:32853,---,Start:32787,Force Start:32858,---," + properties +
             "," + schedule + "," + position + "," + tail + single,
         1},
        {"a running download",
         {},
         1,
         "New:32771,---,Delete:32785,---,Stop:32786,Section{Add One Section:32863,Stop One Section:32864,Set Top "
         "Priority:32865},---," +
             properties + "," + schedule + "," + position + "," + tail + single,
         -1},
        {"a completed download",
         {},
         2,
         "New:32771,---,Delete:32785,Delete and Restart:32853,---," + properties + "," + position + "," + tail +
             single + ",Execute:32856",
         -1},
        {"two queued downloads",
         {3, 4},
         4,
         "New:32771,---,Delete:32785,Delete and Restart:32853,---,Start:32787,Force Start:32858*,---," + properties +
             "," + schedule + "," + position + "," + tail,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        markOnly(c.marked);
        const RECT page = m_host->GetPageRect();
        const POINT at = c.held >= 0 ? rowCentre(c.held) : POINT{page.left + 10, page.bottom - 3};
        EXPECT_EQ(contextMenuAt(at.x, at.y), c.menu);
        if (c.forceStart >= 0) EXPECT_EQ(g_DownloadListPane.GetForceStartValue(), c.forceStart);
    }
}

TEST_F(DownloadListTest, HoldMovesASingleMarkAndAddsToSeveral) {
    addNamed({"r0", "r1", "r2", "r3", "r4", "r5"});
    markOnly({1, 3});
    contextMenuAt(rowCentre(5).x, rowCentre(5).y);
    EXPECT_EQ(markedRows(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(g_DownloadListPane.GetFocus(), 5);
    markOnly({1});
    contextMenuAt(rowCentre(5).x, rowCentre(5).y);
    EXPECT_EQ(markedRows(), (std::vector<int>{5}));
    // Outside the rows' rectangle no menu opens.
    EXPECT_EQ(contextMenuAt(m_host->GetPageRect().left + 5, m_host->GetPageRect().top - 5), "");
}

// The keys' walk through the header controls and the rows: the focus after each key from a start value.
struct KeyStep {
    int from;
    UINT key;
    int to;
    int handled;
};

void expectKeySteps(const std::vector<KeyStep>& steps) {
    for (const KeyStep& s : steps) {
        g_DownloadListPane.SetFocus(s.from);
        EXPECT_EQ(g_DownloadListPane.OnKeyDown(s.key, 1, 0), s.handled) << s.from << " key " << s.key;
        EXPECT_EQ(g_DownloadListPane.GetFocus(), s.to) << s.from << " key " << s.key;
    }
}

TEST_F(DownloadListTest, KeyRingWithTheTopBar) {
    setTopBar(true);
    addNamed({"r0", "r1", "r2"});
    expectKeySteps({
        {-1, VK_DOWN, -9, 1}, {-9, VK_DOWN, -7, 1}, {-7, VK_DOWN, -6, 1}, {-6, VK_DOWN, 0, 1},
        {-8, VK_DOWN, -2, 1}, {-2, VK_DOWN, 0, 1},  {0, VK_DOWN, 1, 1},   {2, VK_DOWN, -1, 1},
        {0, VK_UP, -2, 1},    {-2, VK_UP, -8, 1},   {-8, VK_UP, -9, 1},   {-9, VK_UP, -1, 1},
        {-1, VK_UP, 2, 1},    {-4, VK_UP, -7, 1},   {-7, VK_UP, -9, 1},   {2, VK_UP, 1, 1},
        {-6, VK_RIGHT, -5, 1}, {-3, VK_RIGHT, -2, 1}, {-2, VK_RIGHT, -2, 1}, {-8, VK_RIGHT, -8, 1},
        {-1, VK_RIGHT, -1, 0}, {-2, VK_LEFT, -3, 1},  {-5, VK_LEFT, -6, 1},  {-6, VK_LEFT, -6, 1},
        {-8, VK_LEFT, -9, 1}, {-7, VK_LEFT, -7, 1},  {1, VK_LEFT, 1, 1},    {-1, VK_LEFT, -1, 0},
    });
    // Right on the page header goes to the group selector and leaves the marks alone.
    markOnly({0, 2});
    g_DownloadListPane.SetFocus(kFocusListHeader);
    EXPECT_EQ(g_DownloadListPane.OnKeyDown(VK_RIGHT, 1, 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetFocus(), kFocusGroupSelector);
    EXPECT_EQ(markedRows(), (std::vector<int>{0, 2}));
    // Other keys tidy: the focused row alone is marked.
    EXPECT_EQ(g_DownloadListPane.OnKeyDown(VK_DOWN, 1, 0), 1);
    EXPECT_EQ(g_DownloadListPane.OnKeyDown(VK_DOWN, 1, 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetFocus(), 0);
    EXPECT_EQ(markedRows(), (std::vector<int>{0}));
}

TEST_F(DownloadListTest, KeyRingWithoutTheTopBar) {
    addNamed({"r0", "r1", "r2"});
    expectKeySteps({
        {-1, VK_DOWN, -9, 1}, {-9, VK_DOWN, 0, 1}, {1, VK_DOWN, 2, 1},  {2, VK_DOWN, -1, 1},
        {-1, VK_UP, 2, 1},    {0, VK_UP, -9, 1},   {-9, VK_UP, -1, 1},  {-1, VK_LEFT, -1, 0},
        {1, VK_LEFT, 1, 1},   {-1, VK_RIGHT, -1, 0},
    });
    // Right on a row opens the progress the first time, with that download current.
    g_DownloadListPane.SetFocus(1);
    EXPECT_EQ(g_DownloadListPane.OnKeyDown(VK_RIGHT, 1, 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneProgress);
    EXPECT_EQ(g_DownloadListPane.GetCurrentDownload().Get(), g_DownloadListPane.GetShownDownloads()[1].Get());
}

TEST_F(DownloadListTest, KeysOnAnEmptyListCycleThroughTheMarkers) {
    setTopBar(true);
    rebuild();
    expectKeySteps({{-1, VK_UP, -2, 1}, {-2, VK_DOWN, -1, 1}, {-1, VK_DOWN, -9, 1}});
    setTopBar(false);
    expectKeySteps({{-1, VK_UP, -9, 1}, {-9, VK_DOWN, -1, 1}, {-9, VK_RETURN, -9, 1}});
}

TEST_F(DownloadListTest, StateButtonsAskForARebuildWithTheirFilter) {
    setTopBar(true);
    const CRefPtr idle = add("idle"), done = add("done");
    FakeJob::Of(done)->complete = true;
    rebuild();
    const RECT doneButton = g_DownloadListPane.GetStateButtonRect(1);
    ASSERT_LT(doneButton.left, doneButton.right);
    EXPECT_EQ(m_host->OnTap((doneButton.left + doneButton.right) / 2, (doneButton.top + doneButton.bottom) / 2, 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetStateFilterChoice(), 1);
    EXPECT_EQ(g_DownloadListPane.GetFocus(), -6);
    DispatchPendingMessages();
    EXPECT_EQ(m_notifications, (std::vector<UINT>{NOTIFY_REBUILD_LIST}));
    rebuild();
    EXPECT_EQ(shown(), "done");
}

TEST_F(DownloadListTest, StopClearsTheQueueOfWaitingDownloadsAndStartSkipsTheOthers) {
    const CRefPtr waiting = add("waiting"), running = add("running"), done = add("done"), idle = add("idle");
    EntryOf(waiting)->m_dwWaiting.store(1);
    FakeJob::Of(running)->running = true;
    FakeJob::Of(done)->complete = true;
    rebuild();
    markOnly({0});
    g_DownloadListPane.StopMarked();
    EXPECT_EQ(EntryOf(waiting)->m_dwWaiting.load(), 0u);
    EXPECT_EQ(FakeJob::Of(running)->stops.load(), 0);

    markOnly({0, 1, 2, 3});
    g_DownloadListPane.StartMarked();
    EXPECT_EQ(FakeJob::Of(done)->starts.load(), 0);
    EXPECT_EQ(EntryOf(done)->m_dwWaiting.load(), 0u) << "a completed download is not queued";
    EXPECT_EQ(EntryOf(idle)->m_dwWaiting.load(), 1u);
    g_DownloadListPane.StopMarked();
    EXPECT_GE(FakeJob::Of(running)->stops.load(), 1);
}

// Delete keeps the file of a finished download: the question says so whenever one of those is marked.
TEST_F(DownloadListTest, TheDeleteQuestionSaysThatTheFilesOfFinishedDownloadsAreKept) {
    const CRefPtr done = add("done"), doneGone = add("done-file-gone"), partial = add("partial");
    FakeJob::Of(done)->complete = true;
    FakeJob::Of(done)->hasLocalFile = true;
    FakeJob::Of(doneGone)->complete = true;
    FakeJob::Of(doneGone)->hasLocalFile = false;
    FakeJob::Of(partial)->hasLocalFile = true;
    rebuild();
    const std::string asked = "Do you want to delete the selected item(s)?";
    const std::string kept = asked + "\nThe files of finished downloads are kept.";
    struct Case {
        std::vector<int> rows;
        std::string question;
    } cases[] = {{{0}, kept}, {{1}, asked}, {{2}, asked}, {{1, 2, 0}, kept}};
    for (const Case& c : cases) {
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::queueAnswers({IDNO});
        g_DownloadListPane.ClearMarks();
        for (int row : c.rows) g_DownloadListPane.MarkRow(row);
        m_host->OnDownloadCommand(32785);
        ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
        EXPECT_EQ(plat::toUtf8(plat::MessageBoxResponder::calls()[0].text), c.question);
    }
}

TEST_F(DownloadListTest, DeleteAlwaysAsksFromTheMenuAndTellsWhenTheManagerRefuses) {
    g_Settings.Downloads.bConfirmDel.store(0);
    for (int i = 0; i < 45; ++i) add(("d" + std::to_string(i)).c_str());
    rebuild();
    plat::MessageBoxResponder::clearCalls();
    plat::MessageBoxResponder::queueAnswers({IDNO});
    markOnly({0});
    m_host->OnDownloadCommand(32785);
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    EXPECT_EQ(plat::toUtf8(plat::MessageBoxResponder::calls()[0].text), "Do you want to delete the selected item(s)?");
    EXPECT_EQ(g_DownloadsManager.GetCount(), 45) << "No keeps the download";

    plat::MessageBoxResponder::queueAnswers({IDYES});
    markOnly({0});
    m_host->OnDownloadCommand(32785);
    EXPECT_EQ(g_DownloadsManager.GetCount(), 44);
    EXPECT_EQ(g_DownloadListPane.GetRowCount(), 44) << "the command drops the row";

    // More than the manager deletes at once: it refuses and says so.
    plat::MessageBoxResponder::clearCalls();
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDYES; });
    for (int row = 0; row < 44; ++row) g_DownloadListPane.MarkRow(row);
    m_host->OnDownloadCommand(32785);
    EXPECT_EQ(g_DownloadsManager.GetCount(), 44);
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(plat::toUtf8(calls[1].text).find("cannot be deleted at once"), std::string::npos);
}

// A delete takes out the rows of the downloads that left the list, and no others: the rows the filter shows keep
// their order, the rows after a question cancelled part-way stay, and no mark is left behind.
TEST_F(DownloadListTest, DeleteTakesOutTheRowsOfTheDownloadsThatLeftAndKeepsTheOthersAsShown) {
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) add(name);
    for (const CRefPtr& download : g_DownloadsManager.GetAllDownloads())
        FakeJob::Of(download)->complete = nameOf(download) != "b" && nameOf(download) != "d";
    g_DownloadListPane.SetStateFilterChoice(1);  // finished ones only
    rebuild();
    ASSERT_EQ(shown(), "a c e f g");
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDYES; });

    markOnly({1, 2});
    m_host->OnDownloadCommand(ID_DOWNLOAD_DELETE);
    EXPECT_EQ(managerOrder(), "a b d f g");
    EXPECT_EQ(shown(), "a f g");
    EXPECT_EQ(markedRows(), std::vector<int>{});
    EXPECT_EQ(g_DownloadListPane.GetMarkedCount(), 0);

    // Files kept on request: the first is confirmed, the question on the second cancelled, which ends the walk.
    int asked = 0;
    ManagerUi ui;
    ui.confirmDelete = [&asked](LPCTSTR) {
        return ++asked == 1 ? DeleteAnswer{kDialogConfirmed, 1} : DeleteAnswer{kDialogCancelled};
    };
    SetManagerUi(ui);
    g_Settings.Downloads.bDBP.store(1);
    g_DownloadsManager.LoadSettings();
    for (const CRefPtr& download : g_DownloadsManager.GetAllDownloads()) {
        FakeJob::Of(download)->hasLocalFile = true;
        FakeJob::Of(download)->complete = false;
    }
    g_DownloadListPane.SetStateFilterChoice(0);
    rebuild();
    ASSERT_EQ(shown(), "a b d f g");
    markOnly({0, 1, 2});
    m_host->OnDownloadCommand(ID_DOWNLOAD_DELETE);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(managerOrder(), "b d f g");
    EXPECT_EQ(shown(), "b d f g");
    EXPECT_EQ(markedRows(), std::vector<int>{});
    EXPECT_EQ(g_DownloadListPane.GetMarkedCount(), 0);
}

}  // namespace
}  // namespace page_test
