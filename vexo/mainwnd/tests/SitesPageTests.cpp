// The Sites page: the text of a site's row, marking by taps and the hold menu that follows the marks, the key
// ring, the scroll range, Delete Site on the marked sites, and the page as the user sees it.
#include "ManagerPageFixture.h"

#include "DownloadGroups.h"
#include "Sites.h"

namespace page_test {
namespace {

CSiteRecord site(const char16_t* mask, LONG maxConnections, DWORD protocols, CRefPtr group = CRefPtr()) {
    CSiteRecord record;
    record.m_strAddressMask = mask;
    record.m_nMaxConnections = maxConnections;
    record.m_dwProtocols = protocols;
    record.m_group = std::move(group);
    return record;
}

CRefPtr namedGroup(const char16_t* name) {
    auto* group = new CDownloadGroup;
    group->m_strName = name;
    group->m_dwId = 7;
    return CRefPtr(group);
}

class SitesPage : public ManagerPageTest {
protected:
    static void removeAllSites() {
        while (g_SiteList.GetCount() > 0) {
            const CSiteRecord first = *g_SiteList.GetSite(0);
            g_SiteList.RemoveSite(first);
        }
        g_SitesPane.Reset();
    }
    void addSites(int count) {
        for (int i = 0; i < count; ++i)
            g_SiteList.AddSite(site(CString((u"site" + std::u16string(1, u'a' + i) + u".example.com").c_str()), 2,
                                    kSiteHttp));
    }
    int markedSites() {
        int count = 0;
        for (int i = 0; i < g_SiteList.GetCount(); ++i) count += g_SiteList.GetSite(i)->m_bSelected;
        return count;
    }
};

TEST(SiteRow, SecondLineShowsGroupConnectionsAndProtocols) {
    const struct {
        CSiteRecord record;
        LONG inUse;
        const char* text;
    } cases[] = {
        {site(u"files.example.com", 4, kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains, namedGroup(u"Audio")), 0,
         "G: Audio Cs: 0(4) P:- http- https- ftp Sd:Yes"},
        {site(u"ftp.example.org", -1, kSiteFtp), 1, "Conns: 1 P:- ftp"},  // no limit: no bracket
        {site(u"auto.example.org", -1, kSiteHttp, namedGroup(u"Video")), 0, "G: Video Cs: 0 P:- http"},
        {site(u"one.example.org", 1, kSiteHttp, namedGroup(u"Video")), 1, "G: Video Cs: 1(1) P:- http"},
        {site(u"example.net", 3, kSiteHttps | kSiteSubdomains), 2, "Conns: 2(3) P:- https Sd:Yes"},
        {site(u"example.net", 3, 0, namedGroup(u"")), 0, "Conns: 0(3) P:"},
    };
    for (const auto& c : cases) {
        CSiteRecord record = c.record;
        record.m_nConnectionsInUse.store(c.inUse);
        EXPECT_EQ(utf8(FormatSiteDetail(record)), c.text);
    }
}

TEST_F(SitesPage, HoldMenuFollowsTheMarks) {
    addSites(3);
    showPage(kPageSites);
    const CRowWalk& rows = g_SitesPane.GetRows();
    ASSERT_EQ(rows.GetShownCount(), 3);
    const POINT second = centre(rows.GetRowRect(1));
    EXPECT_EQ(commandsOf(menuOf([&] { g_SitesPane.Menu(second.x, second.y); })),
              (std::vector<UINT>{32880, 32884, 32883}));
    EXPECT_EQ(g_SitesPane.GetFocus(), 1);
    EXPECT_EQ(markedSites(), 1);

    // Holding another row with one marked moves the mark there.
    const POINT third = centre(rows.GetRowRect(2));
    menuOf([&] { g_SitesPane.Menu(third.x, third.y); });
    EXPECT_EQ(g_SiteList.GetSite(1)->m_bSelected, 0);
    EXPECT_EQ(g_SiteList.GetSite(2)->m_bSelected, 1);

    const POINT first = centre(rows.GetRowRect(0));
    EXPECT_EQ(g_SitesPane.Tap(first.x, first.y, MK_CONTROL), 1);
    EXPECT_EQ(markedSites(), 2);
    EXPECT_EQ(commandsOf(menuOf([&] { g_SitesPane.Menu(first.x, first.y); })), (std::vector<UINT>{32880, 32884}));

    const RECT page = m_host->GetPageRect();
    EXPECT_EQ(g_SitesPane.Tap(first.x, page.bottom - 2, 0), 1) << "a tap on no row clears the marks";
    EXPECT_EQ(markedSites(), 0);
    EXPECT_EQ(commandsOf(menuOf([&] { g_SitesPane.Menu(first.x, page.bottom - 2); })), (std::vector<UINT>{32880}));
    EXPECT_EQ(g_SitesPane.Tap(first.x, page.top - 2, 0), 0) << "outside the page";
}

TEST_F(SitesPage, KeysRingAndMarkTheFocusedSite) {
    addSites(3);
    showPage(kPageSites);
    const struct {
        int from;
        UINT key;
        int to;
        int consumed;
    } cases[] = {
        {-1, VK_UP, 2, 1},   {2, VK_UP, 1, 1},      {0, VK_UP, -2, 1},     {-2, VK_UP, -1, 1},
        {-1, VK_DOWN, -2, 1}, {-2, VK_DOWN, 0, 1},  {1, VK_DOWN, 2, 1},    {2, VK_DOWN, -1, 1},
        {-1, VK_LEFT, -1, 0}, {-1, VK_RIGHT, -1, 0}, {1, VK_LEFT, 1, 1},   {-1, VK_RETURN, -1, 0},
        {-2, VK_RETURN, -2, 0},
    };
    for (const auto& c : cases) {
        g_SitesPane.SetFocus(c.from);
        EXPECT_EQ(g_SitesPane.Key(c.key, 1, 0), c.consumed) << c.from << " key " << c.key;
        EXPECT_EQ(g_SitesPane.GetFocus(), c.to) << c.from << " key " << c.key;
        if (c.consumed) {
            EXPECT_EQ(markedSites(), c.to >= 0 ? 1 : 0) << c.from << " key " << c.key;
        }
    }
    removeAllSites();
    for (UINT key : {VK_UP, VK_DOWN}) {
        g_SitesPane.SetFocus(key == VK_UP ? -1 : -2);
        g_SitesPane.Key(key, 1, 0);
        EXPECT_EQ(g_SitesPane.GetFocus(), key == VK_UP ? -2 : -1) << "no sites";
    }
}

TEST_F(SitesPage, ScrollRangeReachesTheLastOfTwentySites) {
    addSites(20);
    showPage(kPageSites);
    const CRowWalk& rows = g_SitesPane.GetRows();
    ASSERT_LT(rows.GetShownCount(), 20);
    g_SitesPane.SetFocus(-1);
    g_SitesPane.Key(VK_UP, 1, 0);
    paint();
    EXPECT_EQ(g_SitesPane.GetFocus(), 19);
    EXPECT_TRUE(rows.IsShown(19)) << "first shown " << rows.GetFirst();
    m_host->OnVScroll(SB_BOTTOM, 0);
    paint();
    EXPECT_TRUE(rows.IsShown(19));
}

TEST_F(SitesPage, FocusedSiteIsTheLastTappedOne) {
    addSites(3);
    showPage(kPageSites);
    int index = 0;
    EXPECT_EQ(g_SitesPane.GetFocusedSite(index), nullptr);
    const POINT first = centre(g_SitesPane.GetRows().GetRowRect(0));
    g_SitesPane.Tap(first.x, first.y, 0);
    const POINT third = centre(g_SitesPane.GetRows().GetRowRect(2));
    g_SitesPane.Tap(third.x, third.y, MK_CONTROL);
    EXPECT_EQ(markedSites(), 2);
    CSiteRecord* focused = g_SitesPane.GetFocusedSite(index);
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(utf8(focused->m_strAddressMask), "sitec.example.com");
    g_SitesPane.Reset();
    EXPECT_EQ(markedSites(), 0);
}

TEST_F(SitesPage, SitesPageLooksRight) {
    g_SiteList.AddSite(site(u"download.example.com", 4, kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains,
                            namedGroup(u"Applications")));
    g_SiteList.AddSite(site(u"ftp.mirrors.example.org", -1, kSiteFtp));
    g_SiteList.AddSite(site(u"a-very-long-host-name-for-a-site.downloads.example.net", 2, kSiteHttp | kSiteHttps));
    g_SiteList.GetSite(1)->m_nConnectionsInUse.store(2);
    showPage(kPageSites);
    const POINT second = centre(g_SitesPane.GetRows().GetRowRect(1));
    g_SitesPane.Tap(second.x, second.y, 0);
    const auto picture = paint();
    EXPECT_SURFACE_MATCHES_PNG(picture->surface(), kGoldenDir / ("sites_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
