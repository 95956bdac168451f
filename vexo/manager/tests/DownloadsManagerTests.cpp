/*
 * These Google Test cases drive CDownloadsManager through its public calls and check the result in
 * its lists, in g_Settings, in the registry, on fake jobs and in the recorded events. The fixture
 * supplies a ready manager, a site list, a group list and an event recorder, which the tests share
 * through its members. Tests of saving and loading first fill a second manager, write its files
 * and shut it down, then let the fixture's manager load them. Ordering tests build fresh managers,
 * so that ids start at 0 and can be read as starting positions.
 */
#include "DownloadsManager.h"

#include "DlsSav.h"
#include "DownloadListFile.h"
#include "ManagerTest.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <cctype>

using manager_test::ManagerTest;

namespace {

class DownloadsManagerTest : public ManagerTest {};

// Compares the four traffic fields one by one. A failed EXPECT_TRUE on it prints no field values,
// which is why the loop over the profiles streams the index.
bool sameProfile(const TrafficProfile& a, const TrafficProfile& b) {
    return a.dwConnections == b.dwConnections && a.dwConnectionsPerSite == b.dwConnectionsPerSite &&
           a.dwDownloads == b.dwDownloads && a.dwSpeedLimit == b.dwSpeedLimit;
}

TEST_F(DownloadsManagerTest, ConnectionPresetsFillTheProfilesAndAreSaved) {
    struct Case {
        DWORD type;
        TrafficProfile expected[3];
        DWORD sections;
    };
    // Each profile lists connections, connections per site, downloads and speed limit, in that
    // order. Preset 10, for example, gives the first profile 20 connections, 5 per site, 4
    // downloads and a limit of 204800. The last profile of each row has no limit, and the final
    // number of a row is the section count.
    const Case cases[] = {
        {0, {{1, 1, 1, 128}, {1, 1, 1, 1024}, {3, 3, 1, kNoTrafficLimit}}, 3},
        {4, {{4, 2, 1, 3072}, {8, 3, 2, 7168}, {16, 6, 3, kNoTrafficLimit}}, 4},
        {10, {{20, 5, 4, 204800}, {40, 8, 5, 409600}, {80, 16, 6, kNoTrafficLimit}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A wrong value is planted before each pass. Without it, the cache size written by the
        // previous preset would satisfy the check even if this preset wrote nothing.
        g_Settings.General.Cache.store(7);
        m_manager.ApplyConnectionPreset(c.type);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameProfile(m_manager.GetProfiles()[i], c.expected[i])) << i;
        EXPECT_EQ(g_Settings.Downloads.nMaxSections.load(), c.sections);
        EXPECT_EQ(g_Settings.General.Cache.load(), 1048576u);
        EXPECT_EQ(g_Settings.Connections.dwCurType.load(), c.type);
        // Saved: the registry holds the profiles.
        EXPECT_EQ(ReadRegDword(u"Connections", u"dwMC0", 0), c.expected[0].dwConnections);
        EXPECT_EQ(ReadRegDword(u"Connections", u"dwMCS1", 0), c.expected[1].dwConnectionsPerSite);
        EXPECT_EQ(ReadRegDword(u"Connections", u"dwT2", 0), kNoTrafficLimit);
        // The fallback is 99 because type 0 is one of the cases: with a fallback of 0, a value
        // missing from the registry would look like a saved one.
        EXPECT_EQ(ReadRegDword(u"Connections", u"dwCurType", 99), c.type);
    }
}

TEST_F(DownloadsManagerTest, PresetBeyondTheTableKeepsTheProfilesButLiftsTheLastLimit) {
    m_manager.ApplyConnectionPreset(10);
    // Two edits made by hand tell the outcomes apart. The 9 downloads must survive preset 11,
    // which has no row of its own, while the limit of 5000 on the last profile must give way to
    // kNoTrafficLimit. The type 11 is still stored and saved.
    m_manager.GetProfiles()[2].dwSpeedLimit = 5000;
    m_manager.GetProfiles()[1].dwDownloads = 9;
    m_manager.ApplyConnectionPreset(11);
    EXPECT_TRUE(sameProfile(m_manager.GetProfiles()[0], TrafficProfile{20, 5, 4, 204800}));
    EXPECT_TRUE(sameProfile(m_manager.GetProfiles()[1], TrafficProfile{40, 8, 9, 409600}));
    EXPECT_EQ(m_manager.GetProfiles()[2].dwSpeedLimit, kNoTrafficLimit);
    EXPECT_EQ(g_Settings.Connections.dwCurType.load(), 11u);
    EXPECT_EQ(ReadRegDword(u"Connections", u"dwMD1", 0), 9u);
    EXPECT_EQ(ReadRegDword(u"Connections", u"dwCurType", 0), 11u);
}

TEST_F(DownloadsManagerTest, SettingsGiveTheProfilesAndATrafficModeOfAtMostTwo) {
    // Mode 7 is out of range and is cut to 2, both in the manager and in the setting itself, so
    // the stored value is corrected as well. The limit of 100 is likewise ignored, because the
    // third profile stays unlimited whatever the settings say.
    g_Settings.Connections.dwCT.store(7);
    g_Settings.Connections.dwT[2].store(100);
    m_manager.LoadSettings();
    EXPECT_EQ(m_manager.GetTrafficMode(), 2u);
    EXPECT_EQ(g_Settings.Connections.dwCT.load(), 2u);
    EXPECT_TRUE(sameProfile(m_manager.GetProfiles()[1], TrafficProfile{4, 2, 2, 4096}));
    EXPECT_EQ(m_manager.GetProfiles()[2].dwSpeedLimit, kNoTrafficLimit);
}

TEST_F(DownloadsManagerTest, NeverSetPresetsComeFromTheConnectionType) {
    struct Case {
        const char* name;
        DWORD connection;  // InternetGetConnectedState's flags
        DWORD preset;
    };
    // The flags are tested as bits, and the remote access bit outweighs the LAN bit: LAN alone
    // gives 10, but LAN with INTERNET_RAS_INSTALLED gives 3. The proxy bit changes nothing, and a
    // state with neither modem nor LAN falls to 5.
    const Case cases[] = {
        {"modem", INTERNET_CONNECTION_MODEM, 3},
        {"remote access installed beside a LAN", INTERNET_CONNECTION_LAN | INTERNET_RAS_INSTALLED, 3},
        {"LAN", INTERNET_CONNECTION_LAN, 10},
        {"LAN through a proxy", INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY, 10},
        {"offline", INTERNET_CONNECTION_OFFLINE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::setConnectedStateForTesting(c.connection);
        // Zeroed connection counts stand for settings in which no preset was ever chosen. They
        // have to be cleared on each pass, since LoadSettings stores the preset it picks and the
        // next case would then find settings already made.
        for (int i = 0; i < kConnectionPresetCount; ++i) g_Settings.Connections.dwMC[i].store(0);
        g_Settings.Connections.dwCurType.store(0);
        m_manager.LoadSettings();
        EXPECT_EQ(g_Settings.Connections.dwCurType.load(), c.preset);
        EXPECT_NE(g_Settings.Connections.dwMC[0].load(), 0u) << "the chosen presets are kept";
    }
    // The connection state is set outside the fixture's manager, so it is put back here to keep it
    // from reaching later tests.
    plat::resetInternetStateForTesting();
}

TEST_F(DownloadsManagerTest, IdsAreConsecutiveUnlessKept) {
    const CRefPtr first = addDownload();
    const CRefPtr second = addDownload();
    EXPECT_EQ(EntryOf(second)->m_dwId.load(), EntryOf(first)->m_dwId.load() + 1);
    // GetNextId only looks at the counter and does not use up an id, which is why the same value
    // can be expected again after the next addition.
    const DWORD next = m_manager.GetNextId();

    CRefPtr kept;
    CreateNewDownload(kept);
    EntryOf(kept)->m_dwId.store(500);
    // The first TRUE keeps the id already in the entry, the second puts the download at the front
    // of the list. A kept id of 500 leaves the counter where it was, so the next ordinary download
    // does not get 501.
    EXPECT_EQ(m_manager.AddDownload(kept, TRUE, TRUE), 500u);
    EXPECT_EQ(m_manager.GetNextId(), next);
    EXPECT_EQ(m_manager.GetDownload(0).Get(), kept.Get());
}

TEST_F(DownloadsManagerTest, AddingAttachesTheJobAndCountsTheGroup) {
    g_Settings.General.bGenerateLog.store(1);
    m_manager.LoadSettings();
    CSiteRecord record;
    record.m_strAddressMask = u"files.example";
    record.m_dwProtocols = kSiteHttp;
    record.m_dwSourceSwitches = kSitePassiveMode | kSiteIgnoreDate;
    // The site must be known before the download is added, because its switches are expected on
    // the job straight after adding. The mask files.example also has to match the host with www in
    // front.
    m_sites.AddSite(record);

    // The count is read first and compared as a difference, so the test does not depend on what
    // the group held before.
    const LONG before = m_groups.FindGroupById(0).As<CDownloadGroup>()->m_nDownloadCount.load();
    const CRefPtr download = addDownload(u"www.files.example");
    FakeJob* job = FakeJob::Of(download);
    EXPECT_NE(job->eventCallback.load(), nullptr);
    EXPECT_NE(job->messageCallback.load(), nullptr);
    EXPECT_EQ(job->owner.load(), EntryOf(download));
    EXPECT_TRUE(job->progressReports.load());
    EXPECT_EQ(job->siteSwitches.load(), kSitePassiveMode | kSiteIgnoreDate);
    EXPECT_EQ(job->maxMirrors.load(), 7u);
    EXPECT_EQ(job->mirrorCheckInterval.load(), 60u);
    EXPECT_EQ(m_groups.FindGroupById(0).As<CDownloadGroup>()->m_nDownloadCount.load(), before + 1);
    EXPECT_NE(EntryOf(download)->m_ftAdded.load(), 0u);
}

TEST_F(DownloadsManagerTest, NoMirrorSearchFlagKeepsTheSearchOff) {
    CRefPtr download;
    CreateNewDownload(download);
    // The flag has to be set before AddDownload, which is where the mirror settings are handed to
    // the job. Set later, it would come after the search had been configured.
    EntryOf(download)->SetFlags(kEntryNoMirrorSearch);
    m_manager.AddDownload(download, FALSE, FALSE);
    FakeJob* job = FakeJob::Of(download);
    EXPECT_FALSE(job->autoMirrorSearch.load());
    EXPECT_EQ(job->mirrorMinFileSize.load(), 0u);  // untouched
    EXPECT_TRUE(job->measureMirrors.load());        // pushed in every case
}

// One saved state and the next id expected after loading it. storedNextId matters only when
// withDlsSav is true; otherwise no such file is written.
struct LoadCase {
    const char* name;
    DWORD highestListed;
    DWORD highestDeleted;
    bool withDlsSav;
    DWORD storedNextId;
    DWORD expectedNextId;
};

class NextIdTest : public DownloadsManagerTest, public ::testing::WithParamInterface<LoadCase> {};

// The computed id is one more than the highest id in the listed and deleted downloads together.
// Ids 3, 41 and deleted 7 give 42, while a deleted 60 gives 61. A stored 100 beats 42, but a
// stored 10 loses to it.
TEST_P(NextIdTest, NextIdIsTheLargerOfTheComputedAndTheStoredOne) {
    const LoadCase& c = GetParam();
    {
        // A separate manager writes the files, so whatever m_manager knows afterwards can only
        // have come from loading.
        CDownloadsManager writer;
        writer.SetCatalogue(&m_sites, &m_groups);
        for (DWORD id : {3u, c.highestListed}) {
            CRefPtr download;
            CreateNewDownload(download);
            EntryOf(download)->m_dwId.store(id);
            writer.AddDownload(download, TRUE, FALSE);
        }
        // The files are saved one at a time so that each case decides whether dls.sav exists. The
        // ASSERT form stops the test here, as a load after a failed save would prove nothing.
        ASSERT_TRUE(SaveDownloadList(writer.GetAllDownloads(), kDownloadListName));
        CRefPtr deleted;
        CreateNewDownload(deleted);
        EntryOf(deleted)->m_dwId.store(c.highestDeleted);
        ASSERT_TRUE(SaveDownloadList(DownloadSet{deleted}, kDeletedListName));
        if (c.withDlsSav) {
            CStringPairTable table;
            ASSERT_TRUE(SaveDlsSav(c.storedNextId, table));
        }
        writer.Shutdown();
    }
    ASSERT_TRUE(m_manager.LoadAll());
    EXPECT_EQ(m_manager.GetNextId(), c.expectedNextId);
    EXPECT_EQ(m_manager.GetCount(), 2);
    EXPECT_EQ(m_manager.GetDeletedDownloads().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Loads, NextIdTest,
                         ::testing::Values(LoadCase{"no dls.sav", 41, 7, false, 0, 42},
                                           LoadCase{"deleted list higher", 41, 60, false, 0, 61},
                                           LoadCase{"dls.sav higher", 41, 7, true, 100, 100},
                                           // An older dls.sav never hands out an id that is in use.
                                           LoadCase{"dls.sav lower", 41, 7, true, 10, 42}),
                         [](const auto& info) {
                             // Google Test accepts only letters, digits and underscores in these
                             // names, so "no dls.sav" becomes "no_dls_sav". Names must also stay
                             // distinct after the replacement. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(DownloadsManagerTest, LoadingAttachesEveryDownloadAndCountsItsGroup) {
    {
        CDownloadsManager writer;
        writer.SetCatalogue(&m_sites, &m_groups);
        for (int i = 0; i < 3; ++i) {
            CRefPtr download;
            CreateNewDownload(download);
            EntryOf(download)->SetGroup(m_groups.FindGroupById(1));
            writer.AddDownload(download, FALSE, FALSE);
        }
        ASSERT_TRUE(writer.SaveAll());
        writer.Shutdown();
    }
    // The count is taken after the writer has shut down, because both managers work on the same
    // m_groups. Taken earlier, it could mix the writer's three downloads with the three that
    // loading must add.
    const LONG before = m_groups.FindGroupById(1).As<CDownloadGroup>()->m_nDownloadCount.load();
    ASSERT_TRUE(m_manager.LoadAll());
    ASSERT_EQ(m_manager.GetCount(), 3);
    EXPECT_EQ(m_groups.FindGroupById(1).As<CDownloadGroup>()->m_nDownloadCount.load(), before + 3);
    for (const CRefPtr& download : m_manager.GetAllDownloads()) {
        EXPECT_NE(FakeJob::Of(download)->eventCallback.load(), nullptr);
        EXPECT_EQ(FakeJob::Of(download)->owner.load(), EntryOf(download));
        EXPECT_EQ(FakeJob::Of(download)->maxMirrors.load(), 7u);
    }
}

// Keeps the order in which the ids are given, since the moves depend on it. The result for an id
// that is not found is pushed too, which lets a test pass a member that is absent from the list.
DownloadSet idsToSet(CDownloadsManager& manager, std::initializer_list<DWORD> ids) {
    DownloadSet set;
    for (DWORD id : ids) set.push_back(manager.FindById(id));
    return set;
}

std::vector<DWORD> order(CDownloadsManager& manager) {
    std::vector<DWORD> ids;
    for (const CRefPtr& download : manager.GetAllDownloads()) ids.push_back(EntryOf(download)->m_dwId.load());
    return ids;
}

TEST_F(DownloadsManagerTest, MoveDownloadsPutsTheSetAsOneBlockBeforeOrAfterTheTarget) {
    struct Case {
        const char* name;
        std::initializer_list<DWORD> set;
        DWORD target;
        BOOL before;
        std::vector<DWORD> expected;
    };
    // The block keeps the order of the set, not of the list: {1, 0} arrives as 1, 0. With {0, 5}
    // after 2, the rest is 1, 2, 3, 4 and the block goes behind the 2. With {2, 4} after 2, the
    // target stood at index 2, so the block starts at index 3 of the remaining 0, 1, 3, 5.
    const Case cases[] = {
        {"to the top", {3, 4}, 0, TRUE, {3, 4, 0, 1, 2, 5}},
        {"to the bottom", {1, 0}, 5, FALSE, {2, 3, 4, 5, 1, 0}},
        {"after a target in the middle", {0, 5}, 2, FALSE, {1, 2, 0, 5, 3, 4}},
        // The target moves too: the block goes after the place where the target stood.
        {"target inside the set", {2, 4}, 2, FALSE, {0, 1, 3, 2, 4, 5}},
        {"a member not in the list is dropped", {9, 1}, 4, TRUE, {0, 2, 3, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadsManager manager;
        manager.SetCatalogue(&m_sites, &m_groups);
        for (int i = 0; i < 6; ++i) {
            CRefPtr download;
            CreateNewDownload(download);
            manager.AddDownload(download, FALSE, FALSE);
        }
        DownloadSet set = idsToSet(manager, c.set);
        manager.MoveDownloads(set, manager.FindById(c.target), c.before);
        EXPECT_EQ(order(manager), c.expected);
        manager.Shutdown();
    }
}

TEST_F(DownloadsManagerTest, MoveToEndAppendsTheDownload) {
    for (int i = 0; i < 3; ++i) addDownload();
    m_manager.MoveToEnd(m_manager.FindById(0));
    EXPECT_EQ(order(m_manager), (std::vector<DWORD>{1, 2, 0}));
}

TEST_F(DownloadsManagerTest, ListOrderFollowsThePanesExchanges) {
    // The manager holds 0..7; the pane shows 1, 3, 4, 6 and its sort exchanges 1 with 6 and 3 with 4.
    for (int i = 0; i < 8; ++i) addDownload();
    // The places held by the shown downloads are refilled in sorted order: 1, 3, 4, 6 become 6, 4,
    // 3, 1. Downloads the pane does not show, here 0, 2, 5 and 7, keep their places. Both values
    // of the last argument must give the same list.
    const DownloadSet shown = idsToSet(m_manager, {1, 3, 4, 6});
    const DownloadSet sorted = idsToSet(m_manager, {6, 4, 3, 1});
    for (BOOL onward : {FALSE, TRUE}) {
        SCOPED_TRACE(onward);
        CDownloadsManager manager;
        manager.SetCatalogue(&m_sites, &m_groups);
        // Each pass starts from an unsorted copy of the list. AppendDownload leaves the ids as
        // they are, so the expected order can be written in the ids of m_manager.
        for (const CRefPtr& d : m_manager.GetAllDownloads()) manager.AppendDownload(d);
        manager.ApplyListOrder(shown, sorted, onward);
        EXPECT_EQ(order(manager), (std::vector<DWORD>{0, 6, 2, 4, 3, 5, 1, 7}));
        manager.Shutdown();
    }
    // Orders of different lengths change nothing.
    m_manager.ApplyListOrder(shown, idsToSet(m_manager, {6, 1}), FALSE);
    EXPECT_EQ(order(m_manager), (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Counts its calls through the context pointer. The answer 5 differs from the manager callback's 9
// and from the default 1, so the returned number tells who answered.
int ownCallback(void*, DWORD, void* context) {
    ++*static_cast<int*>(context);
    return 5;
}

TEST_F(DownloadsManagerTest, FireEventAsksTheOwnCallbackFirstAndAnswersWithTheManagers) {
    const CRefPtr download = addDownload();
    int ownCalls = 0;
    EntryOf(download)->SetOwnCallback(&ownCallback, &ownCalls);
    m_events.answer = [](DWORD) { return 9; };
    // Both callbacks run, but the manager's answer wins over the download's own. With the
    // manager's callback removed the own answer 5 comes through, and with neither set the result
    // is 1.
    EXPECT_EQ(m_manager.FireEvent(download, MANAGER_DOWNLOAD_CHANGED), 9);
    EXPECT_EQ(ownCalls, 1);

    m_manager.SetEventCallback(nullptr, nullptr);
    EXPECT_EQ(m_manager.FireEvent(download, MANAGER_DOWNLOAD_CHANGED), 5);
    EntryOf(download)->SetOwnCallback(nullptr, nullptr);
    EXPECT_EQ(m_manager.FireEvent(download, MANAGER_DOWNLOAD_CHANGED), 1);
}

TEST_F(DownloadsManagerTest, LogLinesTakeTheLookOfTheirKind) {
    struct Case {
        int kind;
        COLORREF background;
        DWORD icon;
    };
    // COLORREF holds blue in the high byte and red in the low one, so 0xD2FFFF is a light yellow.
    // Kinds outside the table, such as 9 and -1, get zero for colour and icon, yet their lines are
    // still written and reported.
    const Case cases[] = {
        {0, 0xD2FFFF, 0}, {1, 0xE6FFE6, 2}, {2, 0xF0F0FA, 3}, {3, 0xFAFFE6, 1},
        {4, 0xC8F0FA, 5}, {5, 0xDCFFFF, 0}, {6, 0xF0FFFA, 2}, {9, 0, 0}, {-1, 0, 0},
    };
    const CRefPtr download = addDownload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Earlier events are dropped so that the check below can only be met by the line written
        // in this pass.
        m_events.clear();
        m_manager.AddLogEvent(EntryOf(download), c.kind, u"line");
        EventEntry line;
        ASSERT_TRUE(EntryOf(download)->m_log.CopyAt(EntryOf(download)->m_log.GetCount() - 1, line));
        EXPECT_EQ(line.bgColor, c.background);
        EXPECT_EQ(line.icon, c.icon);
        EXPECT_EQ(line.textColor, 0u);
        EXPECT_NE(line.time.dwHighDateTime, 0u);
        EXPECT_TRUE(m_events.has(MANAGER_LOG_LINE, EntryOf(download)));
    }
}

TEST_F(DownloadsManagerTest, ALongLogKeepsItsNewestLinesAndSaysHowManyWent) {
    const CRefPtr download = addDownload();
    constexpr int kWritten = 2500;
    for (int i = 0; i < kWritten; ++i) {
        CString text;
        text.Format(u"line %d", i);
        m_manager.AddLogEvent(EntryOf(download), 1, text);
    }
    const std::vector<std::string> lines = logOf(download);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "1501 earlier lines of this log were dropped.");
    EXPECT_EQ(lines[1], "line 1501");
    EXPECT_EQ(lines.back(), "line 2499");
}

TEST_F(DownloadsManagerTest, JobLogLinesReachTheirDownloadOnly) {
    const CRefPtr download = addDownload();
    FakeJob::Of(download)->log(1, u"Connected");
    ASSERT_EQ(logOf(download), (std::vector<std::string>{"Connected"}));

    // A job that is not in the list has no download to write to.
    CRefPtr stray;
    CreateNewDownload(stray);
    // The handler is called directly with the manager as its context, to present a message whose
    // job the manager cannot find in its list.
    CDownloadsManager::OnJobLog(FakeJob::Of(stray), 1, u"lost", &m_manager);
    EXPECT_EQ(EntryOf(stray)->m_log.GetCount(), 0);
}

TEST_F(DownloadsManagerTest, DuplicateIsTheSameServerPathAndUser) {
    const CRefPtr original = addDownload(u"www.mirror.example");
    // The path is changed after the download was added, so FindDuplicate has to read the job's
    // present source.
    FakeJob::Of(original)->sources[0].path = u"/pub/File.iso";
    struct Case {
        const char* name;
        LPCTSTR host;
        LPCTSTR path;
        DWORD protocol;
        WORD port;
        LPCTSTR user;
        int expected;
    };
    // The result is the index in the list, or -1. A leading www is ignored, which lets the first
    // case match, but another sub-domain is not. The path is compared with case.
    const Case cases[] = {
        {"same", u"mirror.example", u"/pub/File.iso", 0, 80, u"", 0},
        {"other case of path", u"mirror.example", u"/pub/file.iso", 0, 80, u"", -1},
        {"other protocol", u"mirror.example", u"/pub/File.iso", 2, 80, u"", -1},
        {"other port", u"mirror.example", u"/pub/File.iso", 0, 8080, u"", -1},
        {"other user", u"mirror.example", u"/pub/File.iso", 0, 80, u"anna", -1},
        {"sub-domain", u"dl.mirror.example", u"/pub/File.iso", 0, 80, u"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The candidate is never added to the list, so it cannot be found as its own duplicate.
        CRefPtr candidate;
        CreateNewDownload(candidate);
        JobSourceInfo& source = FakeJob::Of(candidate)->sources[0];
        source = JobSourceInfo{c.protocol, c.host, c.port, c.path, c.user, u"", 0};
        EXPECT_EQ(m_manager.FindDuplicate(candidate), c.expected);
    }
}

TEST_F(DownloadsManagerTest, RecordChangesBecomeManagerEvents) {
    m_manager.LoadSettings();
    DownloadRecordSource source;
    source.fileName = u"a.bin";
    source.complete = true;
    m_manager.GetRecords().AddRecord(source);
    m_manager.GetRecords().RemoveAt(0);
    m_manager.GetRecords().Clear();
    std::vector<DWORD> codes;
    for (const auto& e : m_events.events()) codes.push_back(e.code);
    // Comparing the whole list also fixes the order and rules out extra events. Clear must report
    // even though the record added here has already been removed.
    EXPECT_EQ(codes, (std::vector<DWORD>{MANAGER_RECORD_ADDED, MANAGER_RECORD_REMOVED, MANAGER_RECORDS_CLEARED}));
}

TEST_F(DownloadsManagerTest, StoppingByTheUserClearsTheWaitingFlags) {
    const CRefPtr a = addDownload();
    const CRefPtr b = addDownload();
    FakeJob::Of(a)->running = true;
    DownloadSet set{a};
    // TRUE marks a stop asked for by the user: the download also leaves the queue, and
    // MANAGER_QUEUE_CHANGED tells of it. The other download keeps its waiting flag of 1.
    m_manager.StopDownloads(set, TRUE);
    EXPECT_EQ(EntryOf(a)->m_dwWaiting.load(), 0u);
    EXPECT_EQ(FakeJob::Of(a)->stops.load(), 1);
    EXPECT_EQ(EntryOf(b)->m_dwWaiting.load(), 1u);
    EXPECT_TRUE(m_events.has(MANAGER_QUEUE_CHANGED, nullptr));

    // Without this, the queue event of the first stop would still be recorded and the last check
    // would fail. StopAll with FALSE stops the jobs but keeps their waiting flags, so the queue
    // has not changed.
    m_events.clear();
    m_manager.StopAll(FALSE);
    EXPECT_EQ(EntryOf(b)->m_dwWaiting.load(), 1u);
    EXPECT_EQ(FakeJob::Of(b)->stops.load(), 1);
    EXPECT_FALSE(m_events.has(MANAGER_QUEUE_CHANGED, nullptr));
}

TEST_F(DownloadsManagerTest, IdleEventOnlyWhenNothingRuns) {
    const CRefPtr a = addDownload();
    FakeJob::Of(a)->runAsStarted();
    // The same call is made in both states: with one job running it must stay silent, and once
    // that job has ended it must send MANAGER_IDLE.
    m_manager.NotifyIfIdle();
    EXPECT_FALSE(m_events.has(MANAGER_IDLE, nullptr));
    FakeJob::Of(a)->running = false;
    m_manager.NotifyIfIdle();
    EXPECT_TRUE(m_events.has(MANAGER_IDLE, nullptr));
}

}  // namespace
