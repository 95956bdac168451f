// The duplicate check against the manager's list, and the Download Already Exist dialog driven by messages.
#include "DuplicateCheck.h"

#include "AddDownloadIds.h"
#include "DialogTestSetup.h"
#include "DownloadEntry.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "ManagerUi.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/MessageBox.h"
#include "plat/Text.h"
#include "IconSets.h"
#include "groups/ModalRun.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

CRefPtr MakeDownload(const char16_t* url) {
    CRefPtr entry;
    CreateNewDownload(entry);
    EntryOf(entry)->GetHandle()->GetDownload()->SetUrl(url, TRUE);
    return entry;
}

class DuplicateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetUpDialogServices();
        InstallEngineJobView();  // the listed downloads answer for their sources, as in the program
    }
    void SetUp() override {
        listed = MakeDownload(u"http://www.example.com:8080/pub/file.zip");
        g_DownloadsManager.AddDownload(listed, FALSE, FALSE);
    }
    void TearDown() override { g_DownloadsManager.DeleteDownloads(DownloadSet{listed}, FALSE, FALSE); }

    testsupport::TempDeviceRoot root;
    CRefPtr listed;
};

TEST_F(DuplicateCheck, SameKindPortHostPathAndUserMatch) {
    CRefPtr withUser = MakeDownload(u"ftp://anna:secret@files.example/pub/a.iso");
    g_DownloadsManager.AddDownload(withUser, FALSE, FALSE);
    const struct {
        const char16_t* url;
        int result;
    } cases[] = {
        {u"http://www.example.com:8080/pub/file.zip", 2},
        {u"http://example.com:8080/pub/file.zip", 2},
        {u"http://EXAMPLE.com:8080/pub/file.zip", 2},
        {u"http://WWW.Example.COM:8080/pub/file.zip", 2},
        {u"http://example.com:8081/pub/file.zip", 0},
        {u"https://example.com:8080/pub/file.zip", 0},
        {u"http://example.com:8080/pub/File.zip", 0},
        {u"http://joe@example.com:8080/pub/file.zip", 0},
        {u"http://other.com:8080/pub/file.zip", 0},
        {u"http://dl.example.com:8080/pub/file.zip", 0},
        {u"http://www.www.example.com:8080/pub/file.zip", 0},
        {u"ftp://anna@files.example/pub/a.iso", 2},  // the password plays no part
        {u"ftp://anna:other@www.files.example/pub/a.iso", 2},
        {u"ftp://Anna@files.example/pub/a.iso", 0},
        {u"ftp://files.example/pub/a.iso", 0},
        {u"ftp://anna@files.example:2121/pub/a.iso", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDuplicateDownload(MakeDownload(c.url), 0, FALSE), c.result) << plat::toUtf8(c.url);
    g_DownloadsManager.DeleteDownloads(DownloadSet{withUser}, FALSE, FALSE);
}

constexpr const char16_t* kLocalAddress = u"http://127.0.0.1:1/pub/file.zip";

// Checks a new download of the local address on another thread and answers the dialog with an option (0: none
// checked); the check's result, or -1 when no dialog came.
int CheckAnswering(int option) {
    auto check = std::async(std::launch::async, [] { return CheckDuplicateDownload(MakeDownload(kLocalAddress), 0, TRUE); });
    HWND dialog = nullptr;
    testsupport::waitUntil([&] {
        dialog = ::FindWindow(nullptr, u"Download Already Exist");
        return dialog && ::IsWindowVisible(dialog);
    });
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return -1;
    WCHAR file[256] = {};
    ::GetDlgItemText(dialog, IDC_EXISTS_FILE, file, 256);
    EXPECT_EQ(plat::toUtf8(file), plat::toUtf8(kLocalAddress));
    if (option) ::SendDlgItemMessage(dialog, option, BM_CLICK, 0, 0);
    ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(testsupport::ready(check)) << "OK did not end the question";
    return check.get();
}

TEST_F(DuplicateCheck, TheDialogAnswersTheCheckedOptionOrCancel) {
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
        return plat::messageBoxDefaultButton(call.type);
    });
    // "Start" really starts it: on loopback, where nothing listens on port 1.
    CRefPtr local = MakeDownload(kLocalAddress);
    g_DownloadsManager.AddDownload(local, FALSE, FALSE);
    const struct {
        int check;
        int result;
    } cases[] = {{0, 2}, {IDC_EXISTS_START, 1}, {IDC_EXISTS_OPEN, 1}};
    for (const auto& c : cases) EXPECT_EQ(CheckAnswering(c.check), c.result) << c.check;
    g_DownloadsManager.DeleteDownloads(DownloadSet{local}, FALSE, FALSE);
    plat::MessageBoxResponder::uninstall();
}

// Of several listed downloads of one source, the first in the list is offered; one deleted is offered no more.
TEST_F(DuplicateCheck, OffersTheFirstInTheListOfThoseLeft) {
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
        return plat::messageBoxDefaultButton(call.type);
    });
    CRefPtr later = MakeDownload(kLocalAddress), top = MakeDownload(kLocalAddress);
    CRefPtr other = MakeDownload(u"http://127.0.0.1:1/pub/other.zip");
    for (const CRefPtr& download : {later, other}) g_DownloadsManager.AddDownload(download, FALSE, FALSE);
    g_DownloadsManager.AddDownload(top, FALSE, TRUE);
    // "Delete and Restart" moves the one offered to the end of the list.
    EXPECT_EQ(CheckAnswering(IDC_EXISTS_RESTART), 1);
    EXPECT_EQ(g_DownloadsManager.GetAllDownloads().back(), top);
    g_DownloadsManager.DeleteDownloads(DownloadSet{top}, FALSE, FALSE);
    EXPECT_EQ(CheckAnswering(IDC_EXISTS_RESTART), 1);
    EXPECT_EQ(g_DownloadsManager.GetAllDownloads().back(), later);
    g_DownloadsManager.DeleteDownloads(DownloadSet{later, other}, FALSE, FALSE);
    EXPECT_EQ(CheckDuplicateDownload(MakeDownload(kLocalAddress), 0, FALSE), 0);
    plat::MessageBoxResponder::uninstall();
}

// "Delete and Restart" gives the listed download the new download's path; when a third listed download owns
// that path, the listed one takes the next numbered name beside it and its log says so.
TEST_F(DuplicateCheck, DeleteAndRestartNeverTakesAPathAnotherDownloadOwns) {
    AnswerMessageBoxesByDefault();
    auto withPath = [](const char16_t* url, const char16_t* path) {
        CRefPtr download = MakeDownload(url);
        EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetOptions().strLocalPath.Assign(path);
        return download;
    };
    // On loopback, where nothing listens on port 1: the restart fails at once.
    CRefPtr owner = withPath(u"http://127.0.0.1:1/other/report.pdf", u"\\Downloads\\report.pdf");
    CRefPtr local = withPath(u"http://127.0.0.1:1/pub/report.pdf", u"\\Downloads\\old.pdf");
    g_DownloadsManager.AddDownload(owner, FALSE, FALSE);
    g_DownloadsManager.AddDownload(local, FALSE, FALSE);

    auto check = std::async(std::launch::async, [&] {
        return CheckDuplicateDownload(withPath(u"http://127.0.0.1:1/pub/report.pdf", u"\\Downloads\\REPORT.pdf"),
                                      0, TRUE);
    });
    HWND dialog = nullptr;
    testsupport::waitUntil([&] {
        dialog = ::FindWindow(nullptr, u"Download Already Exist");
        return dialog && ::IsWindowVisible(dialog);
    });
    ASSERT_NE(dialog, nullptr);
    ::SendDlgItemMessage(dialog, IDC_EXISTS_RESTART, BM_CLICK, 0, 0);
    ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testsupport::ready(check)) << "OK did not end the question";
    EXPECT_EQ(check.get(), 1);

    auto pathOf = [](const CRefPtr& download) {
        return plat::toUtf8(EntryOf(download)->GetHandle()->GetDownload<vxD>()->GetLocalPath().GetString());
    };
    EXPECT_EQ(pathOf(owner), "\\Downloads\\report.pdf");
    EXPECT_EQ(pathOf(local), "\\Downloads\\REPORT(1).pdf");
    std::vector<std::string> lines;
    EventEntry line;
    for (int i = 0; EntryOf(local)->m_log.CopyAt(i, line); ++i)
        lines.push_back(plat::toUtf8(plat::view(line.GetText() ? line.GetText() : u"")));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Rename to REPORT(1).pdf"), lines.end());
    g_DownloadsManager.DeleteDownloads(DownloadSet{owner, local}, FALSE, FALSE);
    plat::MessageBoxResponder::uninstall();
}

TEST_F(DuplicateCheck, DeleteAndRestartMovesTheDownloadToTheEndOfTheListAndItsRowAfterIt) {
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
        return plat::messageBoxDefaultButton(call.type);
    });
    CRefPtr local = MakeDownload(kLocalAddress), later = MakeDownload(u"http://127.0.0.1:1/pub/other.zip");
    for (const CRefPtr& download : {local, later}) g_DownloadsManager.AddDownload(download, FALSE, FALSE);
    const auto before = GetManagerUi();
    ManagerUi recording = *before;
    DownloadSet movedRows;
    recording.showMovedToEnd = [&](const CRefPtr& download) { movedRows.push_back(download); };
    SetManagerUi(recording);

    EXPECT_EQ(CheckAnswering(IDC_EXISTS_RESTART), 1);
    SetManagerUi(*before);
    const DownloadSet all = g_DownloadsManager.GetAllDownloads();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back(), local);
    EXPECT_EQ(all[all.size() - 2], later);
    EXPECT_EQ(movedRows, DownloadSet{local}) << "the Downloads list moves its row as well";
    g_DownloadsManager.DeleteDownloads(DownloadSet{local, later}, FALSE, FALSE);
    plat::MessageBoxResponder::uninstall();
}

TEST(DownloadAREDlg, Looks) {
    SetUpDialogServices();
    g_IconSets.LoadAll();
    ModalRun run(
        [] {
            CDownloadAREDlg dialog;
            dialog.m_strFile = u"http://www.example.com/files/holiday-video.mp4";
            return static_cast<int>(dialog.DoModal());
        },
        u"Download Already Exist");
    ASSERT_NE(run.window(), nullptr);
    ::SendDlgItemMessage(run.window(), IDC_EXISTS_RESTART, BM_CLICK, 0, 0);
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(run.window(), shot));
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(DIALOGS_GOLDEN_DIR) / ("download-exists-" + size + ".png"));
}

}  // namespace
