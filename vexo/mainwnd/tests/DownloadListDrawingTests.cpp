// What the Downloads list writes for real downloads from a local web server (a partial one, one of unknown size,
// one with a very long name), read from the texts drawn on a recording canvas, and how the list looks.
#include "CommandIds.h"
#include "DetailSubPane.h"
#include "DownloadListTestFixture.h"
#include "ProgressPane.h"

#include "Scaling.h"

#include "DownloadOptions.h"
#include "EngineJobView.h"
#include "Helpers.h"
#include "ResultCodes.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/Text.h"
#include "plat/Tick.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/NginxServer.h"
#include "testsupport/RecordingCanvas.h"
#include "testsupport/Wait.h"

#include <regex>

namespace page_test {
namespace {

// 2026-03-01 10:20:30, as the list takes it (local time).
constexpr ULONGLONG kAddedTime = 134168340300000000ULL;

class DownloadListDrawingTest : public DownloadListTest {
protected:
    void SetUp() override {
        DownloadListTest::SetUp();
        InstallDownloadJobFactory();
        InstallEngineJobView();
        InstallUrlPathDecoder();
    }

    // A download of the address into "\Downloads\", not started.
    CRefPtr addAddress(const std::string& url, BOOL folder = FALSE) {
        CRefPtr download;
        CreateNewDownload(download);
        vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
        EXPECT_EQ(job->SetUrl(CString(plat::fromUtf8(url).c_str()), folder), INET_SUCCESS);
        job->GetSource().dwAccessType = ACCESS_DIRECT;
        job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job->GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
        g_DownloadsManager.AddDownload(download, FALSE, FALSE);
        EntryOf(download)->m_ftAdded.store(kAddedTime);
        return download;
    }

    void run(const CRefPtr& download) {
        g_DownloadsManager.LoadSettings();
        EntryOf(download)->m_dwWaiting.store(1);
        g_DownloadsManager.ProcessQueue();
    }

    static bool pumpUntil(const std::function<bool()>& done) {
        return testsupport::waitUntil(done, testsupport::kPatience, DispatchPendingMessages);
    }

    void paintOn(testsupport::RecordingCanvas& canvas) {
        CDC dc;
        dc.Attach(canvas.dc());
        m_host->Paint(&dc, client());
        dc.Detach();
    }

    // The texts the list wrote into its rows (the header's texts are not opaque), in drawing order.
    std::vector<std::string> rowTexts() {
        testsupport::RecordingCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
        paintOn(canvas);
        std::vector<std::string> texts;
        for (const auto& call : canvas.calls())
            if (call.options & ETO_OPAQUE) texts.push_back(plat::toUtf8(call.text));
        return texts;
    }
};

// The scaled form of a byte count as the downloaded column writes it.
std::string scaledText(ULONGLONG bytes) {
    LPCTSTR unit = u"";
    const double scaled = ScaleSize(bytes, &unit);
    return plat::toUtf8(plat::format(u"%.*g %s", scaled > 999.0 ? 4 : 3, scaled, unit));
}

TEST_F(DownloadListDrawingTest, RowsOfRealDownloadsShowTheirSizesAndProgress) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 64 * 1024;  // slow enough to stop them part way
    // Server-side includes drop the length: the size of these answers is unknown until they end.
    options.extraServerConfig = "location /unknown/ { ssi on; ssi_types *; }";
    testsupport::NginxServer nginx(options);
    const ULONGLONG total = 4194304;
    nginx.writeFile("partial.bin", std::string(total, 'p'));
    nginx.writeFile("unknown/whole.txt", std::string(total, 'u'));

    const CRefPtr partial = addAddress(nginx.url("/partial.bin"));
    const CRefPtr unknown = addAddress(nginx.url("/unknown/whole.txt"));
    CDownloadHandle* partialJob = EntryOf(partial)->GetHandle();
    CDownloadHandle* unknownJob = EntryOf(unknown)->GetHandle();
    run(partial);
    run(unknown);
    ASSERT_TRUE(pumpUntil([&] { return partialJob->GetDownloadedBytes() > 0 && unknownJob->GetDownloadedBytes() > 0; }));
    DownloadSet both{partial, unknown};
    g_DownloadsManager.StopDownloads(both, TRUE);
    ASSERT_TRUE(pumpUntil([&] { return !partialJob->IsRunning() && !unknownJob->IsRunning(); }))
        << partialJob->IsRunning() << unknownJob->IsRunning();
    ASSERT_FALSE(partialJob->IsComplete());
    ASSERT_EQ(unknownJob->GetTotalSize(), ~0ULL);
    rebuild();

    const ULONGLONG partDone = partialJob->GetDownloadedBytes(), unknownDone = unknownJob->GetDownloadedBytes();
    const std::string percent = std::to_string(static_cast<int>(static_cast<double>(partDone) / total * 100.0)) + "% [";
    const std::string added = "3/1/2026, 10:20:30 AM";
    const struct {
        int bytes;
        std::vector<std::string> partialRow;
        std::vector<std::string> unknownRow;
    } cases[] = {
        {1,
         {"partial.bin", "4,194,304 B", added, percent + utf8(FormatByteCount(partDone)) + "]"},
         {"whole.txt", "?", added, utf8(FormatByteCount(unknownDone))}},
        {0,
         {"partial.bin", "4096 KB", added, percent + scaledText(partDone) + "]"},
         {"whole.txt", "?", added, scaledText(unknownDone)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        g_Settings.General.bBytes.store(static_cast<DWORD>(c.bytes));
        const auto texts = rowTexts();
        ASSERT_EQ(texts.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), c.partialRow);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 4, texts.end()), c.unknownRow);
    }
    EXPECT_EQ(utf8(GetColumnText(EntryOf(partial), kColumnSections)), "0/" + std::to_string(partialJob->GetSectionCount()));
    EXPECT_TRUE(GetColumnText(EntryOf(partial), kColumnSpeed).IsEmpty()) << "no speed while stopped";
    EXPECT_TRUE(GetColumnText(EntryOf(partial), kColumnTimeRemain).IsEmpty());
    EXPECT_EQ(GetDownloadStatusIcon(EntryOf(partial)), 19);
    g_Settings.General.bBytes.store(0);
}

// Queued and never reached, a download has learnt no size: it reads "?" as any unknown size, and its bytes alone.
TEST_F(DownloadListDrawingTest, ADownloadThatHasNotLearntItsSizeShowsItAsUnknown) {
    const CRefPtr queued = addAddress("http://127.0.0.1:9/queued.bin");
    EntryOf(queued)->m_dwWaiting.store(1);
    rebuild();
    for (DWORD bytes : {1u, 0u}) {
        SCOPED_TRACE(bytes);
        g_Settings.General.bBytes.store(bytes);
        EXPECT_EQ(utf8(GetColumnText(EntryOf(queued), kColumnSize)), "?");
        EXPECT_EQ(utf8(GetColumnText(EntryOf(queued), kColumnDownloaded)),
                  bytes ? utf8(FormatByteCount(0)) : scaledText(0));
    }
    g_Settings.General.bBytes.store(0);
}

TEST_F(DownloadListDrawingTest, LongNamesStopAtThreeDotsAndCommentsLoseTheirLineBreaks) {
    const std::string longName(300, 'n');
    const CRefPtr download = addAddress("http://127.0.0.1:9/" + longName);
    EntryOf(download)->SetComment(u"a\r\nb");
    rebuild();
    EXPECT_EQ(utf8(GetColumnText(EntryOf(download), kColumnName)), std::string(233, 'n') + "...");
    EXPECT_EQ(utf8(GetColumnText(EntryOf(download), kColumnComment)), "a  b");

    const auto texts = rowTexts();
    ASSERT_FALSE(texts.empty());
    const std::string drawn = texts.front();
    ASSERT_GT(drawn.size(), 3u);
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...");
    EXPECT_EQ(drawn.substr(0, drawn.size() - 3), std::string(drawn.size() - 3, 'n'));

    // A folder address without a file name yet.
    const CRefPtr folder = addAddress("http://127.0.0.1:9/folder/", TRUE);
    EXPECT_EQ(utf8(GetColumnText(EntryOf(folder), kColumnName)), "dafault.html");
}

TEST_F(DownloadListDrawingTest, ShorteningEndsAtThreeDotsEvenWhenNothingFits) {
    testsupport::MemoryCanvas canvas(10, 10, RGB(255, 255, 255));
    SelectObject(canvas.dc(), g_Theme.fontNormal.m_hObject);
    const struct {
        int width;
        const char* text;
        const char* shown;
    } cases[] = {
        {1000, "short", "short"},
        {0, "a long name", "..."},
        {0, "ab", "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(ShortenToWidth(canvas.dc(), CString(plat::fromUtf8(c.text).c_str()), c.width)), c.shown);
    // Room for a cut right after a dot: the dot goes rather than show four.
    SIZE fourDots{};
    GetTextExtentPoint32(canvas.dc(), u"report....", 10, &fourDots);
    EXPECT_EQ(utf8(ShortenToWidth(canvas.dc(), CString(u"report.tar.gz"), fourDots.cx)), "report...");
}

TEST_F(DownloadListDrawingTest, StateIconsAndTheSecondLineFollowTheDownloadsState) {
    SetDownloadJobFactory(&FakeJob::Create);
    const CRefPtr done = add("done"), transferring = add("transferring", 1000, kAddedTime),
                  connecting = add("connecting", 1000, kAddedTime), queued = add("queued"),
                  stopped = add("stopped", 1000, kAddedTime), failed = add("failed", 1000, kAddedTime),
                  unverified = add("unverified", 1000, kAddedTime), fileGone = add("file gone", 1000, kAddedTime),
                  folderGone = add("folder gone", 1000, kAddedTime);
    FakeJob::Of(done)->complete = true;
    // Finished, and then the file deleted, or its whole folder: looked at as the row is drawn.
    for (const CRefPtr& gone : {fileGone, folderGone}) FakeJob::Of(gone)->complete = true;
    FakeJob::Of(fileGone)->localPath = u"\\Downloads\\deleted.bin";
    FakeJob::Of(folderGone)->localPath = u"\\Deleted Folder\\deleted.bin";
    FakeJob::Of(unverified)->complete = true;
    EntryOf(unverified)->m_dwFailure.store(MakeFailure(FAILURE_LINE, 10053));
    FakeJob::Of(transferring)->running = true;
    FakeJob::Of(transferring)->runningSection = true;
    FakeJob::Of(transferring)->runningThreads = 1;
    FakeJob::Of(transferring)->speed = 2048;
    FakeJob::Of(connecting)->running = true;
    EntryOf(queued)->m_dwWaiting.store(1);
    EntryOf(failed)->m_dwFailure.store(MakeFailure(FAILURE_FILE, ERROR_DISK_FULL));
    const struct {
        CRefPtr download;
        int icon;
    } cases[] = {{done, 18},   {transferring, 1}, {connecting, 9}, {queued, 22},    {stopped, 19},
                 {failed, 14}, {unverified, 14},  {fileGone, 14}, {folderGone, 14}};
    for (const auto& c : cases) EXPECT_EQ(GetDownloadStatusIcon(EntryOf(c.download)), c.icon) << nameOf(c.download);

    rebuild();
    const auto texts = rowTexts();
    const auto at = [&](const std::string& name) { return std::find(texts.begin(), texts.end(), name) - texts.begin(); };
    // A transferring row shows its speed and time left; one still connecting shows its date instead.
    const auto running = at("transferring"), starting = at("connecting");
    ASSERT_LT(running + 3, static_cast<long>(texts.size()));
    EXPECT_EQ(texts[running + 2], "2048 B/s");
    EXPECT_EQ(texts[running + 3], "01:25:20") << "10 MiB left at 2 KiB/s";
    EXPECT_EQ(texts[starting + 2], "3/1/2026, 10:20:30 AM");
    // A download stopped by hand shows its date; one that failed, why.
    EXPECT_EQ(texts[at("stopped") + 2], "3/1/2026, 10:20:30 AM");
    EXPECT_EQ(texts[at("failed") + 2], "Disk full");
    // A complete file whose check failed says so.
    EXPECT_EQ(texts[at("unverified") + 2], "Integrity Check Failed");
    // A finished file deleted since says so, and whether its folder went with it.
    EXPECT_EQ(utf8(GetIdleLineText(EntryOf(fileGone))), "File has been deleted");
    EXPECT_EQ(utf8(GetIdleLineText(EntryOf(folderGone))), "Folder has been deleted");
}

// A finished download's second line: its date added on the left, its amount on the right; the date gives way to
// the amount, and only as far as it must: the marked row with its detail arrow keeps the date that the plain row
// shows whole.
TEST_F(DownloadListDrawingTest, TheDateEndsBeforeTheAmountBeginsMarkedOrNot) {
    SetDownloadJobFactory(&FakeJob::Create);
    // The widest date of the year, 12/17/2026, 10:20:30 PM.
    const ULONGLONG late = kAddedTime + 291 * 864000000000ULL + 12 * 36000000000ULL;
    const CRefPtr marked = add("manual.pdf", 2000000, late), plain = add("notes.txt", 2000000, late);
    for (const CRefPtr& download : {marked, plain}) FakeJob::Of(download)->complete = true;
    rebuild();
    markOnly({0});
    g_DownloadListPane.SetFocus(0);

    testsupport::RecordingCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
    paintOn(canvas);
    const auto& calls = canvas.calls();
    HGDIOBJ oldFont = SelectObject(canvas.dc(), g_Theme.fontSmall.m_hObject);
    std::vector<std::string> dates;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        if (plat::toUtf8(calls[i].text).rfind("12/1", 0) != 0) continue;  // the date, whole or shortened
        dates.push_back(plat::toUtf8(calls[i].text));
        const auto& date = calls[i];
        SIZE width{};
        GetTextExtentPoint32(canvas.dc(), date.text.c_str(), static_cast<int>(date.text.size()), &width);
        EXPECT_LE(date.x + width.cx, calls[i + 1].x) << plat::toUtf8(date.text) << " | " << plat::toUtf8(calls[i + 1].text);
    }
    SelectObject(canvas.dc(), oldFont);
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0], dates[1]) << "the marked row cuts a date that the plain row has room for";
}

// A finished download whose folder went says so in whole beside a long amount, marked or not.
TEST_F(DownloadListDrawingTest, AGoneFolderIsToldInWholeBesideALongAmount) {
    SetDownloadJobFactory(&FakeJob::Create);
    const CRefPtr marked = add("marked.iso", 1023ULL * 1024 * 1024 * 1024 + 1013ULL * 1024 * 1024, kAddedTime),
                  plain = add("plain.iso", 1023ULL * 1024 * 1024 * 1024 + 1013ULL * 1024 * 1024, kAddedTime);
    for (const CRefPtr& download : {marked, plain}) {
        FakeJob::Of(download)->complete = true;
        FakeJob::Of(download)->localPath = u"\\Deleted Folder\\deleted.iso";
    }
    rebuild();
    markOnly({0});
    g_DownloadListPane.SetFocus(0);

    testsupport::RecordingCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
    paintOn(canvas);
    std::vector<std::string> told;
    for (const auto& call : canvas.calls())
        if (plat::toUtf8(call.text).rfind("Folder", 0) == 0) told.push_back(plat::toUtf8(call.text));
    EXPECT_EQ(told, (std::vector<std::string>{"Folder has been deleted", "Folder has been deleted"}));
}

// A row's first line: a long name gives way to the size, which keeps its whole text after a gap, whether the row
// is plain, marked, or the one marked row with its detail arrow.
TEST_F(DownloadListDrawingTest, TheNameEndsBeforeTheSizeBeginsMarkedOrNot) {
    SetDownloadJobFactory(&FakeJob::Create);
    const CRefPtr report = add("annual-report-2024-final-version-with-appendix.pdf", 123456789012ULL, kAddedTime);
    add("other.zip", 1000, kAddedTime);
    rebuild();
    const struct {
        const char* what;
        std::vector<int> marks;
        const CFont& font;
        DWORD bytes;  // sizes in bytes, the widest the column writes
    } cases[] = {
        {"plain", {}, g_Theme.fontNormal, 0},
        {"marked with the detail arrow", {0}, g_Theme.fontBigBold, 0},
        {"marked among others", {0, 1}, g_Theme.fontBigBold, 0},
        {"plain, in bytes", {}, g_Theme.fontNormal, 1},
        {"marked with the detail arrow, in bytes", {0}, g_Theme.fontBigBold, 1},
    };
    for (const auto& c : cases) {
        g_Settings.General.bBytes.store(c.bytes);
        g_DownloadListPane.ClearMarks();
        for (int row : c.marks) g_DownloadListPane.MarkRow(row);
        g_DownloadListPane.SetFocus(0);
        testsupport::RecordingCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
        paintOn(canvas);
        const auto& calls = canvas.calls();
        const std::string sizeText = utf8(GetColumnText(EntryOf(report), kColumnSize));
        const auto sizeCall = std::find_if(calls.begin(), calls.end(), [&](const plat::gfx::TextOutCall& call) {
            return plat::toUtf8(call.text) == sizeText;
        });
        ASSERT_TRUE(sizeCall != calls.end() && sizeCall != calls.begin()) << c.what << ": the size is whole";
        const auto& size = *sizeCall;
        const auto name = sizeCall - 1;
        std::string shown = plat::toUtf8(name->text);
        if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0) shown.resize(shown.size() - 3);
        EXPECT_EQ(std::string("annual-report-2024-final-version-with-appendix.pdf").rfind(shown, 0), 0u)
            << c.what << ": the name drawn before its size, " << plat::toUtf8(name->text);
        HGDIOBJ oldFont = SelectObject(canvas.dc(), c.font.m_hObject);
        SIZE nameWidth{}, sizeWidth{};
        GetTextExtentPoint32(canvas.dc(), name->text.c_str(), static_cast<int>(name->text.size()), &nameWidth);
        GetTextExtentPoint32(canvas.dc(), size.text.c_str(), static_cast<int>(size.text.size()), &sizeWidth);
        SelectObject(canvas.dc(), oldFont);
        EXPECT_GE(size.x - (name->x + nameWidth.cx), ScaleX(4))
            << c.what << ": " << plat::toUtf8(name->text) << " | " << plat::toUtf8(size.text);
        EXPECT_LE(size.x + sizeWidth.cx, size.rect.right) << c.what << ": the size is whole";
    }
    g_Settings.General.bBytes.store(0);
}

TEST_F(DownloadListDrawingTest, TheTopBarCountsTheShownRows) {
    SetDownloadJobFactory(&FakeJob::Create);
    setTopBar(true);
    const auto header = [&] {
        const RECT rect = client();
        testsupport::RecordingCanvas canvas(rect.right, rect.bottom, RGB(255, 255, 255));
        CDC dc;
        dc.Attach(canvas.dc());
        m_host->Paint(&dc, rect);
        dc.Detach();
        std::vector<std::string> texts;
        for (const auto& call : canvas.calls())
            if (!(call.options & ETO_OPAQUE)) texts.push_back(plat::toUtf8(call.text));
        return texts;
    };
    const auto holds = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    rebuild();
    EXPECT_TRUE(holds(header(), "ALL"));
    add("one");
    rebuild();
    EXPECT_TRUE(holds(header(), "ALL - 1 item"));
    add("two");
    rebuild();
    const auto texts = header();
    EXPECT_TRUE(holds(texts, "ALL - 2 items"));
    EXPECT_TRUE(holds(texts, "All Groups"));
    EXPECT_TRUE(holds(texts, "Sort By")) << "rows in the list's own order claim no sort column";
    EXPECT_FALSE(holds(texts, "Date"));
    g_DownloadListPane.OnSortCommand(ID_SORT_NAME + kColumnDate);
    EXPECT_TRUE(holds(header(), "Date")) << "the column the rows were sorted by";
    g_DownloadListPane.SetFocus(kFocusSortButton);
    EXPECT_TRUE(holds(header(), "Sort By"));
}

// Stand-in downloads in each state, one of them marked, with and without the top bar.
TEST_F(DownloadListDrawingTest, ListLooksRight) {
    SetDownloadJobFactory(&FakeJob::Create);
    const CRefPtr idle = add("holiday-pictures-2026-with-a-long-name.zip", 52428800, kAddedTime),
                  running = add("talk.mp3", 4194304, kAddedTime), done = add("manual.pdf", 912345, kAddedTime),
                  queued = add("unknown-size.iso", ~0ULL, kAddedTime);
    FakeJob::Of(running)->running = true;
    FakeJob::Of(running)->runningSection = true;
    FakeJob::Of(running)->runningThreads = 2;
    FakeJob::Of(running)->speed = 48000;
    FakeJob::Of(running)->remaining = 2000000;
    FakeJob::Of(done)->complete = true;
    EntryOf(queued)->m_dwWaiting.store(1);
    for (bool topBar : {false, true}) {
        setTopBar(topBar);
        rebuild();
        markOnly({1});
        g_DownloadListPane.SetFocus(1);
        const auto canvas = paint();
        EXPECT_SURFACE_MATCHES_PNG(canvas->surface(), kGoldenDir / (std::string("downloads_") +
                                                                    (topBar ? "topbar_" : "list_") + screenName() +
                                                                    ".png"));
    }
}

// The progress sub-pane of a running download that has not learnt its size has no sections to lay out: it shows
// the amount so far and the speed under the summary row instead of nothing.
TEST_F(DownloadListDrawingTest, TheProgressOfADownloadOfUnknownSizeIsNotBlank) {
    SetDownloadJobFactory(&FakeJob::Create);
    const CRefPtr running = add("stream.bin", ~0ULL, kAddedTime);
    FakeJob::Of(running)->running = true;
    FakeJob::Of(running)->runningSection = true;
    FakeJob::Of(running)->speed = 48000;
    rebuild();
    const RECT page = client();
    g_ProgressPane.Layout(page.left, page.top, page.right, page.bottom);
    g_DownloadListPane.SetCurrentDownload(running);
    testsupport::RecordingCanvas canvas(page.right, page.bottom, RGB(255, 255, 255));
    CDC dc;
    dc.Attach(canvas.dc());
    g_ProgressPane.Paint(&dc, page);
    dc.Detach();
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    const int below = SummaryRowRect(page).bottom;
    const std::string speed = utf8(GetColumnText(EntryOf(running), kColumnSpeed));
    const bool shown = std::any_of(canvas.calls().begin(), canvas.calls().end(), [&](const auto& call) {
        return call.y >= below && plat::toUtf8(call.text).find(speed) != std::string::npos;
    });
    EXPECT_TRUE(shown) << "nothing under the summary row";
}

// Names as users' downloads have them, with a Japanese word, an emoji, an emoji asked for by its selector and a
// joined sequence: the emoji in colour at the size of the name.
TEST_F(DownloadListDrawingTest, EmojiInNamesShowInColour) {
    SetDownloadJobFactory(&FakeJob::Create);
    add("\u30EC\u30DD\u30FC\u30C8-\U0001F680.pdf", 912345, kAddedTime);
    add("\u2705 done \u2764\uFE0F \U0001F468\u200D\U0001F4BB.zip", 4194304, kAddedTime);
    rebuild();
    const auto canvas = paint();
    EXPECT_SURFACE_MATCHES_PNG(canvas->surface(), kGoldenDir / ("downloads_emoji_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
