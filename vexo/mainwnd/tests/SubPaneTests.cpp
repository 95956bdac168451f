// The Downloads page's progress, log, mirrors and detail sub-panes: their key rings with and without the top
// bar, taps, the detail rows and the commands they send, the log's lines, the mirrors' rows and selection, and
// each sub-pane as the user sees it.
#include "SubPaneTestFixture.h"

#include "DownloadListPane.h"
#include "DownloadSelection.h"
#include "EngineJobView.h"
#include "PageDrawing.h"
#include "Regions.h"
#include "ResultCodes.h"
#include "Scaling.h"
#include "Theme.h"

#include "plat/Input.h"
#include "plat/Menu.h"
#include "plat/Messages.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/RecordingCanvas.h"

namespace page_test {
namespace {

// Every detail sub-pane's focus at once.
void setSubPaneFocus(int focus) {
    g_ProgressPane.SetFocus(focus);
    g_DownloadLogPane.SetFocus(focus);
    g_MirrorsPane.SetFocus(focus);
    g_DetailPane.SetFocus(focus);
}

bool samePixels(const plat::gfx::Surface& a, const plat::gfx::Surface& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width, b.row(y))) return false;
    return true;
}

class SubPaneKeys : public SubPaneTest {};

TEST_F(SubPaneKeys, UpAndDownWalkEachPanesRingWithAndWithoutTheTopBar) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    for (int i = 0; i < 3; ++i) EntryOf(download)->m_log.AddTail(EventEntry{MakeEventText(u"line")});
    engineOf(download)->AddMirrorUrl(u"http://127.0.0.1:10/file.bin", nullptr, nullptr, TRUE);
    engineOf(download)->AddMirrorUrl(u"http://127.0.0.1:11/file.bin", nullptr, nullptr, TRUE);
    struct Case {
        int subPane;
        bool topBar;
        std::vector<int> down, up;
    };
    const Case cases[] = {
        {kSubPaneProgress, true, {-1, -5, -4, 0, -1}, {-1, 0, -2, -5, -1}},
        {kSubPaneProgress, false, {-1, -5, 0, -1}, {-1, 0, -5, -1}},
        {kSubPaneLog, true, {-1, -5, -4, 0, 1, 2, 3, -1}, {-1, 3, 2, 1, 0, -2, -5, -1}},
        {kSubPaneLog, false, {-1, -5, 0, 1, 2, 3, -1}, {-1, 3, 2, 1, 0, -5, -1}},
        {kSubPaneMirrors, true, {-1, -5, -4, 0, 1, 2, -1}, {-1, 2, 1, 0, -2, -5, -1}},
        {kSubPaneMirrors, false, {-1, -5, 0, 1, 2, -1}, {-1, 2, 1, 0, -5, -1}},
        {kSubPaneDetail, true, {-1, -5, -4, 0, 1, 2, 3, 4, 5, 6, 7, -1}, {-1, 7, 6, 5, 4, 3, 2, 1, 0, -2, -5, -1}},
        {kSubPaneDetail, false, {-1, -5, 0, 1, 2, 3, 4, 5, 6, 7, -1}, {-1, 7, 6, 5, 4, 3, 2, 1, 0, -5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-pane " << c.subPane << (c.topBar ? " with" : " without") << " top bar");
        g_Settings.General.bShowTopBar.store(c.topBar ? 1 : 0);
        m_host = std::make_unique<CPageHost>();
        showSubPane(c.subPane);
        paint();
        EXPECT_EQ(ring(VK_DOWN), c.down);
        EXPECT_EQ(ring(VK_UP), c.up);
        EXPECT_EQ(g_DownloadListPane.GetSubPane(), c.subPane) << "Up and Down stay in the sub-pane";
    }
}

TEST_F(SubPaneKeys, LeftAndRightMoveOverTheHeaderButtonsAndLeftOnTheSummaryRowGoesBack) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    struct Case {
        int subPane;
        int from;
        UINT key;
        int to;
    };
    const Case cases[] = {
        {kSubPaneProgress, -4, VK_RIGHT, -3}, {kSubPaneProgress, -2, VK_RIGHT, -2}, {kSubPaneProgress, -2, VK_LEFT, -3},
        {kSubPaneProgress, -4, VK_LEFT, -4},  {kSubPaneLog, -4, VK_RIGHT, -3},      {kSubPaneLog, -3, VK_LEFT, -4},
        {kSubPaneMirrors, -3, VK_RIGHT, -2},  {kSubPaneMirrors, -2, VK_LEFT, -3},   {kSubPaneDetail, -3, VK_RIGHT, -2},
        {kSubPaneDetail, -2, VK_RIGHT, -2},   {kSubPaneDetail, -3, VK_LEFT, -4},
    };
    for (const Case& c : cases) {
        showSubPane(c.subPane);
        switch (c.subPane) {
            case kSubPaneProgress: g_ProgressPane.SetFocus(c.from); break;
            case kSubPaneLog: g_DownloadLogPane.SetFocus(c.from); break;
            case kSubPaneMirrors: g_MirrorsPane.SetFocus(c.from); break;
            default: g_DetailPane.SetFocus(c.from); break;
        }
        EXPECT_EQ(DetailSubPaneKey(c.key), 1) << c.subPane << " from " << c.from;
        EXPECT_EQ(DetailSubPaneFocus(), c.to) << c.subPane << " from " << c.from;
    }
    for (int subPane : {kSubPaneProgress, kSubPaneLog, kSubPaneMirrors, kSubPaneDetail}) {
        showSubPane(subPane);
        setSubPaneFocus(kFocusNone);
        m_host->OnKeyDown(VK_DOWN, 1, 0);  // to the header, then the first button, then the summary row
        m_host->OnKeyDown(VK_DOWN, 1, 0);
        m_host->OnKeyDown(VK_DOWN, 1, 0);
        ASSERT_EQ(DetailSubPaneFocus(), 0) << subPane;
        m_host->OnKeyDown(VK_LEFT, 1, 0);
        EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList) << subPane;
    }
}

TEST_F(SubPaneKeys, TheHeaderButtonsShowTheirSubPanesByTapAndByEnter) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    struct Case {
        int from;
        const RECT* buttons;
        int shows[3];
    };
    const Case cases[] = {
        {kSubPaneProgress, g_ProgressPane.GetButtonRects(), {kSubPaneLog, kSubPaneMirrors, kSubPaneDetail}},
        {kSubPaneLog, g_DownloadLogPane.GetButtonRects(), {kSubPaneMirrors, kSubPaneDetail, kSubPaneProgress}},
        {kSubPaneMirrors, g_MirrorsPane.GetButtonRects(), {kSubPaneDetail, kSubPaneProgress, kSubPaneLog}},
        {kSubPaneDetail, g_DetailPane.GetButtonRects(), {kSubPaneProgress, kSubPaneLog, kSubPaneMirrors}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            showSubPane(c.from);
            paint();
            const RECT& button = c.buttons[i];
            EXPECT_EQ(m_host->OnTap((button.left + button.right) / 2, (button.top + button.bottom) / 2, 0), 1);
            EXPECT_EQ(g_DownloadListPane.GetSubPane(), c.shows[i]) << c.from << " button " << i;
            EXPECT_EQ(EntryOf(g_DownloadListPane.GetCurrentDownload()), EntryOf(download));
        }
        // Enter on the first button (focus -4) shows what its tap shows.
        showSubPane(c.from);
        paint();
        for (UINT key : {VK_DOWN, VK_DOWN}) m_host->OnKeyDown(key, 1, 0);
        ASSERT_EQ(DetailSubPaneFocus(), -4);
        m_host->OnKeyDown(VK_RETURN, 1, 0);
        EXPECT_EQ(g_DownloadListPane.GetSubPane(), c.shows[0]) << c.from;
        setSubPaneFocus(kFocusNone);
    }
}

// A window in the view's place that keeps what each command's list of downloads held while it was sent.
class SubPaneTaps : public SubPaneTest {};

// The summary row starts one line (two on a dense screen) above the page's edge: a tap on any of its pixel lines,
// the first and the last too, goes back to the list from every sub-pane, with and without the top bar.
TEST_F(SubPaneTaps, ATapOnAnyPixelLineOfTheSummaryRowGoesBackToTheList) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    for (int i = 0; i < 3; ++i) EntryOf(download)->m_log.AddTail(EventEntry{MakeEventText(u"line")});
    for (const bool topBar : {false, true}) {
        g_Settings.General.bShowTopBar.store(topBar ? 1 : 0);
        m_host = std::make_unique<CPageHost>();
        const int unit = px(22), top = (topBar ? 2 : 1) * unit + px(2), bottom = top + 3 * unit / 2;
        for (const int subPane : {kSubPaneProgress, kSubPaneLog, kSubPaneMirrors, kSubPaneDetail}) {
            for (const int y : {top, bottom - 1}) {
                showSubPane(subPane);
                paint();
                m_host->OnTap(m_host->GetPageRect().left + px(40), y, 0);
                EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList)
                    << "sub-pane " << subPane << (topBar ? " with the top bar" : "") << ", tap at y " << y;
            }
        }
    }
}

class CommandView : public ViewWindow {
public:
    struct Sent {
        UINT command;
        std::vector<CRefCounted*> downloads;
    };
    std::vector<Sent> sent;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        Sent one{static_cast<UINT>(LOWORD(wParam)), {}};
        if (lParam)
            for (const CRefPtr& download : *reinterpret_cast<const HandleVector*>(lParam))
                one.downloads.push_back(download.Get());
        sent.push_back(one);
        return TRUE;
    }
};

class SubPaneDetail : public SubPaneTest {
protected:
    // The y of the middle of the row with that index (0 the summary row) as the pane hits it; -1 when off screen.
    int rowY(int index) {
        for (int y = g_DetailPane.GetPageRect().top; y < g_DetailPane.GetPageRect().bottom; ++y) {
            int hit = -1;
            PageItem* item = nullptr;
            if (g_DetailPane.HitTest(px(40), y, hit, item) && hit == index) return y + px(22) / 2;
        }
        return -1;
    }
};

TEST_F(SubPaneDetail, SevenRowsWithTheirTextsAndCommands) {
    const struct {
        const char* label;
        UINT command;
    } rows[] = {{"General", 32846}, {"Connection", 32844},      {"Traffics", 32845}, {"Protocol", 32836},
                {"Proxy", 32837},   {"Integrity Check", 32847}, {"Others", 32843}};
    ASSERT_EQ(g_DetailPane.GetItemCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(utf8(g_DetailPane.GetItem(i)->strLabel), rows[i].label);
        EXPECT_EQ(g_DetailPane.GetItem(i)->nCommand, rows[i].command);
        EXPECT_EQ(g_DetailPane.GetItem(i)->nIcon, 20);
    }
    g_DetailPane.BuildDetailItems();
    EXPECT_EQ(g_DetailPane.GetItemCount(), 7) << "built again, not added twice";
}

TEST_F(SubPaneDetail, TappingARowSendsItsCommandWithTheCurrentDownloadWhichTheSenderFrees) {
    const auto mode = plat::gfx::screenMode();
    CommandView commands;
    ASSERT_TRUE(commands.CreateEx(0, nullptr, u"view", WS_POPUP | WS_VISIBLE, 0, 0, mode.width, mode.height, nullptr,
                                  nullptr));
    SetPageView(&commands);
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    showSubPane(kSubPaneDetail);
    paint();
    const LONG refs = download.Get()->GetRefCount();

    const int proxy = rowY(5);
    ASSERT_GT(proxy, 0);
    EXPECT_EQ(m_host->OnTap(px(60), proxy, 0), 1);
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].command, 32837u);
    EXPECT_EQ(commands.sent[0].downloads, std::vector<CRefCounted*>{download.Get()});
    EXPECT_EQ(download.Get()->GetRefCount(), refs) << "the list went with the call";
    EXPECT_EQ(g_DetailPane.GetFocus(), 5);

    // Enter on a row does what its tap does.
    m_host->OnKeyDown(VK_DOWN, 1, 0);
    m_host->OnKeyDown(VK_RETURN, 1, 0);
    ASSERT_EQ(commands.sent.size(), 2u);
    EXPECT_EQ(commands.sent[1].command, 32847u);

    // The summary row goes back to the list.
    EXPECT_EQ(m_host->OnTap(px(60), rowY(0), 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList);
    EXPECT_EQ(g_DetailPane.GetFocus(), 0);
    EXPECT_EQ(commands.sent.size(), 2u);
    SetPageView(&m_view);
    commands.DestroyWindow();
}

TEST_F(SubPaneDetail, SummaryRowAndRowsSitBelowTheHeader) {
    showSubPane(kSubPaneDetail);
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    paint();
    const int unit = px(22), summaryTop = unit + px(2), summary = 3 * unit / 2;
    int index = -1;
    PageItem* item = nullptr;
    for (const auto& [y, expected] : std::vector<std::pair<int, int>>{{summaryTop, 0},
                                                                      {summaryTop + summary - 1, 0},
                                                                      {summaryTop + summary, 1},
                                                                      {summaryTop + summary + unit, 2}}) {
        ASSERT_TRUE(g_DetailPane.HitTest(px(40), y, index, item)) << y;
        EXPECT_EQ(index, expected) << y;
    }
    EXPECT_FALSE(g_DetailPane.HitTest(px(40), summaryTop - 1, index, item));
}

// A download whose metalink gave no digest a check could use says so on its integrity row, until the user sets a
// check of their own; other downloads say nothing there.
TEST_F(SubPaneDetail, TheIntegrityRowSaysNotCheckedWhenNothingCouldBeChecked) {
    struct Case {
        const char* name;
        bool noDigest;  // the metalink gave none
        bool checkSet;  // the user set a check since
        bool shown;
    };
    const Case cases[] = {
        {"no digest to check", true, false, true},
        {"a check set since", true, true, false},
        {"a download without a metalink", false, false, false},
    };
    InstallEngineJobView();  // the downloads answer for their options, as in the program
    showSubPane(kSubPaneDetail);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
        if (c.noDigest) EntryOf(download)->SetFlags(kEntryDigestNotChecked);
        if (c.checkSet) jobOf(download)->UpdateOptions([](DownloadOptions& options) { options.bCheckHash = 1; });
        makeCurrent(download);
        paint();
        const RECT rect = client();
        testsupport::RecordingCanvas canvas(rect.right, rect.bottom, RGB(255, 255, 255));
        CDC dc;
        dc.Attach(canvas.dc());
        g_DetailPane.Paint(&dc, m_host->GetPageRect());
        dc.Detach();
        const int integrityRow = rowY(6);
        ASSERT_GT(integrityRow, 0);
        int notes = 0;
        for (const auto& call : canvas.calls()) {
            if (call.text != u"not checked") continue;
            ++notes;
            EXPECT_LT(std::abs(call.y - integrityRow), px(22) / 2) << call.y;
        }
        EXPECT_EQ(notes, c.shown ? 1 : 0);
    }
}

// The summary row's second line: the date (or why the download stands still) shows whole wherever it fits beside
// the amount before the arrow, the amount moving right for it; a text too long for that ends in "..." before the
// amount. The amount is never cut and never reaches the arrow.
TEST_F(SubPaneDetail, TheSummaryRowShowsTheWholeDateWhereItFits) {
    struct Case {
        const char* name;
        SYSTEMTIME added;
        DWORD failure;
    };
    const Case cases[] = {
        {"a short date", {2026, 3, 1, 2, 14, 5, 9, 0}, 0},
        {"the longest date", {2026, 12, 1, 28, 23, 55, 59, 0}, 0},
        {"a short reason", {2026, 12, 1, 28, 23, 55, 59, 0}, MakeFailure(FAILURE_FILE, ERROR_DISK_FULL)},
        {"a long reason", {2026, 12, 1, 28, 23, 55, 59, 0},
         MakeFailure(FAILURE_SERVER_WAIT, kMostWaitMinutes | (503u << 14))},
        {"a reason longer than the row", {2026, 12, 1, 28, 23, 55, 59, 0}, MakeFailure(FAILURE_LINE, 6289)},
    };
    showSubPane(kSubPaneDetail);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = newDownload("http://127.0.0.1:9/pub/archive-2026.tar.gz");
        FILETIME added{};
        SystemTimeToFileTime(&c.added, &added);
        EntryOf(download)->m_ftAdded.store((static_cast<ULONGLONG>(added.dwHighDateTime) << 32) | added.dwLowDateTime);
        EntryOf(download)->m_dwFailure.store(c.failure);
        makeCurrent(download);
        paint();
        const RECT page = m_host->GetPageRect();
        testsupport::RecordingCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
        CDC dc;
        dc.Attach(canvas.dc());
        g_DetailPane.Paint(&dc, page);
        dc.Detach();
        SelectObject(canvas.dc(), g_Theme.fontSmall.m_hObject);  // the second line's font, for measuring
        const std::u16string whole = GetIdleLineText(EntryOf(download)).GetString();
        const std::u16string amount = GetColumnText(EntryOf(download), kColumnDownloaded).GetString();
        auto width = [&](const std::u16string& text) { return MeasureText(canvas.dc(), text.c_str()).cx; };
        const plat::gfx::TextOutCall *shownText = nullptr, *shownAmount = nullptr;
        const RECT summary = SummaryRowRect(page);
        for (const auto& call : canvas.calls()) {
            if (call.y < summary.top || call.y >= summary.bottom) continue;
            if (call.text == amount) shownAmount = &call;
            else if (!call.text.empty() && whole.compare(0, 3, call.text, 0, 3) == 0) shownText = &call;
        }
        ASSERT_TRUE(shownText && shownAmount);
        const int arrowLeft = page.right - (IsHighResolution() ? 44 : 22);
        const int textRight = shownText->x + width(shownText->text);
        EXPECT_LE(textRight, shownAmount->x) << "the text ends before the amount";
        EXPECT_LE(shownAmount->x + width(amount), arrowLeft) << "the amount ends before the arrow";
        const bool fits = shownText->x + width(whole) + px(4) + width(amount) + px(4) <= arrowLeft;
        if (fits) EXPECT_EQ(shownText->text, whole);
        else EXPECT_EQ(shownText->text.substr(shownText->text.size() - 3), u"...");
        if (c.failure == 0) EXPECT_TRUE(fits) << "a date fits the row";
    }
}

TEST_F(SubPaneDetail, TheFocusedRowIsAlwaysOnTheScreen) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    showSubPane(kSubPaneDetail);
    paint();
    // A page three rows high below the summary row.
    const int unit = px(22);
    RECT page = m_host->GetPageRect();
    page.bottom = unit + px(2) + 3 * unit / 2 + 3 * unit;
    g_DetailPane.Layout(page.left, page.top, page.right, page.bottom);
    testsupport::MemoryCanvas canvas(page.right, page.bottom, RGB(255, 255, 255));
    CDC dc;
    dc.Attach(canvas.dc());
    g_DetailPane.Paint(&dc, page);
    dc.Detach();
    g_DetailPane.SetFocus(0);
    for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_UP, VK_UP, VK_UP, VK_UP,
                     VK_UP}) {
        ASSERT_TRUE(g_DetailPane.OnKeyDown(key));
        EXPECT_GT(rowY(g_DetailPane.GetFocus()), 0) << "row " << g_DetailPane.GetFocus() << " at scroll "
                                                  << scrollPosition();
    }
    EXPECT_EQ(g_DetailPane.GetFocus(), 1);
    EXPECT_EQ(scrollPosition(), 0);
}

class SubPaneLog : public SubPaneTest {
protected:
    void addLines(const CRefPtr& download, int count) {
        for (int i = 0; i < count; ++i) {
            EventEntry line{MakeEventText(plat::fromUtf8("line " + std::to_string(i + 1)).c_str())};
            const ULONGLONG time = fixedTime();
            line.time = FILETIME{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
            EntryOf(download)->m_log.AddTail(line);
        }
    }
    int lineOnScreen(int index) {
        for (int y = 0; y < client().bottom; ++y) {
            int hit = -1;
            if (g_DownloadLogPane.HitTestLine(px(40), y, hit) && hit == index) return y + px(8);
        }
        return -1;
    }
};

TEST_F(SubPaneLog, ANewLineTakesTheFocusAndScrollsOnlyWithAutoscroll) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    addLines(download, 40);
    showSubPane(kSubPaneLog);
    paint();
    for (bool autoscroll : {false, true}) {
        SCOPED_TRACE(autoscroll ? "autoscroll" : "no autoscroll");
        g_Settings.General.bAutoScroll.store(autoscroll ? 1 : 0);
        SetPageScrollPosition(0);
        g_DownloadLogPane.SetFocus(1);
        addLines(download, 1);
        g_DownloadLogPane.Refresh();
        paint();
        EXPECT_EQ(g_DownloadLogPane.GetFocus(), EntryOf(download)->m_log.GetCount());
        SCROLLINFO info;
        ASSERT_TRUE(GetPageScrollInfo(info));
        EXPECT_EQ(info.nMax, EntryOf(download)->m_log.GetCount());
        if (autoscroll)
            EXPECT_GT(lineOnScreen(g_DownloadLogPane.GetFocus()), 0);
        else
            EXPECT_EQ(scrollPosition(), 0);
    }
}

TEST_F(SubPaneLog, TapsFocusALineAndTheSummaryRowGoesBack) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    addLines(download, 3);
    showSubPane(kSubPaneLog);
    paint();
    const int second = lineOnScreen(2);
    ASSERT_GT(second, 0);
    EXPECT_EQ(m_host->OnTap(px(60), second, 0), 1);
    EXPECT_EQ(g_DownloadLogPane.GetFocus(), 2);
    const int summary = lineOnScreen(0);
    EXPECT_EQ(m_host->OnTap(px(60), summary, 0), 1);
    EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList);
    EXPECT_EQ(g_DownloadLogPane.GetFocus(), 0);
}

// A line too long for its row ends in "..."; focused (by a tap or the keys) it unfolds over the rows its whole
// text needs, and the lines after it move down.
TEST_F(SubPaneLog, TheFocusedLineShowsItsWholeText) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    addLines(download, 1);
    EventEntry longLine{MakeEventText(u"Redirected to http://mirror.example.net/downloads/2024/annual-report-2024-final-"
                                      u"version-with-appendix.pdf?session=0123456789abcdef")};
    EntryOf(download)->m_log.AddTail(longLine);
    addLines(download, 1);
    showSubPane(kSubPaneLog);
    g_DownloadLogPane.SetFocus(1);
    paint();
    const int folded = lineOnScreen(3) - lineOnScreen(2);
    ASSERT_GT(folded, 0);
    g_DownloadLogPane.SetFocus(2);
    const auto unfolded = paint();
    EXPECT_GE(lineOnScreen(3) - lineOnScreen(2), 2 * folded) << "the focused line takes more than its one row";
    int hit = -1;
    ASSERT_TRUE(g_DownloadLogPane.HitTestLine(px(40), lineOnScreen(3) - px(8) - 1, hit));
    EXPECT_EQ(hit, 2) << "its last row is still the line";
    EXPECT_SURFACE_MATCHES_PNG(unfolded->surface(), kGoldenDir / ("subpane_log_focused_" + screenName() + ".png"));
}

TEST_F(SubPaneLog, WithoutACurrentDownloadNothingIsDrawnAndNoKeyIsTaken) {
    showSubPane(kSubPaneLog);
    paint();
    EXPECT_EQ(DetailSubPaneKey(VK_DOWN), 0);
    EXPECT_EQ(g_DownloadLogPane.GetFocus(), kFocusNone);
}

class SubPaneMirrors : public SubPaneTest {
protected:
    // The mirrors pane alone, drawn into a canvas of the view's size.
    std::unique_ptr<testsupport::RecordingCanvas> paintPane() {
        const RECT rect = client();
        auto canvas = std::make_unique<testsupport::RecordingCanvas>(rect.right, rect.bottom, RGB(255, 255, 255));
        CDC dc;
        dc.Attach(canvas->dc());
        g_MirrorsPane.OnPaint(&dc, m_host->GetPageRect());
        dc.Detach();
        return canvas;
    }
    int rowY(int row) {
        const int summaryTop = px(22) + px(2), height = 3 * px(22) / 2;
        return summaryTop + height * row + height / 2;
    }
};

TEST_F(SubPaneMirrors, RatesAreTheHostsTimeOverTheMirrors) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    CDownloadEngine* engine = engineOf(download);
    for (int port : {10, 11, 12}) {
        const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/file.bin";
        ASSERT_EQ(engine->AddMirrorUrl(plat::fromUtf8(address).c_str(), nullptr, nullptr, TRUE), INET_SUCCESS);
    }
    struct Case {
        LONG host;
        LONG mirrors[3];
        const char* rates[3];
    };
    const Case cases[] = {
        {120, {240, 0, -1}, {"50%", "local", "Unknown"}},
        {-1, {100, 200, -1}, {"100%", "50%", "Unknown"}},
        {90, {30, 90, 270}, {"300%", "100%", "33.3%"}},
    };
    for (const Case& c : cases) {
        engine->SetHostRtt(c.host);
        for (int i = 0; i < 3; ++i) engine->SetMirrorRtt(i, c.mirrors[i]);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(utf8(g_MirrorsPane.FormatRate(engine, i)), c.rates[i]) << c.host << " " << i;
    }
    EXPECT_EQ(utf8(g_MirrorsPane.FormatStatus(engine, 0)), "") << "no section on it";
}

TEST_F(SubPaneMirrors, AMirrorWithALogInShowsExactlyAsTheSameMirrorWithout) {
    const CRefPtr plain = newDownload("http://127.0.0.1:9/file.bin");
    const CRefPtr secret = newDownload("http://127.0.0.1:9/file.bin");
    ASSERT_EQ(engineOf(plain)->AddMirrorUrl(u"http://mirror.test:8080/pub/file.bin", nullptr, nullptr, TRUE),
              INET_SUCCESS);
    ASSERT_EQ(engineOf(secret)->AddMirrorUrl(u"http://alice:s3cret@mirror.test:8080/pub/file.bin", nullptr, nullptr,
                                             TRUE),
              INET_SUCCESS);
    MirrorInfo withLogin;
    ASSERT_TRUE(engineOf(secret)->GetMirror(0, withLogin));
    ASSERT_EQ(utf8(withLogin.strPassword.ToCString()), "s3cret") << "the mirror keeps its log-in for the transfer";
    showSubPane(kSubPaneMirrors);
    makeCurrent(plain);
    const auto shownPlain = paintPane();
    g_DownloadListPane.ClearList();
    makeCurrent(secret);
    const auto shownSecret = paintPane();
    EXPECT_TRUE(samePixels(shownPlain->surface(), shownSecret->surface()));
    bool addressShown = false;
    for (const auto& call : shownSecret->calls()) {
        const std::string text = plat::toUtf8(call.text);
        EXPECT_EQ(text.find("alice"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        addressShown |= text.rfind("http://mirror.test:8080/pub/", 0) == 0;
    }
    EXPECT_TRUE(addressShown);
}

TEST_F(SubPaneMirrors, TapsAndDragsSelectRowsAndKeysLeaveOnlyTheFocusedOne) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    CDownloadEngine* engine = engineOf(download);
    for (int port : {10, 11, 12})
        engine->AddMirrorUrl(plat::fromUtf8("http://127.0.0.1:" + std::to_string(port) + "/f").c_str(), nullptr,
                             nullptr, TRUE);
    makeCurrent(download);
    showSubPane(kSubPaneMirrors);
    paint();
    auto marked = [&] {
        std::vector<int> rows;
        for (int i = 0; i < engine->GetMirrorCount(); ++i) {
            MirrorInfo info;
            engine->GetMirror(i, info);
            if (info.dwSourceFlags & kSourceMarked) rows.push_back(i + 1);
        }
        return rows;
    };
    EXPECT_EQ(m_host->OnTap(px(60), rowY(1), MK_LBUTTON), 1);
    EXPECT_EQ(marked(), (std::vector<int>{1}));
    EXPECT_EQ(m_host->OnMouseMove(px(60), rowY(3), MK_LBUTTON), 1);
    EXPECT_EQ(marked(), (std::vector<int>{1, 3}));
    EXPECT_EQ(g_MirrorsPane.GetSelectedCount(), 2);
    m_host->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(marked(), (std::vector<int>{2}));
    EXPECT_EQ(g_MirrorsPane.GetFocus(), 2);

    m_host->OnTap(px(60), rowY(3), MK_LBUTTON);
    g_MirrorsPane.DeleteSelectedMirrors();
    EXPECT_EQ(engine->GetMirrorCount(), 2);
    EXPECT_TRUE(marked().empty());
    m_host->OnTap(px(60), m_host->GetPageRect().bottom - 2, 0);
    EXPECT_EQ(g_MirrorsPane.GetFocus(), kFocusNone);
}

// A window in the view's place that writes down each popup menu it owns as "text" items ("-" a separator, "*"
// after a checked one) and closes it unchosen.
class MenuView : public ViewWindow {
public:
    std::vector<std::vector<std::string>> menus;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITMENUPOPUP) {
            HMENU menu = reinterpret_cast<HMENU>(wParam);
            std::vector<std::string> items;
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                const UINT id = GetMenuItemID(menu, i);
                if (id == 0) {
                    items.push_back("-");
                    continue;
                }
                WCHAR text[64] = {};
                GetMenuString(menu, id, text, 64, MF_BYCOMMAND);
                const DWORD state = CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
                CheckMenuItem(menu, id, MF_BYCOMMAND | state);
                items.push_back(plat::toUtf8(text) + (state == MF_CHECKED ? "*" : ""));
            }
            menus.push_back(items);
            plat::injectKeyDown(VK_ESCAPE);
            plat::injectKeyUp(VK_ESCAPE);
        }
        return ViewWindow::WindowProc(message, wParam, lParam);
    }
};

class SubPaneMenus : public SubPaneTest {};

TEST_F(SubPaneMenus, EachSubPanesHoldMenuOffersItsCommands) {
    const auto mode = plat::gfx::screenMode();
    MenuView menus;
    ASSERT_TRUE(menus.CreateEx(0, nullptr, u"view", WS_POPUP | WS_VISIBLE, 0, 0, mode.width, mode.height, nullptr,
                               nullptr));
    SetPageView(&menus);
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    EntryOf(download)->m_log.AddTail(EventEntry{MakeEventText(u"line")});
    engineOf(download)->AddMirrorUrl(u"http://127.0.0.1:10/file.bin", nullptr, nullptr, TRUE);
    g_Settings.General.bAutoScroll.store(0);
    const int summaryY = px(22) + px(2) + 3 * px(22) / 4;
    const int belowY = px(22) + px(2) + 3 * px(22) / 2 + px(10);
    using Items = std::vector<std::string>;
    const struct {
        int subPane;
        int y;
        Items items;
    } cases[] = {
        {kSubPaneProgress, summaryY, {"Start", "-", "Close Detail"}},
        {kSubPaneLog, summaryY, {"Start", "-", "Show Time Stamp*", "Autoscroll", "Clear", "-", "Close Detail"}},
        {kSubPaneLog, belowY, {"Show Time Stamp*", "Autoscroll", "Clear", "-", "Close Detail"}},
        {kSubPaneMirrors, summaryY,
         {"Start", "-", "Add Mirror", "Delete Mirror", "Rate Mirrors", "Search Mirrors", "-", "Close Detail"}},
        {kSubPaneMirrors, belowY + px(12), {"Add Mirror", "Delete Mirror", "Rate Mirrors", "Search Mirrors", "-",
                                            "Close Detail"}},
        {kSubPaneDetail, summaryY, {"Start", "-", "Close Detail"}},
        {kSubPaneDetail, belowY, {"Close Detail"}},
    };
    for (const auto& c : cases) {
        showSubPane(c.subPane);
        paint();
        menus.menus.clear();
        m_host->OnContextMenu(px(100), c.y);
        ASSERT_EQ(menus.menus.size(), 1u) << c.subPane << " at " << c.y;
        EXPECT_EQ(menus.menus[0], c.items) << c.subPane << " at " << c.y;
    }
    // While a rating or search runs, they are not offered again.
    g_MirrorsPane.SetBusyForTesting(true);
    showSubPane(kSubPaneMirrors);
    paint();
    menus.menus.clear();
    m_host->OnContextMenu(px(100), belowY + px(12));
    ASSERT_EQ(menus.menus.size(), 1u);
    EXPECT_EQ(menus.menus[0], (Items{"Add Mirror", "Delete Mirror", "-", "Close Detail"}));
    g_MirrorsPane.SetBusyForTesting(false);
    SetPageView(&m_view);
    menus.DestroyWindow();
}

// Draws the log, mirrors and detail sub-panes into the page host as the user sees them, with the top bar on (the
// progress sub-pane's picture needs sections: SectionCells draws it).
class SubPaneLooks : public SubPaneTest {};

TEST_F(SubPaneLooks, EachSubPaneLooksRight) {
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    const CRefPtr download = newDownload("http://127.0.0.1:9/pub/archive-2026.tar.gz");
    makeCurrent(download);
    for (const char* text : {"Connecting to 127.0.0.1", "Server replied HTTP/1.1 200 OK",
                             "A long line that surely runs past the right edge of the page"}) {
        EventEntry line{MakeEventText(plat::fromUtf8(text).c_str())};
        const ULONGLONG time = fixedTime();
        line.time = FILETIME{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        EntryOf(download)->m_log.AddTail(line);
    }
    CDownloadEngine* engine = engineOf(download);
    engine->AddMirrorUrl(u"http://user:pw@mirror-one.test/pub/archive-2026.tar.gz", nullptr, nullptr, TRUE);
    engine->AddMirrorUrl(u"ftp://mirror-two.test/a/very/long/path/to/archive-2026.tar.gz", nullptr, nullptr, TRUE);
    engine->SetHostRtt(120);
    engine->SetMirrorRtt(0, 240);
    engine->SetMirrorMarked(1, TRUE);

    const struct {
        int subPane;
        const char* name;
        int focus;
    } shots[] = {{kSubPaneLog, "log", 2}, {kSubPaneMirrors, "mirrors", 1},
                 {kSubPaneDetail, "detail", 3}};
    for (const auto& shot : shots) {
        showSubPane(shot.subPane);
        setSubPaneFocus(shot.focus);
        m_host->SetKeyboardMode(true);
        paint();
        const auto picture = paint();
        EXPECT_SURFACE_MATCHES_PNG(picture->surface(),
                                   kGoldenDir / ("subpane_" + std::string(shot.name) + "_" + screenName() + ".png"));
    }
}

// The progress and log sub-panes draw their focused summary row as the detail sub-pane does: every pixel line
// that the focus changes on the detail sub-pane is the same on theirs.
TEST_F(SubPaneLooks, TheProgressAndLogSubPanesShowTheSummaryRowsFocusAsTheDetailSubPane) {
    m_host = std::make_unique<CPageHost>();
    makeCurrent(newDownload("http://127.0.0.1:9/pub/archive-2026.tar.gz"));
    m_host->SetKeyboardMode(true);
    auto shot = [&](int subPane, int focus) {
        showSubPane(subPane);
        setSubPaneFocus(focus);
        paint();
        return paint();
    };
    const auto plain = shot(kSubPaneDetail, kFocusNone);
    const auto focused = shot(kSubPaneDetail, 0);
    const plat::gfx::Surface& want = focused->surface();
    std::vector<int> focusLines;
    for (int y = 0; y < want.height; ++y)
        if (!std::equal(want.row(y), want.row(y) + want.width, plain->surface().row(y))) focusLines.push_back(y);
    ASSERT_FALSE(focusLines.empty());
    for (int subPane : {kSubPaneProgress, kSubPaneLog}) {
        SCOPED_TRACE(subPane);
        const auto picture = shot(subPane, 0);
        for (int y : focusLines)
            ASSERT_TRUE(std::equal(want.row(y), want.row(y) + want.width, picture->surface().row(y))) << "line " << y;
    }
}

}  // namespace
}  // namespace page_test
