/*
 * Checks how a downloads manager shares out connections, running places and speed among the
 * downloads of its list, with fake jobs whose state the tests set and read. A case sets a traffic
 * profile, lists downloads in a chosen order, then runs a queue pass, a start command, a speed
 * balance or a recount, or lets a job ask for a connection. It then reads starts, stops, speed
 * limits, answers or the sites' connection counts. List order matters, because a pass hands out
 * its budgets from the top of the list down.
 */
#include "DownloadsManager.h"

#include "ManagerTest.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using manager_test::ManagerTest;

namespace {

// Stands for a size the server has not told, both as the whole and as what remains. Such a
// download is charged one connection.
constexpr ULONGLONG kUnknown = ~0ULL;
// Large enough that the limits and not the size decide the charge: 10,000,000 / 102,400 gives 97
// whole sections, far above the 8 a download may have.
constexpr ULONGLONG kTenMegabytes = 10ull * 1000 * 1000;

// Offers two ways to list a download: add puts it into the fixture's shared manager, addTo into a
// manager the case made for itself and set up with prepare. Both fill the fake job from the same
// Planned, so the two kinds of test weigh downloads alike.
class QueuePassTest : public ManagerTest {
protected:
    // What the budgets depend on in one download. The defaults describe a waiting download of
    // known size that could use several connections, so a case names just what differs;
    // Planned{u"a.example"} changes the host alone.
    struct Planned {
        LPCTSTR host = u"one.example";
        ULONGLONG serverSize = kTenMegabytes;
        // Together with sectMinSize this bounds the sections still worth opening: 150,000 left
        // with a minimum of 102,400 makes one, 50,000 makes none.
        ULONGLONG remaining = kTenMegabytes;
        // Becomes the entry's m_dwWaiting; FALSE makes a download that a queue pass leaves alone.
        BOOL waiting = TRUE;
        LONG maxSections = 8;
        DWORD sectMinSize = 102400;
    };

    // The job's figures are filled in after the download is already in the list, so they count
    // from the next pass, not while it is being added.
    CRefPtr add(const Planned& planned) {
        const CRefPtr download = addDownload(planned.host, planned.waiting);
        FakeJob* job = FakeJob::Of(download);
        job->serverSize = planned.serverSize;
        job->remaining = planned.remaining;
        job->options.maxSections = planned.maxSections;
        job->options.sectMinSize = planned.sectMinSize;
        return download;
    }

    // A manager of the case's own, with its own sites and the profile.
    void prepare(CDownloadsManager& manager, CSiteList& sites, const TrafficProfile& profile) {
        // The order matters: the profile is written last, into the slot of the traffic mode in
        // force, so that loading the settings cannot replace it.
        manager.SetCatalogue(&sites, &m_groups);
        manager.LoadSettings();
        manager.GetProfiles()[manager.GetTrafficMode()] = profile;
    }

    // Static, because the reordering cases at the end call it from lambdas that capture nothing.
    // With atTop set the download goes before those already listed instead of after them.
    static CRefPtr addTo(CDownloadsManager& manager, const Planned& planned, BOOL atTop = FALSE) {
        CRefPtr download;
        CreateNewDownload(download);
        FakeJob* job = FakeJob::Of(download);
        job->setHost(planned.host);
        job->serverSize = planned.serverSize;
        job->remaining = planned.remaining;
        job->options.maxSections = planned.maxSections;
        job->options.sectMinSize = planned.sectMinSize;
        // Set before the download is listed, so the list meets it with its flag already in place.
        // Setting the flag on a listed download is a case of its own in the reordering test.
        EntryOf(download)->m_dwWaiting.store(planned.waiting);
        manager.AddDownload(download, FALSE, atTop);
        return download;
    }

    // Gives the indexes, in rising order, of the downloads started at least once. They are
    // positions in the vector passed in, not in the manager's list, and a download that has since
    // ended still counts.
    std::vector<int> started(const std::vector<CRefPtr>& downloads) {
        std::vector<int> indexes;
        for (size_t i = 0; i < downloads.size(); ++i)
            if (FakeJob::Of(downloads[i])->starts.load() > 0) indexes.push_back(static_cast<int>(i));
        return indexes;
    }
};

// The profile's members are, in order, all connections, connections per site, running downloads
// and the speed limit. Each download is charged the least of its own sections, its site's room and
// the connections left, until a budget is used up.
TEST_F(QueuePassTest, StartsTheDownloadsTheBudgetsCover) {
    struct Case {
        const char* name;
        TrafficProfile profile;
        std::vector<Planned> downloads;
        std::vector<int> expectedStarted;
    };
    const Planned onA{u"a.example"}, onB{u"b.example"}, onC{u"c.example"};
    // These keep the default host, so they compete for the three connections of one site while the
    // 40 of the profile stay far out of reach.
    Planned unknownSize;
    unknownSize.serverSize = kUnknown;
    unknownSize.remaining = kUnknown;
    Planned nearlyDone;  // 150,000 bytes left: one section of 102,400 at most
    nearlyDone.remaining = 150000;
    Planned almostDone;  // 50,000 bytes left: not even one section, yet it runs
    almostDone.remaining = 50000;
    // Copied from onB, so it differs from a startable download in its flag alone; if it were
    // charged or started, the expected result {1} would not come out.
    Planned stoppedByUser = onB;
    stoppedByUser.waiting = FALSE;
    const Case cases[] = {
        {"the download budget ends the pass", {5, 3, 2, kNoTrafficLimit}, {onA, onB, onC}, {0, 1}},
        // Charges 3 (the per-site limit) and 2 (what is left) use up the connections.
        {"charges use up the connections", {5, 3, 5, kNoTrafficLimit}, {onA, onB, onC}, {0, 1}},
        {"unknown sizes take one connection each", {40, 3, 40, kNoTrafficLimit},
         {unknownSize, unknownSize, unknownSize, unknownSize, unknownSize}, {0, 1, 2}},
        {"150,000 bytes left take one connection", {40, 3, 40, kNoTrafficLimit},
         {nearlyDone, unknownSize, unknownSize, unknownSize, unknownSize}, {0, 1, 2}},
        {"50,000 bytes left take none and still start", {40, 3, 40, kNoTrafficLimit},
         {almostDone, unknownSize, unknownSize, unknownSize, unknownSize}, {0, 1, 2, 3}},
        {"a download the user stopped is passed over", {40, 3, 40, kNoTrafficLimit}, {stoppedByUser, onC}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the manager and so destroyed after it, since the manager is given its
        // address. New ones for each case keep charges and automatic sites from carrying over.
        CSiteList sites;
        CDownloadsManager manager;
        prepare(manager, sites, c.profile);
        std::vector<CRefPtr> downloads;
        for (const Planned& planned : c.downloads) downloads.push_back(addTo(manager, planned));
        manager.ProcessQueue();
        EXPECT_EQ(started(downloads), c.expectedStarted);
        manager.Shutdown();
    }
}

// The first download fills the one connection the site allows and the second finds no room. The
// third is on another host, so the pass must go on past the refused one to reach it: {0, 2}.
TEST_F(QueuePassTest, SiteMaximumLimitsItsDownloads) {
    CSiteRecord record;
    record.m_strAddressMask = u"one.example";
    record.m_dwProtocols = kSiteHttp;
    record.m_nMaxConnections = 1;
    m_sites.AddSite(record);
    const std::vector<CRefPtr> downloads{add({}), add({}), add({u"two.example"})};
    m_manager.ProcessQueue();
    EXPECT_EQ(started(downloads), (std::vector<int>{0, 2}));
}

// The waiting download stands first in the list and would take the only running place. The running
// one behind it is stopped for it only if its size is known and it can resume; otherwise it keeps
// the place and the first has to wait.
TEST_F(QueuePassTest, RunningDownloadOutsideTheBudgetsStopsUnlessThatLosesItsProgress) {
    struct Case {
        const char* name;
        ULONGLONG serverSize;
        // As the cases use it, 0 is a server that lets the download resume and 1 is one without
        // ranges.
        int resumeSupport;
        bool expectStopped;
    };
    const Case cases[] = {
        {"known size, resumable", kTenMegabytes, 0, true},
        {"unknown size", kUnknown, 0, false},
        {"no ranges", kTenMegabytes, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProfile(40, 40, 1);
        const CRefPtr first = add({u"a.example"});
        const CRefPtr running = add({u"b.example"});
        FakeJob* job = FakeJob::Of(running);
        // The job must count as running before the pass, or the pass would weigh it as one more
        // waiting download and there would be nothing to stop.
        job->runAsStarted();
        job->serverSize = c.serverSize;
        job->resumeSupport = c.resumeSupport;
        job->setSections(2, JOB_SECTION_TRANSFERRING);
        m_manager.ProcessQueue();
        // The profile lets one download run: the first only when the other made room.
        EXPECT_EQ(FakeJob::Of(first)->starts.load() > 0, c.expectStopped);
        EXPECT_EQ(job->stops.load() > 0, c.expectStopped);
        EXPECT_EQ(job->running.load(), !c.expectStopped);
        // A queue pass never touches the user's wish: the download stays waiting.
        EXPECT_EQ(EntryOf(running)->m_dwWaiting.load(), 1u);
        // The cases share the fixture's manager, so each shuts it down before the next lists its
        // own two downloads.
        m_manager.Shutdown();
    }
}

TEST_F(QueuePassTest, NeverMoreThanTwentyRunWhateverTheProfileSays) {
    // All three budgets are far above twenty, so the profile's number of downloads cannot be what
    // holds the last one back.
    setProfile(100, 100, 100);
    for (int i = 0; i < kMaxRunningDownloads; ++i) {
        const CRefPtr download = add({});
        FakeJob::Of(download)->runAsStarted();
    }
    // On a host of its own, so a refusal cannot come from the site that the running ones share.
    const CRefPtr twentyFirst = add({u"other.example"});
    EntryOf(twentyFirst)->m_dwWaiting.store(1);
    m_manager.ProcessQueue();
    EXPECT_EQ(FakeJob::Of(twentyFirst)->starts.load(), 0);
    // Being refused for lack of room must not lose the request: the flag stays set for a later
    // pass.
    EXPECT_EQ(EntryOf(twentyFirst)->m_dwWaiting.load(), 1u);
    EXPECT_EQ(m_manager.CountRunning(), kMaxRunningDownloads);
}

// Start commands and queue passes come from several threads at once (the window, each job's end): the twenty
// hold across them.
TEST_F(QueuePassTest, StartsFromSeveralThreadsAtOnceNeverRunMoreThanTwenty) {
    setProfile(100, 100, 100);
    constexpr int kThreads = 8;
    constexpr int kEach = 4;  // 32 asked for in all
    for (int round = 0; round < 25; ++round) {
        // Filled completely before a thread starts and not resized afterwards, since the threads
        // hold references to its elements.
        std::vector<DownloadSet> sets(kThreads);
        for (DownloadSet& set : sets)
            for (int i = 0; i < kEach; ++i) set.push_back(add({}));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (DownloadSet& set : sets)
            threads.emplace_back([&] {
                // Each thread reports in and spins until all eight are there, so that the start
                // commands overlap. Without this the first could be done before the last is
                // created, and the count would hardly be contested.
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                m_manager.StartDownloads(set);
            });
        for (std::thread& thread : threads) thread.join();
        int started = 0;
        for (const DownloadSet& set : sets)
            for (const CRefPtr& download : set) started += FakeJob::Of(download)->starts.load() > 0 ? 1 : 0;
        // An upper bound only: 32 are asked for and at most twenty may start. Only this round's
        // downloads are counted, though those of earlier rounds are still listed.
        ASSERT_LE(started, kMaxRunningDownloads) << "round " << round;
        // The round's downloads end: the next round starts from none running.
        for (const CRefPtr& download : m_manager.GetAllDownloads()) FakeJob::Of(download)->running = false;
    }
}

// Three places less the one already taken leave two, so of the three asked for the first two start
// and the third stays waiting. A start command thus keeps to the same download budget as a queue
// pass.
TEST_F(QueuePassTest, RunningDownloadsCountAgainstTheProfilesDownloadsWhenStarting) {
    setProfile(40, 40, 3);
    const CRefPtr running = add({});
    FakeJob::Of(running)->runAsStarted();
    DownloadSet set{add({u"b.example"}), add({u"c.example"}), add({u"d.example"})};
    m_manager.StartDownloads(set);
    EXPECT_EQ(FakeJob::Of(set[0])->starts.load(), 1);
    EXPECT_EQ(FakeJob::Of(set[1])->starts.load(), 1);
    EXPECT_EQ(FakeJob::Of(set[2])->starts.load(), 0);
    EXPECT_EQ(EntryOf(set[2])->m_dwWaiting.load(), 1u);
}

// With one place and the waiting download first, a working queue would stop the second and start
// the first, as the resumable case above shows. With automatic processing off both stay as they
// are.
TEST_F(QueuePassTest, SwitchedOffQueueNeitherStartsNorStops) {
    setProfile(40, 40, 1);
    const CRefPtr waiting = add({u"a.example"});
    const CRefPtr running = add({u"b.example"});
    FakeJob::Of(running)->running = true;
    FakeJob::Of(running)->setSections(1, JOB_SECTION_TRANSFERRING);
    m_manager.SetAutoProcessing(FALSE);
    m_manager.ProcessQueue();
    EXPECT_EQ(FakeJob::Of(waiting)->starts.load(), 0);
    EXPECT_EQ(FakeJob::Of(running)->stops.load(), 0);
}

// A pass asks for a write only when it stops a download (whose state the list must then hold); the pass at
// each end of a queue, which only starts the next, leaves the saver alone.
TEST_F(QueuePassTest, APassAsksForAWriteOnlyWhenItStopsADownload) {
    struct Case {
        const char* name;
        bool runningOutsideTheBudget;
        bool expectWrite;
    };
    const Case cases[] = {
        {"starts the next only", false, false},
        {"stops one to start another", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteList sites;
        CDownloadsManager manager;
        prepare(manager, sites, {40, 40, 1, kNoTrafficLimit});
        // The save function does nothing but report success, since the test looks at how often a
        // write is asked for and not at what is written.
        manager.StartSaving([] { return TRUE; });
        const CRefPtr waiting = addTo(manager, {u"a.example"});
        if (c.runningOutsideTheBudget) {
            const CRefPtr running = addTo(manager, {u"b.example"});
            FakeJob::Of(running)->runAsStarted();
            FakeJob::Of(running)->setSections(2, JOB_SECTION_TRANSFERRING);
        }
        // Read after the downloads are listed, so that requests made while adding them are not
        // taken for the pass's own.
        const ULONGLONG requests = manager.Saver().GetRequestCount();
        manager.ProcessQueue();
        EXPECT_EQ(FakeJob::Of(waiting)->starts.load(), 1);
        EXPECT_EQ(manager.Saver().GetRequestCount() != requests, c.expectWrite);
        manager.Shutdown();
        manager.StopSaving();
    }
}

// A download whose own limit is below the even share keeps it, and the rest goes to the others:
// 3000 with one at 500 leaves 2500 for two, 1250 each. A full-speed download gets no limit set but
// is still counted in the division: 3000 / 3 is 1000 each, not 1500.
TEST_F(QueuePassTest, SpeedLimitIsSharedAndOwnLimitsGiveBackTheirRest) {
    struct Case {
        const char* name;
        DWORD profileLimit;
        // One entry for each running download, -1 for no limit of its own. The same -1 is expected
        // as the result when the profile sets no limit.
        std::vector<LONG> ownLimits;
        std::vector<DWORD> fullSpeed;
        std::vector<LONG> expected;
    };
    const Case cases[] = {
        {"own limit below the share", 3000, {-1, 500, -1}, {0, 0, 0}, {1250, 500, 1250}},
        {"no profile limit", kNoTrafficLimit, {-1}, {0}, {-1}},
        {"a full-speed download is left out", 3000, {-1, -1, -1}, {0, 1, 0}, {1000, 77, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadsManager manager;
        manager.SetCatalogue(&m_sites, &m_groups);
        manager.LoadSettings();
        manager.GetProfiles()[manager.GetTrafficMode()] = TrafficProfile{40, 40, 40, c.profileLimit};
        std::vector<CRefPtr> downloads;
        for (size_t i = 0; i < c.ownLimits.size(); ++i) {
            CRefPtr download;
            CreateNewDownload(download);
            FakeJob* job = FakeJob::Of(download);
            job->running = true;
            // A value no case would compute, so finding 77 afterwards shows that the balance left
            // this download's limit untouched.
            job->speedLimit = 77;
            job->options.speedLimit = c.ownLimits[i];
            job->options.fullSpeed = c.fullSpeed[i];
            manager.AddDownload(download, FALSE, FALSE);
            downloads.push_back(download);
        }
        manager.BalanceSpeed();
        for (size_t i = 0; i < downloads.size(); ++i)
            EXPECT_EQ(FakeJob::Of(downloads[i])->speedLimit.load(), c.expected[i]) << i;
        manager.Shutdown();
    }
}

// At first the top download may use the whole 10,000 and the others are held to 1. Once 60,000 has
// passed on the test clock, its measured 6000 is taken off and the remaining 4000 is shared by the
// other two, 2000 each.
TEST_F(QueuePassTest, TopPriorityDownloadGetsTheLimitWhileTheOthersAreMeasuredAgainstIt) {
    // Installed before the priority is set, so the waiting time is measured from a moment on this
    // clock and the test need not really wait.
    plat::TestClock::install(1000000);
    setProfile(40, 40, 40, 10000);
    const CRefPtr top = add({u"a.example"});
    const CRefPtr second = add({u"b.example"});
    const CRefPtr third = add({u"c.example"});
    for (const CRefPtr& d : {top, second, third}) FakeJob::Of(d)->runAsStarted();
    FakeJob::Of(top)->runningSection = true;
    FakeJob::Of(top)->speed = 6000;

    m_manager.SetPriorityDownload(top);
    EXPECT_EQ(FakeJob::Of(top)->speedLimit.load(), 10000);
    EXPECT_EQ(FakeJob::Of(second)->speedLimit.load(), 1);
    EXPECT_EQ(FakeJob::Of(third)->speedLimit.load(), 1);

    // Just short of the 60,000: a balance in this time must not yet loosen the limits, even though
    // the top download already reports a speed.
    plat::TestClock::advance(59000);
    m_manager.BalanceSpeed();
    EXPECT_EQ(FakeJob::Of(second)->speedLimit.load(), 1);

    plat::TestClock::advance(1000);
    m_manager.BalanceSpeed();
    EXPECT_EQ(FakeJob::Of(top)->speedLimit.load(), 10000);
    EXPECT_EQ(FakeJob::Of(second)->speedLimit.load(), 2000);
    EXPECT_EQ(FakeJob::Of(third)->speedLimit.load(), 2000);

    // Without a running section the top download no longer holds the bandwidth.
    FakeJob::Of(top)->runningSection = false;
    // The limit is now divided evenly among all three again: 10,000 / 3 is 3333 in whole numbers.
    m_manager.BalanceSpeed();
    EXPECT_EQ(FakeJob::Of(second)->speedLimit.load(), 3333);
    // Reached even when a check above fails, because EXPECT goes on. An ASSERT before this point
    // would leave the test clock installed for the tests that follow.
    plat::TestClock::uninstall();
}

// The job asks whether it may open one more connection; 1 admits it and 0 refuses. Two
// transferring sections already fill the site's maximum of 2, so the request is refused and the
// reason goes into the download's log.
TEST_F(QueuePassTest, SectionBeyondTheSiteMaximumIsRefusedAndSaid) {
    CSiteRecord record;
    record.m_strAddressMask = u"one.example";
    record.m_dwProtocols = kSiteHttp;
    record.m_nMaxConnections = 2;
    m_sites.AddSite(record);
    const CRefPtr download = add({});
    FakeJob* job = FakeJob::Of(download);
    job->runAsStarted();
    job->setSections(2, JOB_SECTION_TRANSFERRING);
    // Cleared first, so that the 1 found after the refusal can only have been set by the refusal
    // itself.
    EntryOf(download)->m_dwWaiting.store(0);

    EXPECT_EQ(job->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 0);
    EXPECT_EQ(logOf(download).back(), "Limit Reached");
    // No section of its own runs: the download waits for a later pass.
    EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 1u);

    EntryOf(download)->m_dwWaiting.store(0);
    // With a section still running the download goes on with what it has, so a refusal here must
    // not mark it as waiting.
    job->runningSection = true;
    EXPECT_EQ(job->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 0);
    EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 0u);

    // One section fewer leaves room under the maximum of 2. The next request sees this without a
    // section event in between.
    job->setSections(1, JOB_SECTION_TRANSFERRING);
    EXPECT_EQ(job->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 1);
}

// The three connections of the first host use up the total of 3, so a download on another host is
// refused although its own site has none in use. The log text differs from that of a full site.
TEST_F(QueuePassTest, ProfileConnectionsBoundEverySite) {
    setProfile(3, 10, 10);
    const CRefPtr a = add({u"a.example"});
    const CRefPtr b = add({u"b.example"});
    FakeJob::Of(a)->runAsStarted();
    FakeJob::Of(a)->setSections(3, JOB_SECTION_TRANSFERRING);
    EXPECT_EQ(FakeJob::Of(b)->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 0);
    EXPECT_EQ(logOf(b).back(), "Over All Limit Reached");

    // A full-speed download is never held back.
    FakeJob::Of(b)->options.fullSpeed = 1;
    EXPECT_EQ(FakeJob::Of(b)->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 1);
}

// Exactly two of eight simultaneous requests may pass. An admission therefore has to hold its
// place from the moment it is given, since a count of sections alone would still read zero for
// every asker.
TEST_F(QueuePassTest, ConnectionsAskedAtOnceNeverExceedTheSiteBudget) {
    CSiteRecord record;
    record.m_strAddressMask = u"one.example";
    record.m_dwProtocols = kSiteHttp;
    record.m_nMaxConnections = 2;
    m_sites.AddSite(record);
    std::vector<CRefPtr> downloads;
    for (int i = 0; i < 8; ++i) {
        downloads.push_back(add({}));
        FakeJob::Of(downloads.back())->runAsStarted();
    }
    // Eight jobs ask at the same moment, before any of them has a section to count.
    std::vector<int> answers(downloads.size(), -1);
    std::atomic<bool> go{false};
    std::vector<std::thread> askers;
    for (size_t i = 0; i < downloads.size(); ++i)
        askers.emplace_back([&, i, job = FakeJob::Of(downloads[i])] {
            while (!go.load()) std::this_thread::yield();
            answers[i] = job->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex));
        });
    go = true;
    for (auto& t : askers) t.join();
    std::vector<FakeJob*> admitted, refused;
    for (size_t i = 0; i < downloads.size(); ++i)
        (answers[i] == 1 ? admitted : refused).push_back(FakeJob::Of(downloads[i]));
    // An ASSERT, because the steps below index into both lists: two admitted leave six refused.
    ASSERT_EQ(admitted.size(), 2u);

    // Once an admitted job reports its section, the section itself is what counts.
    admitted[0]->setSections(1, JOB_SECTION_STARTING);
    // The place held for this job now gives way to its section. Section and place together still
    // fill the budget: one section here and one place held by the other admitted job make 2.
    admitted[0]->raise(6, 0);
    EXPECT_EQ(refused[0]->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 0);
    // A first connection that failed gives its place back.
    admitted[1]->raise(40, 0);
    // Admission here also shows that the first job is not counted twice: its place plus its
    // section would still make 2 and refuse this request.
    EXPECT_EQ(refused[0]->raise(15, static_cast<DWORD_PTR>(kPrimarySourceIndex)), 1);
}

// No site exists before the pass: each host's automatic site is made when its first download is weighed, so its
// later downloads in the same pass are held to the per-site limit.
TEST_F(QueuePassTest, PerSiteLimitHoldsInOnePassForHostsWithoutASite) {
    struct Case {
        const char* name;
        DWORD perSite;
        std::vector<LPCTSTR> hosts;
        std::vector<int> expectedStarted;
    };
    const LPCTSTR a = u"a.example", b = u"b.example";
    const Case cases[] = {
        {"one host", 2, {a, a, a, a}, {0, 1}},
        {"two hosts in turn", 2, {a, b, a, b, a, b}, {0, 1, 2, 3}},
        {"one connection a site", 1, {a, a, b, b}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteList sites;
        CDownloadsManager manager;
        prepare(manager, sites, TrafficProfile{40, c.perSite, 40, kNoTrafficLimit});
        std::vector<CRefPtr> downloads;
        for (LPCTSTR host : c.hosts) {
            Planned unknownSize{host};  // one connection each
            // With a known size of ten megabytes the first download would take the site's whole
            // limit alone, and the count of downloads per host would show nothing.
            unknownSize.serverSize = unknownSize.remaining = kUnknown;
            downloads.push_back(addTo(manager, unknownSize));
        }
        manager.ProcessQueue();
        EXPECT_EQ(started(downloads), c.expectedStarted);
        for (LPCTSTR host : c.hosts) {
            const CSiteRecord* site = sites.FindSite(host, kSiteHttp, TRUE);
            ASSERT_NE(site, nullptr);
            EXPECT_TRUE(site->m_dwAutomatic);
        }
        manager.Shutdown();
    }
}

// The profile has one running place, so the second download has to wait while the first runs, and
// each pass shows which host's site is made.
TEST_F(QueuePassTest, AutomaticSiteTheUserDeletedComesBackWhenADownloadOfItsHostIsWeighed) {
    setProfile(40, 3, 1);
    const CRefPtr first = add({u"a.example"});
    const CRefPtr second = add({u"b.example"});
    m_manager.ProcessQueue();
    ASSERT_EQ(started({first, second}), std::vector<int>{0});
    const CSiteRecord* site = m_sites.FindSite(u"a.example", kSiteHttp, TRUE);
    ASSERT_NE(site, nullptr);
    // Passed as a copy, because the pointer leads into the very list the record is taken out of;
    // it is not used again after this call.
    m_sites.RemoveSite(CSiteRecord(*site));
    ASSERT_EQ(m_sites.FindSite(u"a.example", kSiteHttp, TRUE), nullptr);

    // The running download is weighed at every pass.
    m_manager.ProcessQueue();
    EXPECT_NE(m_sites.FindSite(u"a.example", kSiteHttp, TRUE), nullptr);

    // Once it has ended the waiting one is weighed, and started, with its site.
    FakeJob::Of(first)->running = false;
    FakeJob::Of(first)->complete = true;
    m_manager.ProcessQueue();
    // The first is still reported although it has ended, because started looks at whether a job
    // was ever started.
    EXPECT_EQ(started({first, second}), (std::vector<int>{0, 1}));
    EXPECT_NE(m_sites.FindSite(u"b.example", kSiteHttp, TRUE), nullptr);
}

// However many wait before it, a running download that the budgets no longer cover stops; one that they cover
// keeps running and holds back the waiting ones.
TEST_F(QueuePassTest, RunningDownloadPastManyWaitingOnesStillStops) {
    struct Case {
        const char* name;
        int waitingBefore;
        int waitingAfter;
        bool expectStopped;
    };
    const Case cases[] = {
        {"first in the list", 0, 40, false},
        {"after forty waiting", 40, 0, true},
        {"between waiting ones", 25, 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteList sites;
        CDownloadsManager manager;
        prepare(manager, sites, TrafficProfile{40, 40, 1, kNoTrafficLimit});
        std::vector<CRefPtr> waiting;
        for (int i = 0; i < c.waitingBefore; ++i) waiting.push_back(addTo(manager, Planned{u"w.example"}));
        const CRefPtr running = addTo(manager, Planned{u"r.example"});
        FakeJob* job = FakeJob::Of(running);
        job->runAsStarted();
        job->setSections(2, JOB_SECTION_TRANSFERRING);
        for (int i = 0; i < c.waitingAfter; ++i) waiting.push_back(addTo(manager, Planned{u"w.example"}));
        manager.ProcessQueue();
        EXPECT_EQ(job->stops.load() > 0, c.expectStopped);
        // Never more than the first waiting one: stopping the running download makes room for the
        // one already chosen, not for a second.
        EXPECT_EQ(started(waiting), c.expectStopped ? std::vector<int>{0} : std::vector<int>{});
        manager.Shutdown();
    }
}

// A section's start recounts the sites' connections: a running download's sections count on the sites of the
// sources they use; a download that does not run holds none, whatever its sections last said.
TEST_F(QueuePassTest, SectionStartCountsARunningDownloadsConnectionsOnItsSourcesSites) {
    struct Case {
        const char* name;
        bool running;
        LONG expectedOrigin;
        LONG expectedMirror;
    };
    const Case cases[] = {
        {"running", true, 1, 2},
        {"not running", false, 0, 0},
    };
    // Gives 0 for a host without a site as well as for a site with no connections, so the case
    // that does not run accepts either.
    auto inUse = [this](LPCTSTR host) {
        const CSiteRecord* site = m_sites.FindSite(host, kSiteHttp, TRUE);
        return site ? site->m_nConnectionsInUse.load() : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr download = add({u"origin.example"});
        FakeJob* job = FakeJob::Of(download);
        // The job's own address is already sources[0], so this becomes sources[1]. Sections count
        // differently: kPrimarySourceIndex is the job's own address and 0 is the first source
        // after it, this mirror.
        job->sources.push_back(JobSourceInfo{0, u"mirror.example", 80, u"/f", u"", u"", 0});
        job->sections = {JobSectionInfo{JOB_SECTION_TRANSFERRING, kPrimarySourceIndex},
                         JobSectionInfo{JOB_SECTION_TRANSFERRING, 0}, JobSectionInfo{JOB_SECTION_TRANSFERRING, 0},
                         JobSectionInfo{JOB_SECTION_FINISHED, 0}};
        if (c.running) job->runAsStarted();
        // Tells the manager that a section has started, which sets off the recount. One
        // transferring section is on the origin and two are on the mirror; the finished one counts
        // nowhere.
        job->raise(6, 0);
        EXPECT_EQ(inUse(u"origin.example"), c.expectedOrigin);
        EXPECT_EQ(inUse(u"mirror.example"), c.expectedMirror);
        m_manager.Shutdown();
    }
}

// Neither host is known, so the recount makes a site for each source, also for the primary one
// whose only section has finished and which therefore has 0 connections.
TEST_F(QueuePassTest, RecountAddsAutomaticSitesForUnknownHosts) {
    g_Settings.Sr.bKeepPassword.store(1);
    const CRefPtr download = add({u"new.example"});
    FakeJob* job = FakeJob::Of(download);
    job->sources[0].user = u"anna";
    job->sources[0].password = u"secret";
    job->sources.push_back(JobSourceInfo{2, u"mirror.example", 21, u"/f", u"", u"", 1});
    job->sections = {JobSectionInfo{JOB_SECTION_TRANSFERRING, 0}, JobSectionInfo{JOB_SECTION_FINISHED, -1}};
    // Called directly like this, the recount charges the transferring section although the
    // download was never started, unlike the recount at a section's start above.
    m_manager.RebuildSiteCounters(FALSE);
    ASSERT_EQ(m_sites.GetCount(), 2);
    const CSiteRecord* mirror = m_sites.FindSite(u"mirror.example", kSiteFtp, TRUE);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->m_nConnectionsInUse.load(), 1);
    // The automatic site covers just the protocol of the source it was made for, and the host's
    // subdomains with it.
    EXPECT_EQ(mirror->m_dwProtocols, kSiteFtp | kSiteSubdomains);
    EXPECT_EQ(mirror->m_dwSourceSwitches, 1u);
    EXPECT_TRUE(mirror->m_dwAutomatic);
    const CSiteRecord* primary = m_sites.FindSite(u"new.example", kSiteHttp, TRUE);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->m_nConnectionsInUse.load(), 0);
    EXPECT_EQ(manager_test::utf8(primary->m_strUser), "anna");
    // An automatic site brings no maximum of its own, which leaves the profile's per-site limit to
    // hold its downloads back.
    EXPECT_EQ(primary->m_nMaxConnections, kSiteNoLimit);
}

// Downloads of one host share its site: a recount makes the automatic site once and charges it with every
// download's connections, and a host met again over another protocol gets a site of its own.
TEST_F(QueuePassTest, RecountChargesOneSiteWithTheConnectionsOfEveryDownloadOfItsHost) {
    for (int i = 0; i < 3; ++i) {
        const CRefPtr download = add({u"shared.example"});
        FakeJob* job = FakeJob::Of(download);
        job->sources.push_back(JobSourceInfo{2, u"shared.example", 21, u"/f", u"", u"", 1});
        job->sections = {JobSectionInfo{JOB_SECTION_TRANSFERRING, kPrimarySourceIndex},
                         JobSectionInfo{JOB_SECTION_TRANSFERRING, kPrimarySourceIndex},
                         JobSectionInfo{JOB_SECTION_FINISHED, kPrimarySourceIndex},
                         JobSectionInfo{JOB_SECTION_TRANSFERRING, 0}};
    }
    // Each download has two transferring sections on the primary source and one on the other, so
    // the three together give 2 * 3 = 6 and 1 * 3 = 3. The finished sections are left out.
    m_manager.RebuildSiteCounters(FALSE);
    ASSERT_EQ(m_sites.GetCount(), 2);
    const CSiteRecord* http = m_sites.FindSite(u"shared.example", kSiteHttp, TRUE);
    const CSiteRecord* ftp = m_sites.FindSite(u"shared.example", kSiteFtp, TRUE);
    ASSERT_NE(http, nullptr);
    ASSERT_NE(ftp, nullptr);
    // Guards against one record answering for both protocols, which would make the two counts
    // below meaningless.
    ASSERT_NE(http, ftp);
    EXPECT_EQ(http->m_nConnectionsInUse.load(), 6);
    EXPECT_EQ(ftp->m_nConnectionsInUse.load(), 3);
}

}  // namespace

// With room for one download, the pass starts the first waiting one in the list as the list stands after it was
// reordered, and one whose flag was set after it was listed.
TEST_F(QueuePassTest, TheFirstWaitingDownloadInTheListStartsWhateverReorderedIt) {
    struct Case {
        const char* name;
        std::function<void(CDownloadsManager&, const std::vector<CRefPtr>&)> change;
        int expected;  // index into the three added downloads (0 and 1 waiting, 2 not), or 3: a fourth added later
    };
    const Case cases[] = {
        {"as added", [](CDownloadsManager&, const std::vector<CRefPtr>&) {}, 0},
        {"the first moved to the end",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) { m.MoveToEnd(d[0]); }, 1},
        {"the second moved before the first",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) { m.MoveDownloads({d[1]}, d[0], TRUE); }, 1},
        {"the first and second exchanged by a sort",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) {
             // Takes the order as it stood and the order wanted; the one not waiting keeps its
             // place.
             m.ApplyListOrder({d[0], d[1], d[2]}, {d[1], d[0], d[2]}, FALSE);
         },
         1},
        {"the first no longer waiting",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) { EntryOf(d[0])->m_dwWaiting.store(0); }, 1},
        {"the third asked to start after it was listed, the others no longer",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) {
             EntryOf(d[0])->m_dwWaiting.store(0);
             EntryOf(d[1])->m_dwWaiting.store(0);
             EntryOf(d[2])->m_dwWaiting.store(1);
         },
         2},
        {"the third asked to start and moved to the top",
         [](CDownloadsManager& m, const std::vector<CRefPtr>& d) {
             EntryOf(d[2])->m_dwWaiting.store(1);
             // Waiting alone would put it behind the other two, which still wait here; the move
             // before the first is what lets it win.
             m.MoveDownloads({d[2]}, d[0], TRUE);
         },
         2},
        {"a fourth added at the top",
         [](CDownloadsManager& m, const std::vector<CRefPtr>&) { addTo(m, Planned{u"d.example"}, TRUE); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSiteList sites;
        CDownloadsManager manager;
        prepare(manager, sites, TrafficProfile{40, 3, 1, kNoTrafficLimit});
        Planned notWaiting{u"c.example"};
        notWaiting.waiting = FALSE;
        std::vector<CRefPtr> downloads;
        for (const Planned& planned : {Planned{u"a.example"}, Planned{u"b.example"}, notWaiting})
            downloads.push_back(addTo(manager, planned));
        c.change(manager, downloads);
        // The fourth is made inside the change and is not in the vector yet. It is fetched from
        // the top of the list, where it was added, and becomes index 3 here although it is first
        // in the list.
        if (manager.GetCount() > 3) downloads.push_back(manager.GetDownload(0));
        manager.ProcessQueue();
        EXPECT_EQ(started(downloads), std::vector<int>{c.expected});
        manager.Shutdown();
    }
}
