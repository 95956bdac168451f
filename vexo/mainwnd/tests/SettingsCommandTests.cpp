// The view's commands that open settings: the download pages on the marked downloads, on a list a sender lends, or
// on the defaults (with nothing to edit nothing opens and nothing is said), and the site wizard.
#include "RunningVexo.h"

#include "DownloadListPane.h"
#include "DownloadSettings.h"
#include "Sites.h"

#include "plat/Ipc.h"

#include <future>

class SettingsCommands : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
    }
    // Sends the command while another thread waits for the page and cancels it; true when the page came.
    bool cancelledPage(UINT id, const char16_t* caption, LPARAM list = 0) {
        auto cancel = std::async(std::launch::async, [caption] {
            for (int i = 0; i < 4000; ++i) {
                if (HWND page = ::FindWindow(nullptr, caption); page && ::IsWindowVisible(page))
                    return ::PostMessage(page, WM_COMMAND, IDCANCEL, 0) != FALSE;
                Sleep(5);
            }
            return false;
        });
        view->SendMessage(WM_COMMAND, id, list);
        return cancel.get();
    }
};

TEST_F(SettingsCommands, PagesOpenOnTheirDownloadsOrTheDefaults) {
    CRefPtr download;
    CreateNewDownload(download);
    g_DownloadListPane.AddDownload(download, FALSE, FALSE);
    HandleVector lent{download};
    EXPECT_TRUE(cancelledPage(ID_SETTINGS_PROXY, u"Proxy Settings", reinterpret_cast<LPARAM>(&lent)));
    EXPECT_TRUE(cancelledPage(ID_DEFAULTS_CONNECTION, u"Connection Settings"));

    // Nothing marked: the menu's command edits nothing, and no box says "not yet available".
    plat::MessageBoxResponder::clearCalls();
    view->SendMessage(WM_COMMAND, ID_SETTINGS_GENERAL, 0);
    EXPECT_EQ(::FindWindow(nullptr, u"General Download Settings"), nullptr);
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
    g_DownloadListPane.ClearList();  // the download goes before the program's message queues
}

TEST_F(SettingsCommands, SitesAddOpensTheSiteWizardAndCancelAddsNothing) {
    const int sites = g_SiteList.GetCount();
    EXPECT_TRUE(cancelledPage(32880, u"Dialog"));
    EXPECT_EQ(g_SiteList.GetCount(), sites);
}
