// The setting of the Downloads sub-pane tests: the page tests' window and host, real downloads made by the job
// factory, one of them the list's current download, and the Downloads page showing a chosen sub-pane.
#pragma once

#include "PageTestFixture.h"
#include "TestDownloads.h"

#include "DownloadEngine.h"
#include "DownloadEntry.h"
#include "SubPanes.h"
#include "vxD.h"

#include "plat/Text.h"
#include "plat/Time.h"

#include <string>

namespace page_test {

class SubPaneTest : public PageTest {
protected:
    static void SetUpTestSuite() {
        PageTest::SetUpTestSuite();
        InstallDownloadJobFactory();
    }

    void SetUp() override {
        PageTest::SetUp();
        g_DetailPane.BuildDetailItems();
        g_Settings.General.bShowTimeStamp.store(1);
        g_Settings.General.bAutoScroll.store(1);
    }

    void TearDown() override {
        g_MirrorsPane.RequestStop();
        EXPECT_TRUE(g_MirrorsPane.WaitForWork(30000)) << "a mirror thread outlived its test";
        PageTest::TearDown();
    }

    // A download of the address, not started; added on a fixed date so that pictures stay the same.
    static CRefPtr newDownload(const std::string& address) {
        CRefPtr download = NewTestDownload(address);
        EntryOf(download)->m_ftAdded.store(fixedTime());
        return download;
    }

    static vxD* jobOf(const CRefPtr& download) { return JobOfDownload(download); }
    static CDownloadEngine* engineOf(const CRefPtr& download) { return jobOf(download)->GetEngine(); }

    // 2 March 2026, 14:05:09 as a FILETIME.
    static ULONGLONG fixedTime() {
        const SYSTEMTIME when{2026, 3, 1, 2, 14, 5, 9, 0};
        FILETIME time{};
        SystemTimeToFileTime(&when, &time);
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }

    // The download becomes the one the detail sub-panes show.
    static void makeCurrent(const CRefPtr& download) {
        if (g_DownloadListPane.FindDownload(download) < 0) g_DownloadListPane.AddDownload(download, FALSE, FALSE);
        g_DownloadListPane.SetFocus(g_DownloadListPane.FindDownload(download));
        g_DownloadListPane.SetCurrentDownload(download);
    }

    void showSubPane(int subPane) {
        m_host->SetPage(kPageDownloads);
        g_DownloadListPane.SetSubPane(subPane);
        m_host->Layout();
    }

    // Focus values met by pressing the key from no focus until no focus comes back (at most 20 presses).
    std::vector<int> ring(UINT key) {
        std::vector<int> seen{kFocusNone};
        for (int i = 0; i < 20; ++i) {
            m_host->OnKeyDown(key, 1, 0);
            seen.push_back(DetailSubPaneFocus());
            if (seen.back() == kFocusNone) break;
        }
        return seen;
    }
};

}  // namespace page_test
