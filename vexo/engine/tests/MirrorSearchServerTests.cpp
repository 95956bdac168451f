// A mirror search against a search service played by the fault server.
#include "DownloadHarness.h"
#include "MirrorSearch.h"
#include "Settings.h"

#include "testsupport/FaultServer.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

constexpr const char* kResultPage = R"(<html><body>
<a href="http://mirror1.example/pub/abcde.zip">one</a>
<a href="ftp://mirror2.example/abcde.ZIP">two, another case</a>
<a href="http://origin.example/abcde.zip">the origin itself</a>
<a href="http://www.origin.example/abcde.zip">the origin with www</a>
<a href="http://dl.origin.example/abcde.zip">a sub-domain of the origin</a>
<a href="http://mirror3.example/other.zip">another file</a>
<a href="file:///tmp/abcde.zip">a local file</a>
<a href="/relative/abcde.zip">relative</a>
<a href="https://mirror4.example/dir/abcde.zip?via=search">four</a>
</body></html>)";

struct EventLog {
    std::mutex lock;
    std::vector<DWORD> codes;
    // Static, because the engine takes a plain function and a pointer. The pointer given with it
    // comes back as self and leads to the log.
    static int record(DWORD code, DWORD_PTR, void* self) {
        auto* log = static_cast<EventLog*>(self);
        std::lock_guard hold(log->lock);
        log->codes.push_back(code);
        return 1;
    }
};

class MirrorSearchService : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global to the process. They are saved before the assertion below,
        // because googletest runs TearDown() even when SetUp() fails, and that writes both values
        // back.
        m_savedTemplate = g_Settings.Downloads.strMirrorServer1.Get();
        m_savedChoice = g_Settings.Downloads.dwSMirrorS;
        // With choice 0 the search takes its address from strMirrorServer1, the template that
        // useService() writes.
        g_Settings.Downloads.dwSMirrorS = 0;
        // The search takes the file name and the host to leave out from the primary source, and
        // the number for [s] from the server size set below, so these must be in place first.
        ASSERT_EQ(m_engine.GetPrimarySource().InitFromUrl(u"http://origin.example/abcde.zip"), INET_SUCCESS);
        m_engine.GetPrimarySource().dwAccessType = ACCESS_DIRECT;
        m_engine.SetServerSize(1048576);
        m_engine.SetEventCallback(&EventLog::record, &m_events);
    }
    void TearDown() override {
        g_Settings.Downloads.strMirrorServer1 = m_savedTemplate;
        g_Settings.Downloads.dwSMirrorS = m_savedChoice;
        plat::resetInternetStateForTesting();
    }
    // Takes effect with the next search. The template may hold [filename] and [s], which the
    // search fills in.
    void useService(const std::string& templateAddress) {
        g_Settings.Downloads.strMirrorServer1 = CString(plat::fromUtf8(templateAddress).c_str());
    }
    // Hosts in the order of the mirror list, so a comparison also checks that mirrors are added in
    // page order.
    std::vector<std::string> mirrorHosts() {
        std::vector<std::string> hosts;
        for (int i = 0; i < m_engine.GetMirrorCount(); ++i) {
            MirrorInfo mirror;
            m_engine.GetMirror(i, mirror);
            hosts.push_back(u8(mirror.strHost.ToCString()));
        }
        return hosts;
    }

    CDownloadEngine m_engine;
    EventLog m_events;
    CString m_savedTemplate;
    DWORD m_savedChoice = 0;
};

}  // namespace

TEST_F(MirrorSearchService, LinksToTheSameFileOnOtherHostsBecomeMirrorsUpToTheLimit) {
    FaultServer service;
    service.route(FaultServer::Route("/list.php").withBody(kResultPage));
    useService(service.url("/list.php?string=[filename]&db=Mirrors&size=[s]"));
    // Three links of the page qualify, so a limit of two shows that the search stops adding and
    // keeps the first ones.
    m_engine.SetMaxMirrors(2);

    ASSERT_EQ(m_engine.SearchMirrors(), INET_SUCCESS);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/list.php?string=abcde.zip&db=Mirrors&size=1048576");
    EXPECT_EQ(mirrorHosts(), (std::vector<std::string>{"mirror1.example", "mirror2.example"}));
    EXPECT_EQ(m_engine.GetMirrorsAdded(), 2u);
    EXPECT_TRUE(m_engine.HasMirrorSearchResult());
    // The whole sequence is compared, so an extra, missing or misplaced event fails as well.
    EXPECT_EQ(m_events.codes, (std::vector<DWORD>{MIRROR_SEARCH_STARTED, MIRROR_SEARCH_CONNECTING,
                                                  MIRROR_SEARCH_READING, MIRRORS_FOUND, MIRROR_SEARCH_DONE}));

    // A second search after one that found mirrors does nothing until the mirrors are cleared.
    ASSERT_EQ(m_engine.SearchMirrors(), INET_SUCCESS);
    EXPECT_EQ(service.requests().size(), 1u);
    m_engine.ClearMirrors();
    // The largest DWORD takes the limit out of play, so mirror4 gets in this time.
    m_engine.SetMaxMirrors(0xFFFFFFFFu);
    ASSERT_EQ(m_engine.SearchMirrors(), INET_SUCCESS);
    EXPECT_EQ(mirrorHosts(), (std::vector<std::string>{"mirror1.example", "mirror2.example", "mirror4.example"}));
}

// A page that loads but holds no matching link is a successful search that ends with
// NO_MIRRORS_FOUND; a page that cannot be fetched is a failed one. One engine serves both cases,
// which works because the first finds no mirrors and so does not block the second search.
TEST_F(MirrorSearchService, APageWithoutMirrorsAndAMissingServiceAreReported) {
    FaultServer service;
    service.route(FaultServer::Route("/empty").withBody("<html><a href=\"http://x.example/other.bin\">x</a></html>"));
    struct Case {
        std::string service;
        bool succeeds;
        DWORD lastEvent;
    };
    const Case cases[] = {
        {service.url("/empty?q=[filename]"), true, NO_MIRRORS_FOUND},
        {service.url("/missing?q=[filename]"), false, MIRROR_SEARCH_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // Without this, the last event of the case before could pass for the result of this one.
        m_events.codes.clear();
        useService(c.service);
        EXPECT_EQ(m_engine.SearchMirrors() == INET_SUCCESS, c.succeeds);
        // back() on an empty vector is undefined, so the case must end here if no event came.
        ASSERT_FALSE(m_events.codes.empty());
        EXPECT_EQ(m_events.codes.back(), c.lastEvent);
        EXPECT_EQ(m_engine.GetMirrorCount(), 0);
    }
}
