// The Downloads menu's commands that the view carries out without a dialog, and "Show All", through the real view.
#include "RunningVexo.h"

#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"

// Sends menu commands to the running main window and checks what they change in the global list,
// manager and settings. Each test starts with two new downloads, listed in the order first,
// second. Commands go through the view's own message handling, and a message box is answered from
// a queue filled beforehand.
class DownloadCommands : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
        for (CRefPtr* download : {&first, &second}) {
            CreateNewDownload(*download);
            g_DownloadListPane.AddDownload(*download, FALSE, FALSE);
        }
    }
    void TearDown() override {
        // The manager is global, so a priority left by a test that failed midway would outlive it.
        g_DownloadsManager.SetPriorityDownload(CRefPtr());
        g_DownloadListPane.ClearList();  // the downloads go before the program's message queues
        RunningVexo::TearDown();
    }
    // SendMessage returns only after the command is handled, so results can be checked at once.
    void command(UINT id) { view->SendMessage(WM_COMMAND, id, 0); }

    CRefPtr first, second;
};

TEST_F(DownloadCommands, TopPriorityTakesTheFocusedDownloadAndGivesItBack) {
    // The detail sub-panes show another download; the command is about the row the user focused.
    g_DownloadListPane.SetCurrentDownload(second);
    g_DownloadListPane.SetFocus(g_DownloadListPane.FindDownload(first));
    command(ID_TOP_PRIORITY);
    EXPECT_EQ(g_DownloadsManager.GetPriorityDownload(), first);
    command(ID_TOP_PRIORITY);
    EXPECT_EQ(g_DownloadsManager.GetPriorityDownload(), CRefPtr());
}

TEST_F(DownloadCommands, DeleteAndRestartAsksAndRestartsOnlyOnYes) {
    g_DownloadListPane.MarkRow(0);
    struct Case {
        int answer;
        std::vector<CRefPtr> order;
    };
    for (const Case& c : {Case{IDNO, {first, second}}, Case{IDYES, {second, first}}}) {
        // Clearing per case keeps the count below at one; the answer must be queued before the
        // command asks.
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::queueAnswers({c.answer});
        command(ID_DELETE_AND_RESTART);
        ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
        EXPECT_EQ(plat::MessageBoxResponder::calls()[0].text,
                  u"Delete the files of the selected downloads, finished or not, and download them again?");
        // No leaves first, second; Yes then sends the marked row 0 to the end, giving second,
        // first.
        EXPECT_EQ(g_DownloadListPane.GetShownDownloads(), c.order) << c.answer;
    }
}

TEST_F(DownloadCommands, ShowAllChoosesEveryGroupAndShowsTheList) {
    // Stored beforehand so that the group check depends on the command, not on the starting
    // settings.
    g_Settings.Downloads.dwCurrentGroupID.store(3);
    command(ID_SHOW_ALL);
    EXPECT_EQ(g_Settings.Downloads.dwCurrentGroupID.load(), kAllGroups);
    EXPECT_EQ(g_GroupsPane.GetFocus(), 0);
    EXPECT_EQ(view->m_PageHost.GetCurrentPage(), 1);
    EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList);
}
