// Download records: what is recorded, the purge by age, and "dldsrecords.dat".
#include "DownloadRecords.h"

#include "CatalogueTest.h"
#include "StandInDownloads.h"

#include "DamagedFile.h"

#include "plat/FileFaults.h"
#include "plat/Files.h"

#include "testsupport/FolderWatch.h"

#include <chrono>
#include <functional>

using namespace catalogue_test;

namespace {

struct Change {
    int kind;
    std::string fileName;
    bool operator==(const Change&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << "{" << c.kind << ", " << c.fileName << "}";
}

void recordChange(int kind, const DownloadRecord* record, void* context) {
    static_cast<std::vector<Change>*>(context)->push_back({kind, record ? utf8(record->fileName) : "(null)"});
}

DownloadRecord made(LPCTSTR name, ULONGLONG recorded) {
    DownloadRecord record;
    record.fileName = name;
    record.address = CString(u"http://h/") + name;
    record.localPath = CString(u"\\Downloads\\") + name;
    record.comment = u"c";
    record.added = recorded - 10;
    record.recorded = recorded;
    record.completed = recorded;
    record.size = 1234;
    return record;
}

std::vector<std::string> namesOf(CDownloadRecords& records) {
    std::vector<std::string> names;
    for (int i = 0; i < records.GetCount(); ++i) {
        DownloadRecord record;
        records.GetAt(i, record);
        names.push_back(utf8(record.fileName));
    }
    return names;
}

class DownloadRecordsTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        settings(1, 15, 1);
    }
    void TearDown() override {
        settings(1, 15, 1);
        CatalogueTest::TearDown();
    }
    static void settings(DWORD use, DWORD keep, DWORD onlyComplete) {
        g_Settings.DRecords.bDRUse = use;
        g_Settings.DRecords.dwDRKeep = keep;
        g_Settings.DRecords.bDRComplete = onlyComplete;
    }
};

TEST_F(DownloadRecordsTest, WhatARecordHoldsFollowsTheDownloadAndTheSettings) {
    const FILETIME added = plat::toFileTime(localTime(2024, 3, 1, 9, 0));
    struct Case {
        const char* what;
        DWORD onlyComplete;
        bool complete;
        ULONGLONG totalSize;
        int sections;
        bool recorded;
        ULONGLONG size;
    };
    const Case cases[] = {
        {"complete", 1, true, 5000, 3, true, 5000},
        {"stopped and incomplete, only complete ones", 1, false, 5000, 2, false, 0},
        {"stopped and incomplete, all", 0, false, 5000, 2, true, 5000},
        {"size unknown, never started", 0, false, ~0ULL, 0, true, ~0ULL},
        {"size 0 without sections", 0, false, 0, 0, true, ~0ULL},
        {"size 0 with a section", 0, true, 0, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings(1, 15, c.onlyComplete);
        CDownloadRecords records;
        records.Reload();
        StandInEntry entry(1);
        entry.job->complete = c.complete;
        entry.job->totalSize = c.totalSize;
        entry.job->sections = c.sections;
        records.AddRecord(DownloadRecordSource::FromHandle(*entry.handle.As<CDownloadHandle>(), added, u"my comment",
                                                           u"file.bin"));
        ASSERT_EQ(records.GetCount(), c.recorded ? 1 : 0);
        if (!c.recorded) continue;
        DownloadRecord record;
        ASSERT_TRUE(records.GetAt(0, record));
        EXPECT_EQ(utf8(record.fileName), "file.bin");
        EXPECT_EQ(utf8(record.address), "http://host/file.bin");
        EXPECT_EQ(utf8(record.localPath), "\\Downloads\\file.bin");
        EXPECT_EQ(utf8(record.comment), "my comment");
        EXPECT_EQ(record.added, plat::toU64(added));
        EXPECT_EQ(record.recorded, localTime(2024, 3, 6, 12, 0));
        EXPECT_EQ(record.completed, c.complete ? record.recorded : 0u);
        EXPECT_EQ(record.size, c.size);
    }
}

TEST_F(DownloadRecordsTest, RecordsAreNewestFirstAndAnnounced) {
    CDownloadRecords records;
    std::vector<Change> changes;
    records.SetCallback(&recordChange, &changes);
    records.Reload();
    for (LPCTSTR name : {u"a", u"b", u"c"}) {
        DownloadRecordSource source;
        source.fileName = name;
        source.complete = true;
        records.AddRecord(source);
    }
    EXPECT_EQ(namesOf(records), (std::vector<std::string>{"c", "b", "a"}));
    records.RemoveAt(1);
    records.RemoveAt(5);
    EXPECT_EQ(namesOf(records), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(changes, (std::vector<Change>{{RECORD_ADDED, "a"}, {RECORD_ADDED, "b"}, {RECORD_ADDED, "c"},
                                            {RECORD_REMOVING, "b"}}));
}

TEST_F(DownloadRecordsTest, PurgeRemovesOldRecordsFromTheOldestUntilAYoungOne) {
    const ULONGLONG now = localTime(2024, 3, 6, 12, 0);
    const ULONGLONG day = 864000000000ULL;
    struct Case {
        const char* what;
        DWORD keep;
        std::vector<std::pair<LPCTSTR, ULONGLONG>> records;  // newest first
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"keep 15",
         15,
         {{u"today", now}, {u"14 days", now - 14 * day - 1}, {u"15 days", now - 15 * day}, {u"40 days", now - 40 * day}},
         {"today", "14 days"}},
        {"keep 0", 0, {{u"today", now}, {u"old", now - 3 * day}}, {}},
        {"keep all", kKeepAllRecords, {{u"today", now}, {u"ancient", localTime(1990, 1, 1)}}, {"today", "ancient"}},
        {"clock set back: an old record before a young one stays",
         15,
         {{u"old first", now - 30 * day}, {u"young", now - day}, {u"oldest", now - 60 * day}},
         {"old first", "young"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings(1, c.keep, 1);
        CDownloadRecords records;
        for (const auto& [name, time] : c.records) records.InsertAt(records.GetCount(), made(name, time));
        std::vector<Change> changes;
        records.SetCallback(&recordChange, &changes);
        records.Reload();
        EXPECT_EQ(namesOf(records), c.kept);
        EXPECT_EQ(changes.size(), c.records.size() - c.kept.size());
        for (const Change& change : changes) EXPECT_EQ(change.kind, RECORD_REMOVING);
    }
}

TEST_F(DownloadRecordsTest, TurningRecordsOffClearsThemWithOneAnnouncement) {
    CDownloadRecords records;
    records.InsertAt(0, made(u"a", localTime(2024, 3, 6)));
    records.InsertAt(0, made(u"b", localTime(2024, 3, 6)));
    std::vector<Change> changes;
    records.SetCallback(&recordChange, &changes);
    settings(0, 15, 1);
    records.Reload();
    EXPECT_EQ(records.GetCount(), 0);
    EXPECT_EQ(changes, (std::vector<Change>{{RECORD_CLEARED, "(null)"}}));
    DownloadRecordSource source;
    source.complete = true;
    records.AddRecord(source);
    EXPECT_EQ(records.GetCount(), 0);
}

TEST_F(DownloadRecordsTest, SavedFileHasItsLayoutAndReadsBack) {
    CDownloadRecords records;
    records.InsertAt(0, made(u"older", 1000));
    records.InsertAt(0, made(u"newer", 2000));
    ASSERT_TRUE(records.Save());
    EXPECT_TRUE(GetFileAttributes(u"\\Data\\dldsrecords.dat") & FILE_ATTRIBUTE_HIDDEN);
    Bytes expected;
    expected.header(u"VEXO Downloads Records", 96, 2).u32(2);
    for (auto [name, time] : {std::pair{u"newer", 2000ULL}, std::pair{u"older", 1000ULL}}) {
        expected.text(name)
            .text(CString(u"\\Downloads\\") + name)
            .text(CString(u"http://h/") + name)
            .text(u"c")
            .u64(time - 10)
            .u64(time)
            .u64(time)
            .u64(1234);
    }
    EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat"), expected.get());

    CDownloadRecords back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{"newer", "older"}));
    DownloadRecord record;
    ASSERT_TRUE(back.GetAt(1, record));
    EXPECT_EQ(record.added, 990u);
    EXPECT_EQ(record.size, 1234u);
}

// ---- the journal of added records ------------------------------------------------------------------------------

class RecordsJournalTest : public DownloadRecordsTest {
protected:
    // A records file of two, then two more added through the journal: "c" and "d" (the newest).
    void saveFileAndJournal(CDownloadRecords& records) {
        records.InsertAt(0, made(u"a", 1000));
        records.InsertAt(0, made(u"b", 2000));
        ASSERT_TRUE(records.SaveChanges());
        records.InsertAt(0, made(u"c", 3000));
        ASSERT_TRUE(records.SaveChanges());
        records.InsertAt(0, made(u"d", 4000));
        ASSERT_TRUE(records.SaveChanges());
    }
    // The same with "e" and "f" added together in one save; the records list is gone, as after a kill.
    void saveJournalOfFour() {
        CDownloadRecords records;
        saveFileAndJournal(records);
        records.InsertAt(0, made(u"e", 5000));
        records.InsertAt(0, made(u"f", 6000));
        ASSERT_TRUE(records.SaveChanges());
        EXPECT_EQ(loaded(), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
    }
    static constexpr size_t kHeader = 24;  // the journal's header: a magic and the stamp of the records file
    static std::vector<std::string> loaded() {
        CDownloadRecords back;
        EXPECT_TRUE(back.Load());
        return namesOf(back);
    }
};

TEST_F(RecordsJournalTest, AddedRecordsGoToTheJournalLeavingTheFileAndReadBackInFront) {
    CDownloadRecords records;
    saveFileAndJournal(records);
    const std::vector<BYTE> file = readBytes(u"\\Data\\dldsrecords.dat");
    testsupport::FolderWatch watch(hostPath(u"\\Data"));
    records.InsertAt(0, made(u"e", 5000));
    ASSERT_TRUE(records.SaveChanges());
    for (const std::string& name : watch.Touched()) EXPECT_NE(name.rfind("dldsrecords.dat", 0), 0u) << name;
    EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat"), file);
    EXPECT_EQ(loaded(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));

    // Any other change writes the file whole, and the journal goes.
    records.RemoveAt(4);
    ASSERT_TRUE(records.SaveChanges());
    EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add"));
    EXPECT_EQ(loaded(), (std::vector<std::string>{"e", "d", "c", "b"}));
}

TEST_F(RecordsJournalTest, JournalCutAnywhereGivesTheFileAndEveryWholeEntryBeforeTheCut) {
    saveJournalOfFour();
    const std::vector<BYTE> whole = readBytes(u"\\Data\\dldsrecords.add");
    const size_t entry = (whole.size() - kHeader) / 4;  // all entries are as long: "c" to "f"
    const std::vector<std::string> journalled = {"c", "d", "e", "f"};
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(u"\\Data\\dldsrecords.add", std::vector<BYTE>(whole.begin(), whole.begin() + cut));
        std::vector<std::string> expected = {"b", "a"};
        const size_t wholeEntries = cut < kHeader ? 0 : (cut - kHeader) / entry;
        for (size_t i = 0; i < wholeEntries; ++i) expected.insert(expected.begin(), journalled[i]);
        EXPECT_EQ(loaded(), expected);
    }
    // A journal cut short is written over from its last whole entry on.
    writeBytes(u"\\Data\\dldsrecords.add", std::vector<BYTE>(whole.begin(), whole.begin() + kHeader + entry + 5));
    CDownloadRecords reloaded;
    ASSERT_TRUE(reloaded.Load());
    reloaded.InsertAt(0, made(u"x", 9000));
    ASSERT_TRUE(reloaded.SaveChanges());
    EXPECT_EQ(loaded(), (std::vector<std::string>{"x", "c", "b", "a"}));
}

// A damaged entry with whole ones after it loses only itself: the rest count, the journal is kept aside as it
// was, the records file is written whole at once and the user is told. A journal that is none of ours, or another
// records file's, is kept aside whole and told. Each case with "c" to "f" journalled.
TEST_F(RecordsJournalTest, DamageInTheJournalLosesOnlyTheDamagedEntryAndIsKeptAsideAndTold) {
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&, size_t entry)> damage;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"the hash of d", [](std::vector<BYTE>& j, size_t entry) { j[kHeader + entry + sizeof(DWORD)] ^= 0xFF; },
         {"f", "e", "c", "b", "a"}},
        {"the length of d", [](std::vector<BYTE>& j, size_t entry) { j[kHeader + entry] ^= 0x40; },
         {"f", "e", "c", "b", "a"}},
        {"a byte of e's record",
         [](std::vector<BYTE>& j, size_t entry) { j[kHeader + 2 * entry + entry - 3] ^= 0x01; },
         {"f", "d", "c", "b", "a"}},
        {"the magic", [](std::vector<BYTE>& j, size_t) { j[0] ^= 0xFF; }, {"b", "a"}},
        {"a bit of the stamp in the header", [](std::vector<BYTE>& j, size_t) { j[12] ^= 0x04; },
         {"f", "e", "d", "c", "b", "a"}},
        // Nothing tells it from the records file being another: its records not in the file are taken.
        {"another records file's journal",
         [](std::vector<BYTE>& j, size_t) {
             for (size_t i = 16; i < kHeader; ++i) j[i] ^= 0x5A;
         },
         {"f", "e", "d", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char16_t* name : {u"\\Data\\dldsrecords.dat", u"\\Data\\dldsrecords.add", u"\\Data\\dldsrecords.add.damaged"})
            std::filesystem::remove(hostPath(name));
        saveJournalOfFour();
        std::vector<BYTE> journal = readBytes(u"\\Data\\dldsrecords.add");
        const size_t entry = (journal.size() - kHeader) / 4;
        c.damage(journal, entry);
        writeBytes(u"\\Data\\dldsrecords.add", journal);
        TakeDamagedFileNotes();

        EXPECT_EQ(loaded(), c.kept);
        EXPECT_EQ(TakeDamagedFileNotes().size(), 1u) << "the user is told once";
        EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.add.damaged"), journal) << "kept aside as it was";
        EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add"));
        EXPECT_EQ(loaded(), c.kept) << "the next start finds no damage";
        EXPECT_TRUE(TakeDamagedFileNotes().empty());

        // An append after the damage goes on from what was kept.
        CDownloadRecords reloaded;
        ASSERT_TRUE(reloaded.Load());
        reloaded.InsertAt(0, made(u"x", 9000));
        ASSERT_TRUE(reloaded.SaveChanges());
        std::vector<std::string> withX = c.kept;
        withX.insert(withX.begin(), "x");
        EXPECT_EQ(loaded(), withX);
    }
}

// A save made in the middle of a burst (for another file's sake) leaves the appended records to their delay or to
// a save that ends a burst after the records stopped: one that follows a burst-ending save with no record appended
// between them by either kind of save.
TEST_F(RecordsJournalTest, ASaveInTheMiddleOfABurstLeavesTheFlushToTheSaveThatEndsIt) {
    CDownloadRecords records;
    records.SetFlushDelay(std::chrono::hours(1));
    saveFileAndJournal(records);
    ASSERT_TRUE(records.HasUnflushedChanges());
    ASSERT_TRUE(records.SaveChanges(false));
    EXPECT_TRUE(records.HasUnflushedChanges()) << "a save in the middle of a burst flushed the records";
    records.SetFlushDelay(std::chrono::milliseconds(0));  // the oldest has waited it
    ASSERT_TRUE(records.SaveChanges(false));
    EXPECT_FALSE(records.HasUnflushedChanges()) << "records that waited their delay were not flushed";
    records.SetFlushDelay(std::chrono::hours(1));
    records.InsertAt(0, made(u"e", 5000));
    ASSERT_TRUE(records.SaveChanges(false));
    ASSERT_TRUE(records.HasUnflushedChanges());
    // The saves in the middle of a burst append what the burst-ending ones would: "e" came since the last of those.
    ASSERT_TRUE(records.SaveChanges(true));
    EXPECT_TRUE(records.HasUnflushedChanges()) << "a burst-ending save flushed records that were still coming";
    ASSERT_TRUE(records.SaveChanges(true));
    EXPECT_FALSE(records.HasUnflushedChanges()) << "the save after the records stopped left them unflushed";
    EXPECT_EQ(loaded(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
}

// Appended records are readable at once (a kill loses none); their flush to the disk waits for a save that adds
// nothing, or until the oldest has waited its delay, so that a burst of records pays one flush.
TEST_F(RecordsJournalTest, AppendedRecordsAreFlushedByASaveThatAddsNoneOrOnceTheOldestHasWaited) {
    CDownloadRecords records;
    records.SetFlushDelay(std::chrono::hours(1));
    saveFileAndJournal(records);
    EXPECT_TRUE(records.HasUnflushedChanges()) << "each record of a burst was flushed on its own";
    EXPECT_EQ(loaded(), (std::vector<std::string>{"d", "c", "b", "a"}));
    ASSERT_TRUE(records.SaveChanges());
    EXPECT_FALSE(records.HasUnflushedChanges()) << "a save that adds nothing left records unflushed";

    records.InsertAt(0, made(u"e", 5000));
    ASSERT_TRUE(records.SaveChanges());
    EXPECT_TRUE(records.HasUnflushedChanges());
    records.SetFlushDelay(std::chrono::milliseconds(0));  // "e" has waited it
    records.InsertAt(0, made(u"f", 6000));
    ASSERT_TRUE(records.SaveChanges());
    EXPECT_FALSE(records.HasUnflushedChanges()) << "a steady stream of records put the flush off";
    EXPECT_EQ(loaded(), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
}

TEST_F(RecordsJournalTest, JournalOfAFileSinceWrittenWholeIsNotReadAgain) {
    // A save that wrote the file whole and died before the journal went: the records are in the file once.
    CDownloadRecords records;
    saveFileAndJournal(records);
    const std::vector<BYTE> journal = readBytes(u"\\Data\\dldsrecords.add");
    ASSERT_TRUE(records.Save());
    EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add"));
    writeBytes(u"\\Data\\dldsrecords.add", journal);
    TakeDamagedFileNotes();
    EXPECT_EQ(loaded(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_TRUE(TakeDamagedFileNotes().empty()) << "a fold cut short taken for damage";
    EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add.damaged"));
}

// The records file damaged with a journal beside it: the damaged record is lost, and no other.
TEST_F(RecordsJournalTest, ADamagedRecordsFileLosesOnlyItsDamagedRecordAndTheJournalStillCounts) {
    saveJournalOfFour();
    std::vector<BYTE> file = readBytes(u"\\Data\\dldsrecords.dat");
    file.resize(file.size() - 5);  // inside "a", its oldest record
    writeBytes(u"\\Data\\dldsrecords.dat", file);
    TakeDamagedFileNotes();
    CDownloadRecords records;
    EXPECT_FALSE(records.Load());
    EXPECT_EQ(namesOf(records), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
    const std::vector<CString> told = TakeDamagedFileNotes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(utf8(told[0]), "dldsrecords.dat");
    EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat.damaged"), file);
    EXPECT_EQ(loaded(), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
    EXPECT_TRUE(TakeDamagedFileNotes().empty());
}

// A folder in the journal's place at the start holds nothing to read: it is set aside under the journal's name and
// told once, and the next records go into a journal again.
TEST_F(RecordsJournalTest, AFolderInTheJournalsPlaceIsSetAsideAndToldOnce) {
    {
        CDownloadRecords records;
        records.InsertAt(0, made(u"a", 1000));
        ASSERT_TRUE(records.SaveChanges());
    }
    std::filesystem::create_directories(hostPath(u"\\Data\\dldsrecords.add") / "inner");
    TakeDamagedFileNotes();
    CDownloadRecords records;
    ASSERT_TRUE(records.Load());
    EXPECT_EQ(namesOf(records), std::vector<std::string>{"a"});
    const std::vector<CString> told = TakeDamagedFileNotes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(utf8(told[0]), "dldsrecords.add");
    EXPECT_TRUE(std::filesystem::is_directory(hostPath(u"\\Data\\dldsrecords.add.damaged")));
    records.InsertAt(0, made(u"b", 2000));
    ASSERT_TRUE(records.SaveChanges());
    EXPECT_EQ(loaded(), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(TakeDamagedFileNotes().empty());
}

TEST_F(RecordsJournalTest, JournalThatCannotBeWrittenLeavesTheRecordsToTheWholeFile) {
    CDownloadRecords records;
    records.InsertAt(0, made(u"a", 1000));
    ASSERT_TRUE(records.SaveChanges());
    std::filesystem::create_directories(hostPath(u"\\Data\\dldsrecords.add"));
    records.InsertAt(0, made(u"b", 2000));
    EXPECT_TRUE(records.SaveChanges());
    std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.add"));
    EXPECT_EQ(loaded(), (std::vector<std::string>{"b", "a"}));
}

// Records added while the whole file cannot be written (a removal asks for it, and a folder holds its temporary
// file's name) go into the journal, at the first failing save and at the next: a kill finds every one of them.
TEST_F(RecordsJournalTest, RecordsAddedWhileTheWholeFileCannotBeWrittenReachTheNextStart) {
    for (const int failedBefore : {0, 1}) {
        SCOPED_TRACE(failedBefore ? "after a failed save" : "at the first failing save");
        std::filesystem::remove_all(hostPath(u"\\Data"));
        std::filesystem::create_directories(hostPath(u"\\Data"));
        CDownloadRecords records;
        saveFileAndJournal(records);
        std::filesystem::create_directories(hostPath(u"\\Data\\dldsrecords.dat.tmp"));
        records.RemoveAt(3);
        if (failedBefore) EXPECT_FALSE(records.SaveChanges());
        records.InsertAt(0, made(u"e", 5000));
        EXPECT_FALSE(records.SaveChanges());
        EXPECT_FALSE(records.HasUnflushedChanges()) << "the journal was left to the system's cache";
        // The removal is what could not be written.
        EXPECT_EQ(loaded(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    }
}

// The records file damaged, replaced or unreadable for a moment, its journal beside it: no record the journal holds
// is lost, the file that is not what the journal continues is kept as it was and named (never the intact journal),
// what was taken is written at once, and a read that fails once is no damage.
TEST_F(RecordsJournalTest, ARecordsFileNotTheOneItsJournalContinuesLosesNoJournalledRecord) {
    saveJournalOfFour();  // the file holds b and a, the journal c to f
    const std::vector<BYTE> file = readBytes(u"\\Data\\dldsrecords.dat");
    const std::vector<BYTE> journal = readBytes(u"\\Data\\dldsrecords.add");
    std::vector<BYTE> elsewhere;
    {
        CDownloadRecords other;
        other.InsertAt(0, made(u"elsewhere", 500));
        ASSERT_TRUE(other.Save(u"\\Data\\elsewhere.dat"));
        elsewhere = readBytes(u"\\Data\\elsewhere.dat");
        std::filesystem::remove(hostPath(u"\\Data\\elsewhere.dat"));
    }
    // A bit of the oldest record's last number: the file still reads, and is another file than the journal's.
    std::vector<BYTE> flipped = file;
    flipped.back() ^= 0x01;
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        unsigned failOpenOf = 0;  // 1: the file's first open fails once; 2: the journal's
        std::vector<std::string> listed;
        bool told;  // dldsrecords.dat named, and kept as it was
    };
    const std::vector<std::string> all{"f", "e", "d", "c", "b", "a"};
    const Case cases[] = {
        {"a bit flipped in a record", flipped, 0, all, true},
        {"another device's records file", elsewhere, 0, {"f", "e", "d", "c", "elsewhere"}, true},
        {"the file's first open fails once", file, 1, all, false},
        {"the journal's first open fails once", file, 2, all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\dldsrecords.dat", c.bytes);
        writeBytes(u"\\Data\\dldsrecords.add", journal);
        std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.dat.damaged"));
        std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.add.damaged"));
        TakeDamagedFileNotes();
        if (c.failOpenOf)
            plat::failFileCallForTesting(hostPath(c.failOpenOf == 1 ? u"\\Data\\dldsrecords.dat"
                                                                     : u"\\Data\\dldsrecords.add"),
                                         plat::kFileCallOpen, 0, ERROR_READ_FAULT);
        CDownloadRecords records;
        records.Load();
        plat::stopFileFaultsForTesting();
        EXPECT_EQ(namesOf(records), c.listed);
        std::vector<std::string> told;
        for (const CString& name : TakeDamagedFileNotes()) told.push_back(utf8(name));
        EXPECT_EQ(told, c.told ? std::vector<std::string>{"dldsrecords.dat"} : std::vector<std::string>{});
        if (c.told) EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat.damaged"), c.bytes);
        // Both kept: nothing tells which of the two is not the other's.
        if (c.told) EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.add.damaged"), journal);
        else EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add.damaged"));
        EXPECT_EQ(loaded(), c.listed);
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
    }
}

// The records file or its journal deleted, replaced or cut while the program runs: the next save writes the file
// whole, so that no record is left to a journal that continues a file no longer there.
TEST_F(RecordsJournalTest, ARecordsFileOrJournalChangedWhileRunningIsWrittenWholeAtTheNextSave) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the records file deleted", [] { std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.dat")); }},
        {"the journal deleted", [] { std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.add")); }},
        {"the records file replaced by another one",
         [] {
             CDownloadRecords other;
             other.InsertAt(0, made(u"other", 500));
             ASSERT_TRUE(other.Save(u"\\Data\\other.dat"));
             std::filesystem::rename(hostPath(u"\\Data\\other.dat"), hostPath(u"\\Data\\dldsrecords.dat"));
         }},
        {"the journal cut inside its last entry",
         [] {
             const std::filesystem::path journal = hostPath(u"\\Data\\dldsrecords.add");
             std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(hostPath(u"\\Data"));
        std::filesystem::create_directories(hostPath(u"\\Data"));
        CDownloadRecords records;
        saveFileAndJournal(records);
        c.change();
        records.InsertAt(0, made(u"e", 5000));
        ASSERT_TRUE(records.SaveChanges());
        TakeDamagedFileNotes();
        EXPECT_EQ(loaded(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
        EXPECT_TRUE(TakeDamagedFileNotes().empty()) << "the start found damage";
    }
}

TEST_F(DownloadRecordsTest, HeadersAndDamage) {
    const std::vector<BYTE> one = Bytes().text(u"f").text(u"p").text(u"a").text(u"c").u64(1).u64(2).u64(3).u64(4).get();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL result;
        int count;
    };
    const std::vector<Case> cases = {
        {"header in other case", Bytes().header(u"vexo DOWNLOADS records", 96, 2).u32(1).raw(one.data(), one.size()).get(),
         TRUE, 1},
        {"version 1", Bytes().header(u"VEXO Downloads Records", 96, 1).u32(1).raw(one.data(), one.size()).get(), FALSE,
         0},
        {"other name", Bytes().header(u"VEXO Download Records", 96, 2).u32(0).get(), FALSE, 0},
        {"short header", std::vector<BYTE>(50, 0), FALSE, 0},
        {"no count", Bytes().header(u"VEXO Downloads Records", 96, 2).get(), FALSE, 0},
        {"negative count", Bytes().header(u"VEXO Downloads Records", 96, 2).u32(0xFFFFFFFFu).get(), TRUE, 0},
        {"cut in the second record",
         Bytes().header(u"VEXO Downloads Records", 96, 2).u32(2).raw(one.data(), one.size()).raw(one.data(), 30).get(),
         FALSE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(u"\\Data\\dldsrecords.dat", c.bytes);
        CDownloadRecords records;
        EXPECT_EQ(records.Load(), c.result);
        EXPECT_EQ(records.GetCount(), c.count);
    }
    EXPECT_TRUE(logHas("Records: \\Data\\dldsrecords.dat is damaged or cut short"));
    std::filesystem::remove(hostPath(u"\\Data\\dldsrecords.dat"));
    CDownloadRecords none;
    EXPECT_TRUE(none.Load());
}

TEST_F(DownloadRecordsTest, FileAboveOneMegabyteIsNotLoadedAndIsKeptAside) {
    Bytes big;
    big.header(u"VEXO Downloads Records", 96, 2).u32(1);
    std::vector<BYTE> filler(2 * 1024 * 1024, 0x41);
    big.raw(filler.data(), filler.size());
    writeBytes(u"\\Data\\dldsrecords.dat", big.get());

    CDownloadRecords records;
    EXPECT_TRUE(records.Load());
    EXPECT_EQ(records.GetCount(), 0);
    EXPECT_TRUE(logHas("is too large to load; it was kept as \\Data\\dldsrecords.dat.old"));
    EXPECT_EQ(std::filesystem::file_size(hostPath(u"\\Data\\dldsrecords.dat.old")), big.get().size());

    records.InsertAt(0, made(u"this run", 5));
    ASSERT_TRUE(records.Save());
    CDownloadRecords back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{"this run"}));
}

TEST_F(DownloadRecordsTest, FailedSaveKeepsTheOldFile) {
    CDownloadRecords records;
    records.InsertAt(0, made(u"a", 5));
    ASSERT_TRUE(records.Save());
    const std::vector<BYTE> before = readBytes(u"\\Data\\dldsrecords.dat");
    std::filesystem::create_directories(hostPath(u"\\Data\\dldsrecords.dat.tmp"));
    records.InsertAt(0, made(u"b", 6));
    EXPECT_FALSE(records.Save());
    EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat"), before);
    EXPECT_TRUE(logHas("Records: cannot create"));
}

}  // namespace

// A data folder without a records file: the first save with a record makes the file (once made, one look at it
// says it is as left), the records after it go to the journal, and every record reads back.
TEST_F(RecordsJournalTest, TheFirstRecordOfAFreshFolderMakesTheRecordsFile) {
    {
        CDownloadRecords records;
        ASSERT_TRUE(records.Load());
        ASSERT_TRUE(records.SaveChanges());
        EXPECT_FALSE(exists(u"\\Data\\dldsrecords.dat")) << "a save with no record made a file";
        records.InsertAt(0, made(u"a", 1000));
        ASSERT_TRUE(records.SaveChanges());
        EXPECT_TRUE(exists(u"\\Data\\dldsrecords.dat"));
        EXPECT_FALSE(exists(u"\\Data\\dldsrecords.add"));
        EXPECT_EQ(loaded(), (std::vector<std::string>{"a"}));
        const std::vector<BYTE> file = readBytes(u"\\Data\\dldsrecords.dat");
        records.InsertAt(0, made(u"b", 2000));
        ASSERT_TRUE(records.SaveChanges());
        EXPECT_EQ(readBytes(u"\\Data\\dldsrecords.dat"), file) << "a later record wrote the file whole";
        EXPECT_TRUE(exists(u"\\Data\\dldsrecords.add"));
        EXPECT_EQ(loaded(), (std::vector<std::string>{"b", "a"}));
    }
    // A folder whose journal holds records but which has no file yet, as a run before left it: the next record
    // makes the file with all of them.
    ASSERT_TRUE(DeleteFile(u"\\Data\\dldsrecords.dat"));
    {
        CDownloadRecords records;
        ASSERT_TRUE(records.Load());
        records.InsertAt(0, made(u"c", 3000));
        ASSERT_TRUE(records.SaveChanges());
        EXPECT_TRUE(exists(u"\\Data\\dldsrecords.dat"));
        EXPECT_EQ(loaded(), (std::vector<std::string>{"c", "b"}));
    }
}
