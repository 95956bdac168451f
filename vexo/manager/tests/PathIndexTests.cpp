// Whether another listed download owns a path: the manager's answer stays the one a walk of the whole list gives,
// after every way a download's path or final name changes, and compares paths as that walk does.
#include "ManagerDownloadFixture.h"

#include "Helpers.h"

#include "testsupport/FaultServer.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace manager_download_test {
namespace {

using testsupport::FaultServer;

vxD* jobOf(const CRefPtr& download) { return EntryOf(download)->GetHandle()->GetDownload<vxD>(); }

// The answer by a walk of the whole list: what the manager's lookup must agree with.
bool ownedByWalk(CDownloadsManager& manager, IDownloadJob* asking, LPCWSTR path) {
    for (const CRefPtr& download : manager.GetAllDownloads()) {
        CDownloadEntry* entry = EntryOf(download);
        IDownloadJob* job = entry->GetJob();
        IManagedJob* managed = entry->GetManagedJob();
        if (!job || job == asking || !managed) continue;
        if (CompareTextNoCase(job->GetLocalPath(), path) == 0 ||
            CompareTextNoCase(managed->GetFinalLocalPath(), path) == 0)
            return true;
    }
    return false;
}

bool ownedByLookup(CDownloadsManager& manager, IDownloadJob* asking, LPCWSTR path) {
    return CDownloadsManager::IsPathOwnedByOther(asking, path, &manager) != FALSE;
}

// Each listed download's local path and final name, by download.
std::map<const void*, std::pair<std::string, std::string>> pathsOf(CDownloadsManager& manager) {
    std::map<const void*, std::pair<std::string, std::string>> paths;
    for (const CRefPtr& download : manager.GetAllDownloads())
        paths[download.Get()] = {plat::toUtf8(jobOf(download)->GetLocalPath().GetString()),
                                 plat::toUtf8(jobOf(download)->FinalLocalPath().GetString())};
    return paths;
}

class PathIndexTest : public ManagerDownloadTest {
protected:
    // A listed download of the address at the path, with no file yet and not waiting to run.
    CRefPtr addAt(CDownloadsManager& manager, const std::string& address, LPCWSTR path, LPCWSTR tempExtension = u"") {
        CRefPtr download = NewLoopbackDownload(address, m_groups);
        jobOf(download)->AssignLocalPath(path);
        jobOf(download)->UpdateOptions([&](DownloadOptions& options) { options.strTempExt.Assign(tempExtension); });
        EntryOf(download)->m_dwWaiting.store(0);
        manager.AddDownload(download, FALSE, FALSE);
        return download;
    }

    // Every path a listed download has had so far, as it was and in upper and lower case, asked for each listed
    // download and for one that is not listed: the lookup and the walk agree.
    void expectLookupAgreesWithWalk(CDownloadsManager& manager) {
        std::vector<IDownloadJob*> asking{nullptr};
        for (const CRefPtr& download : manager.GetAllDownloads()) {
            asking.push_back(EntryOf(download)->GetJob());
            for (const CString& path : {jobOf(download)->GetLocalPath(), jobOf(download)->FinalLocalPath()}) {
                CString upper = path, lower = path;
                for (const CString& form : {path, upper.MakeUpper(), lower.MakeLower()})
                    m_seen.insert(form.GetString());
            }
        }
        for (const std::u16string& path : m_seen)
            for (IDownloadJob* job : asking)
                EXPECT_EQ(ownedByLookup(manager, job, path.c_str()), ownedByWalk(manager, job, path.c_str()))
                    << plat::toUtf8(path) << " asked by " << job;
    }

    // Until the downloads ran to their end.
    bool downloadNow(DownloadSet set) {
        m_manager.StartDownloads(set);
        return m_tracker.waitFor(
            [&] {
                return std::all_of(set.begin(), set.end(), [](const CRefPtr& d) {
                    return EntryOf(d)->GetHandle()->IsComplete() && !EntryOf(d)->GetHandle()->IsRunning();
                });
            },
            60s);
    }

    std::set<std::u16string> m_seen;
};

TEST_F(PathIndexTest, EveryChangeOfAPathKeepsTheAnswerAWalkOfTheListGives) {
    FaultServer server;
    server.route(FaultServer::Route("/named").withBody("named").withHeader(
        "Content-Disposition", "attachment; filename=\"Server Name.bin\""));
    server.route(FaultServer::Route("/moved", FaultServer::Fault::Redirect).to(server.url("/Target.bin")));
    server.route(FaultServer::Route("/Target.bin").withBody("target"));
    const CRefPtr first = addAt(m_manager, server.url("/a"), u"\\Downloads\\a.bin");
    const CRefPtr second = addAt(m_manager, server.url("/b"), u"\\Downloads\\b.bin.part", u"part");
    CRefPtr third, named, redirected;
    const struct {
        const char* what;
        std::function<void()> change;
        bool changesPaths;
    } steps[] = {
        {"added", [] {}, false},
        {"added at another download's name in other letters",
         [&] { third = addAt(m_manager, server.url("/c"), u"\\downloads\\A.BIN"); }, true},
        {"the properties page gives a new path",
         [&] {
             jobOf(first)->UpdateOptions([](DownloadOptions& o) { o.strLocalPath.Assign(u"\\Downloads\\new.bin"); });
         },
         true},
        {"the properties page changes the temporary extension",
         [&] { jobOf(second)->UpdateOptions([](DownloadOptions& o) { o.strTempExt.Assign(u"tmp"); }); }, true},
        {"renamed", [&] { jobOf(first)->SetLocalPath(u"\\Downloads\\Renamed.bin"); }, true},
        {"moved to another folder", [&] { jobOf(second)->ChangeFolder(u"\\Other"); }, true},
        {"a duplicate restarted on another download's name",
         [&] { jobOf(third)->AssignLocalPath(jobOf(third)->UnownedPath(u"\\downloads\\renamed.BIN")); }, true},
        {"moved in the list", [&] { m_manager.MoveToEnd(first); }, false},
        {"named by the server and by a redirect, and finished",
         [&] {
             named = addAt(m_manager, server.url("/named"), u"\\Downloads\\", u"part");
             redirected = addAt(m_manager, server.url("/moved"), u"\\Downloads\\", u"part");
             ASSERT_TRUE(downloadNow({named, redirected}));
             EXPECT_EQ(plat::toUtf8(jobOf(named)->GetLocalPath().GetString()), "\\Downloads\\Server Name.bin");
             EXPECT_EQ(plat::toUtf8(jobOf(redirected)->GetLocalPath().GetString()), "\\Downloads\\Target.bin");
         },
         true},
        {"removed", [&] { m_manager.DeleteDownloads(DownloadSet{first, named}, FALSE, FALSE); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = pathsOf(m_manager);
        step.change();
        if (step.changesPaths) {
            EXPECT_NE(pathsOf(m_manager), before);
        }
        expectLookupAgreesWithWalk(m_manager);
    }
}

// A list read back, from its file and the journal of the changes after it, answers for the paths it holds; a new
// download on one of them in other letters takes a numbered name.
TEST_F(PathIndexTest, ALoadedListAnswersForThePathsItsJournalChanged) {
    m_manager.StartSaving([this] { return m_manager.SaveAll(); });
    const CRefPtr kept = addAt(m_manager, "http://127.0.0.1:1/kept", u"\\Downloads\\kept.bin");
    const CRefPtr changed = addAt(m_manager, "http://127.0.0.1:1/changed", u"\\Downloads\\before.bin");
    ASSERT_TRUE(m_manager.FlushSaves());
    jobOf(changed)->UpdateOptions([](DownloadOptions& o) { o.strLocalPath.Assign(u"\\Downloads\\after.bin"); });
    m_manager.RequestSave(changed);
    ASSERT_TRUE(m_manager.FlushSaves());
    m_manager.StopSaving();

    CDownloadsManager loaded;
    loaded.SetCatalogue(&m_sites, &m_groups);
    ASSERT_TRUE(loaded.LoadAll());
    ASSERT_EQ(loaded.GetCount(), 2);
    expectLookupAgreesWithWalk(loaded);
    EXPECT_TRUE(ownedByLookup(loaded, nullptr, u"\\DOWNLOADS\\AFTER.BIN"));
    EXPECT_FALSE(ownedByLookup(loaded, nullptr, u"\\Downloads\\before.bin"));
    const CRefPtr fresh = addAt(loaded, "http://127.0.0.1:1/fresh", u"\\DOWNLOADS\\Kept.bin");
    EXPECT_EQ(plat::toUtf8(jobOf(fresh)->GetLocalPath().GetString()), "\\DOWNLOADS\\Kept(1).bin");
    loaded.Shutdown();
}

// Two paths are the same file exactly when the comparison of texts without regard to case says so: letters in
// other case are, in any script; another accent or a hyphen more is another file.
TEST_F(PathIndexTest, PathsAreTheSameAsTheComparisonWithoutCaseFindsThem) {
    const struct {
        LPCWSTR listed;
        LPCWSTR asked;
        bool owned;
    } cases[] = {
        {u"\\Downloads\\Report.pdf", u"\\downloads\\REPORT.PDF", true},
        {u"\\Downloads\\\u041E\u0442\u0447\u0451\u0442.txt", u"\\Downloads\\\u043E\u0422\u0427\u0401\u0422.TXT", true},
        {u"\\Downloads\\Resume.doc", u"\\Downloads\\R\u00E9sum\u00E9.doc", false},
        {u"\\Downloads\\ab.bin", u"\\Downloads\\a-b.bin", false},
        {u"\\Downloads\\file.bin", u"\\Downloads\\file.bin ", false},
        {u"\\Downloads\\file.bin", u"/Downloads/file.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.asked));
        const CRefPtr download = addAt(m_manager, "http://127.0.0.1:1/x", c.listed);
        EXPECT_EQ(ownedByLookup(m_manager, nullptr, c.asked), c.owned);
        EXPECT_EQ(ownedByWalk(m_manager, nullptr, c.asked), c.owned);
        m_manager.DeleteDownloads(DownloadSet{download}, FALSE, FALSE);
    }
}

}  // namespace
}  // namespace manager_download_test
