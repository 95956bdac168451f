// The volume file: full 32-bit record ids, sort orders, and the change log other processes follow.
#include "PimTestSupport.h"

#include <sys/stat.h>

#include <algorithm>

using namespace pimtest;
using namespace plat::pim;

namespace {

// Checks PimStore directly: how ids are given and compared, how records are ordered, what the
// change log holds, and how the volume's files are made and shared. Most of the tests go through
// PimRoot, which makes an empty volume with its two databases, and then compare return codes and
// properties read back. One test runs pimctl as a second process writing to the same volume while
// two connections here stay open.
TEST(PimStore, IdsThatDifferOnlyAboveBit15StayApart) {
    PimRoot pim;
    CEOID low = pim.addTask(u"low", kNoDate, kNoDate, kNoDate, 0x00010007);
    CEOID high = pim.addTask(u"high", kNoDate, kNoDate, kNoDate, 0xFFFF0007);
    ASSERT_EQ(low, 0x00010007u);
    ASSERT_EQ(high, 0xFFFF0007u);

    ASSERT_EQ(pim.store().deleteRecord(high), static_cast<DWORD>(ERROR_SUCCESS));
    Record kept;
    ASSERT_EQ(pim.store().readRecord(low, kept), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::get<std::u16string>(kept.props.at(kSubject)), u"low");
    // The store keeps the record's id among its properties too, as a 64-bit integer.
    EXPECT_EQ(std::get<int64_t>(kept.props.at(kRecordIdProp)), 0x00010007);
    EXPECT_EQ(pim.store().readRecord(high, kept), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST(PimStore, NewIdsFollowTheLargestAndATakenIdIsRefused) {
    PimRoot pim;
    pim.addTask(u"a", kNoDate, kNoDate, kNoDate, 0x7FFFFFF0);
    // With no id asked for, the store takes the largest one plus one: 0x7FFFFFF0 is followed by
    // 0x7FFFFFF1.
    EXPECT_EQ(pim.addTask(u"b", kNoDate), 0x7FFFFFF1u);
    CEOID ignored = 0;
    // An id asked for by the caller is never replaced by a free one; the add is refused instead.
    EXPECT_EQ(pim.store().addRecord(pim.tasks(), {}, ignored, 0x7FFFFFF0), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(PimStore, RecordsComeInTheOrderOfTheSortProperty) {
    PimRoot pim;
    CEOID c = pim.addTask(u"c", 300);
    CEOID a = pim.addTask(u"a", 100);
    CEOID b = pim.addTask(u"b", 200);
    // The records are added as c, a, b with due values 300, 100, 200. Sort property 0 keeps the
    // order of adding, while the due date and the subject both give a, b, c.
    struct Case {
        CEPROPID sort;
        std::vector<CEOID> order;
    } cases[] = {{0, {c, a, b}}, {kTaskDue, {a, b, c}}, {kSubject, {a, b, c}}};
    for (const Case& k : cases) {
        std::vector<CEOID> seen;
        CEOID oid = 0;
        // An index past the last record makes recordAt return an error, which ends the loop.
        for (uint64_t i = 0; pim.store().recordAt(pim.tasks(), k.sort, i, oid) == ERROR_SUCCESS; ++i) seen.push_back(oid);
        EXPECT_EQ(seen, k.order) << std::hex << k.sort;
    }
}

TEST(PimStore, EveryChangeIsLoggedWithItsDatabase) {
    PimRoot pim;
    int64_t before = 0;
    // The log position is taken after PimRoot has set up the volume, so only the three changes
    // below are counted.
    ASSERT_EQ(pim.store().lastChange(before), static_cast<DWORD>(ERROR_SUCCESS));
    CEOID task = pim.addTask(u"t", kNoDate);
    pim.store().writeProps(task, {{kSubject, std::u16string(u"renamed")}});
    pim.store().deleteRecord(task);
    std::vector<Change> changes;
    ASSERT_EQ(pim.store().changesSince(before, changes), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, ChangeKind::Created);
    EXPECT_EQ(changes[1].kind, ChangeKind::Changed);
    EXPECT_EQ(changes[2].kind, ChangeKind::Deleted);
    for (auto& c : changes) {
        EXPECT_EQ(c.record, task);
        // The Deleted entry must still name the database, although the record itself is gone by
        // then.
        EXPECT_EQ(c.database, pim.tasks());
    }
}

TEST(PimStore, AMissingVolumeIsNotMadeUnlessAsked) {
    testsupport::TempDeviceRoot root;
    DWORD error = 0;
    // The false argument forbids creating, so opening must fail and leave no empty file behind.
    EXPECT_FALSE(PimStore::open(root.device() / "pim.vol", false, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(root.device() / "pim.vol"));
}

// A process holds several connections to its volume (the database calls, the object model, the change watcher);
// opening one more must not let another process that writes and ends take the file from the first.
TEST(PimStore, ConnectionsOfOneProcessKeepReadingAfterAnotherProcessWritesAndEnds) {
    PimRoot pim;
    pim.addTask(u"Pay the rent", kNoDate);
    DWORD error = 0;
    auto second = PimStore::open(pim.file(), false, error);
    ASSERT_TRUE(second) << error;
    const struct {
        const char* subject;
        size_t tasksAfter;
    } writes[] = {{"Water the plants", 2}, {"Call the plumber", 3}};
    // PimRoot's task is the first, so the counts after each write are 2 and 3. runPimctl returns
    // only after the process has ended, so both connections read after the writer is gone.
    for (const auto& write : writes) {
        ASSERT_EQ(runPimctl({"add-task", write.subject}).exitCode, 0);
        for (PimStore* store : {&pim.store(), second.get()}) {
            std::vector<Record> tasks;
            EXPECT_EQ(store->listRecords(pim.tasks(), tasks), static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(tasks.size(), write.tasksAfter);
        }
    }
}

TEST(PimStore, ANewVolumeAndItsLogArePrivateToTheirOwner) {
    PimRoot pim;
    pim.addTask(u"Pay the rent", kNoDate);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pim.file().parent_path())) {
        const std::string name = entry.path().filename().string();
        // A prefix test: rfind with position 0 matches only at the start of the name, so other
        // entries of the device root are passed over.
        if (name.rfind("pim.vol", 0) != 0) continue;
        files.push_back(name);
        if (name == "pim.vol-changed") continue;  // only a signal, never written with data
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody
        // else access.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    // A directory lists its entries in no set order, so they are sorted before the comparison.
    std::sort(files.begin(), files.end());
    // SQLite keeps the -wal and -shm files beside the database in write-ahead mode; PimRoot's open
    // connection keeps them there during the check.
    EXPECT_EQ(files, (std::vector<std::string>{"pim.vol", "pim.vol-changed", "pim.vol-shm", "pim.vol-wal"}));
}

TEST(PimStore, TextsWithQuotesAndSqlAreKeptAsTheyAre) {
    PimRoot pim;
    // Pasted into an SQL statement, the quote would end the literal and the rest would run as a
    // command.
    const std::u16string subject = u"Lunch'); DROP TABLE records; --";
    CEOID task = pim.addTask(subject, kNoDate);
    Record record;
    ASSERT_EQ(pim.store().readRecord(task, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::get<std::u16string>(record.props.at(kSubject)), subject);
}

}  // namespace
