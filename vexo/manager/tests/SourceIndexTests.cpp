// Which listed download fetches the same file from the same place: the manager's answer stays the one a walk of the
// whole list gives, after every way a listed download's primary source changes.
#include "ManagerDownloadFixture.h"

#include "SourceIndex.h"

#include "testsupport/FaultServer.h"

#include <functional>
#include <set>
#include <string>

namespace manager_download_test {
namespace {

using testsupport::FaultServer;

vxD* jobOf(const CRefPtr& download) { return EntryOf(download)->GetHandle()->GetDownload<vxD>(); }

JobSourceInfo sourceOf(const CRefPtr& download) {
    JobSourceInfo source;
    EntryOf(download)->GetManagedJob()->GetSourceInfo(kPrimarySourceIndex, source);
    return source;
}

// The index of the first listed download of the candidate's source, by a walk of the whole list.
int duplicateByWalk(CDownloadsManager& manager, const CRefPtr& candidate) {
    const JobSourceInfo wanted = sourceOf(candidate);
    const DownloadSet all = manager.GetAllDownloads();
    for (size_t i = 0; i < all.size(); ++i)
        if (IsSameSource(sourceOf(all[i]), wanted)) return static_cast<int>(i);
    return -1;
}

class SourceIndexTest : public ManagerDownloadTest {
protected:
    // A listed download of the address, not waiting to run.
    CRefPtr add(const std::string& address, BOOL atTop = FALSE) {
        CRefPtr download = NewLoopbackDownload(address, m_groups);
        EntryOf(download)->m_dwWaiting.store(0);
        m_manager.AddDownload(download, FALSE, atTop);
        return download;
    }

    // Every address a listed download has had so far, with and without its user, as it was and with "www." before
    // its host, asked for by a new download: the lookup and the walk agree.
    void expectLookupAgreesWithWalk() {
        for (const CRefPtr& download : m_manager.GetAllDownloads())
            for (BOOL login : {FALSE, TRUE})
                m_seen.insert(plat::toUtf8(jobOf(download)->GetEngine()->GetUrl(login).GetString()));
        for (const std::string& address : m_seen) {
            for (const std::string& form : {address, withWww(address)}) {
                CRefPtr candidate = NewLoopbackDownload(form, m_groups);
                ASSERT_TRUE(candidate) << form;
                EXPECT_EQ(m_manager.FindDuplicate(candidate), duplicateByWalk(m_manager, candidate)) << form;
            }
        }
    }

    static std::string withWww(const std::string& address) {
        const size_t host = address.find("127.0.0.1");
        return host == std::string::npos ? address : address.substr(0, host) + "WWW." + address.substr(host);
    }

    // Until the job's thread has returned from its last event.
    bool runToItsEnd(const CRefPtr& download) {
        DownloadSet one{download};
        m_manager.StartDownloads(one);
        IManagedJob* job = EntryOf(download)->GetManagedJob();
        return m_tracker.waitFor([&] { return !EntryOf(download)->GetHandle()->IsRunning() && !job->HasJobThread(); },
                                 60s);
    }

    std::set<std::string> m_seen;
};

TEST_F(SourceIndexTest, EveryChangeOfASourceKeepsTheAnswerAWalkOfTheListGives) {
    FaultServer server;
    server.route(FaultServer::Route("/moved", FaultServer::Fault::Redirect).to(server.url("/target.bin")));
    server.route(FaultServer::Route("/target.bin").withBody("target"));
    server.route(FaultServer::Route("/stalling", FaultServer::Fault::Redirect).to(server.url("/stalled.bin")));
    server.route(FaultServer::Route("/stalled.bin", FaultServer::Fault::StallAfterHead).withBody("never sent"));
    // A chain longer than any download follows: the download keeps the address it had.
    constexpr int kHops = 20;
    for (int hop = 0; hop < kHops; ++hop)
        server.route(FaultServer::Route("/hop" + std::to_string(hop), FaultServer::Fault::Redirect)
                         .to(server.url("/hop" + std::to_string(hop + 1))));
    CRefPtr first = add(server.url("/a.bin")), second, moved, chained, stalled;
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"added", [] {}},
        {"a second of the same source added at the top", [&] { second = add(server.url("/a.bin"), TRUE); }},
        {"moved in the list", [&] { m_manager.MoveToEnd(second); }},
        {"given another address by the user",
         [&] {
             jobOf(first)->SetUrl(plat::fromUtf8(server.url("/b.bin")).c_str(), FALSE);
             m_manager.OnSourceChanged(first);
         }},
        {"given a user name by the user",
         [&] {
             jobOf(second)->GetEngine()->UpdateSourceRecord(kPrimarySource, [](SourceInfo& source) {
                 source.SetLogin(u"anna", u"secret");
                 return INET_SUCCESS;
             });
             m_manager.OnSourceChanged(second);
         }},
        {"added where the server redirects",
         [&] {
             moved = add(server.url("/moved"));
             chained = add(server.url("/hop0"));
             stalled = add(server.url("/stalling"));
             m_seen.insert(server.url("/target.bin"));
             for (int hop = 0; hop <= kHops; ++hop) m_seen.insert(server.url("/hop" + std::to_string(hop)));
         }},
        {"redirected by its server",
         [&] {
             ASSERT_TRUE(runToItsEnd(moved));
             EXPECT_EQ(plat::toUtf8(sourceOf(moved).path.GetString()), "/target.bin");
         }},
        {"redirected, and still running",
         [&] {
             DownloadSet one{stalled};
             m_manager.StartDownloads(one);
             // Found by its new address before its job ends.
             EXPECT_TRUE(m_tracker.waitFor(
                 [&] {
                     return EntryOf(stalled)->GetHandle()->IsRunning() &&
                            m_manager.FindDuplicates(NewLoopbackDownload(server.url("/stalled.bin"), m_groups)) ==
                                DownloadSet{stalled};
                 },
                 30s));
             m_manager.StopDownloads(one, TRUE);
             ASSERT_TRUE(m_tracker.waitFor([&] { return !EntryOf(stalled)->GetManagedJob()->HasJobThread(); }, 30s));
         }},
        {"redirected too often",
         [&] {
             ASSERT_TRUE(runToItsEnd(chained));
             EXPECT_EQ(plat::toUtf8(sourceOf(chained).path.GetString()), "/hop0");
         }},
        {"removed", [&] { m_manager.DeleteDownloads(DownloadSet{first, moved}, FALSE, FALSE); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        expectLookupAgreesWithWalk();
    }
}

// A list read back answers for the sources it holds, while its keys are still being made behind the start.
TEST_F(SourceIndexTest, ALoadedListAnswersForItsSources) {
    const CRefPtr plain = add("http://127.0.0.1:1/plain.bin");
    const CRefPtr withUser = add("ftp://anna:secret@127.0.0.1:1/pub/user.bin");
    ASSERT_TRUE(m_manager.SaveAll());

    CDownloadsManager loaded;
    loaded.SetCatalogue(&m_sites, &m_groups);
    ASSERT_TRUE(loaded.LoadAll());
    ASSERT_EQ(loaded.GetCount(), 2);
    const struct {
        const char* address;
        int expected;
    } cases[] = {
        {"http://127.0.0.1:1/plain.bin", 0},
        {"http://www.127.0.0.1:1/plain.bin", 0},
        {"ftp://anna@127.0.0.1:1/pub/user.bin", 1},
        {"ftp://127.0.0.1:1/pub/user.bin", -1},
        {"http://127.0.0.1:1/other.bin", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loaded.FindDuplicate(NewLoopbackDownload(c.address, m_groups)), c.expected) << c.address;
    loaded.Shutdown();
}

}  // namespace
}  // namespace manager_download_test
