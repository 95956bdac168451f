// The manager's view of the engine's real download job: the switches a site passes into the sources of its
// downloads, and those an automatic site takes from the download it is made for. No server is involved.
#include "DownloadsManager.h"
#include "EngineJobView.h"

#include "Settings.h"
#include "vxD.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

namespace {

// Each test drives the real manager and job in one process. A download gets its address and group
// first, then goes to the manager, and the result is read back from the job's source flags or from
// the site list. The site's switch bits and the source's flag bits are separate sets:
// kSiteIgnoreDate corresponds to kFtpSizeFirst, and kSitePassiveMode to kFtpPassive. The default
// flags are process-wide, so they have to be set before a download is created and cleared after
// the test.
constexpr DWORD kBothSwitches = kSitePassiveMode | kSiteIgnoreDate;

class EngineJobViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory has to be in place before add() creates a download, because jobOf() takes
        // the job to be a vxD.
        InstallDownloadJobFactory();
        InstallEngineJobView();
        m_groups.CreateDefaultGroups();
        m_manager.SetCatalogue(&m_sites, &m_groups);
        m_manager.LoadSettings();
    }
    void TearDown() override {
        m_manager.Shutdown();
        // g_Settings outlives the fixture, so flags left set here would become the defaults of the
        // next test's sources.
        g_Settings.dwFtpFlags.store(0);
    }

    CRefPtr add(const char16_t* address) {
        CRefPtr download;
        CreateNewDownload(download);
        EXPECT_EQ(jobOf(download)->SetUrl(address, FALSE), INET_SUCCESS);
        EntryOf(download)->SetGroup(m_groups.FindGroupById(0));
        m_manager.AddDownload(download, FALSE, FALSE);
        return download;
    }
    static vxD* jobOf(const CRefPtr& download) { return EntryOf(download)->GetHandle()->GetDownload<vxD>(); }

    // Members are destroyed in reverse order: the manager goes first, while the sites and groups
    // it was given pointers to still exist, and the device root goes last.
    testsupport::TempDeviceRoot m_root;
    CGroupStore m_groups;
    CSiteList m_sites;
    CDownloadsManager m_manager;
};

}  // namespace

TEST_F(EngineJobViewTest, ASitesSwitchesReplaceTheSourcesOnlyForTheProtocolsItCovers) {
    // New sources start from the protocol-flag default; a covering site's switches replace both of its bits.
    struct Case {
        const char* name;
        const char16_t* address;
        DWORD siteProtocols;
        DWORD siteSwitches;
        DWORD defaultFlags;
        DWORD expectedFlags;
    };
    const Case cases[] = {
        {"ftp, both switches", u"ftp://files.example/a.bin", kSiteFtp, kBothSwitches, 0, kFtpPassive | kFtpSizeFirst},
        {"ftp, ignore date only", u"ftp://files.example/a.bin", kSiteFtp, kSiteIgnoreDate, kFtpPassive,
         kFtpSizeFirst},
        {"http, no switches", u"http://files.example/a.bin", kSiteHttp, 0, kFtpPassive | kFtpSizeFirst, 0},
        {"https", u"https://files.example/a.bin", kSiteHttps, kBothSwitches, 0, kFtpPassive | kFtpSizeFirst},
        {"https, a site for http", u"https://files.example/a.bin", kSiteHttp, kBothSwitches, 0, 0},
        {"ftp, a site for http and https", u"ftp://files.example/a.bin", kSiteHttp | kSiteHttps, kBothSwitches,
         kFtpPassive, kFtpPassive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteRecord site;
        site.m_strAddressMask = u"files.example";
        site.m_dwProtocols = c.siteProtocols;
        site.m_dwSourceSwitches = c.siteSwitches;
        m_sites.AddSite(site);
        // Stored before add(), since the new source picks up its default there. In the "ignore
        // date only" row the default is kFtpPassive and the result is kFtpSizeFirst alone, so the
        // site clears a bit as well as setting one.
        g_Settings.dwFtpFlags.store(c.defaultFlags);
        const CRefPtr download = add(c.address);
        EXPECT_EQ(jobOf(download)->GetSource().dwFtpFlags, c.expectedFlags);
        // Every row uses the same host, so a site left behind could also match the next row's
        // download.
        m_sites.RemoveSite(site);
    }
}

TEST_F(EngineJobViewTest, AnAutomaticSiteTakesBothSwitchesOfTheDownloadsSource) {
    g_Settings.dwFtpFlags.store(kFtpPassive | kFtpSizeFirst);
    add(u"ftp://mirror.example/pub/a.bin");
    m_manager.RebuildSiteCounters(FALSE);
    // FindSite returns a pointer to a record of the list, so the lock stays held until the last
    // check has read it.
    CSitesLock hold(m_sites);
    CSiteRecord* automatic = m_sites.FindSite(u"mirror.example", kSiteFtp, TRUE);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->m_dwAutomatic, 1u);
    EXPECT_EQ(automatic->m_dwSourceSwitches, kBothSwitches);
}
