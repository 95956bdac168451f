// The database calls: mounting, opening with sort orders, seeking, typed reads, streams, wrong-state calls and
// change notifications delivered to a window.
#include "PimTestSupport.h"

#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/PimRecurrence.h"

#include <filesystem>
#include <fstream>

using namespace pimtest;
using namespace plat::pim;

namespace {

// Runs the CE database calls against a volume in a temporary device root and checks results, error
// codes and posted notifications. PimRoot supplies the volume and its records, Mounted mounts it
// for the length of a test, and openTasks opens the task database with an optional sort order and
// notification request. Mounted is declared after PimRoot, so the volume is unmounted before its
// root goes away. Tests that need outside changes open a second PimStore on the same file and
// write through it while the handles stay open.
struct Mounted {
    CEGUID guid{};
    Mounted() { EXPECT_TRUE(CeMountDBVolEx(&guid, u"\\pim.vol", nullptr, OPEN_EXISTING)); }
    ~Mounted() { CeUnmountDBVol(&guid); }
};

HANDLE openTasks(CEGUID& guid, CEPROPID sortProp, CENOTIFYREQUEST* notify = nullptr) {
    SORTORDERSPECEX sort{};
    sort.wVersion = 2;
    sort.wNumProps = 1;
    sort.wKeyFlags = CEDB_SORT_UNIQUE | CEDB_SORT_NONNULL;
    sort.rgPropID[0] = sortProp;
    CEOID oid = 0;
    // A sortProp of 0 opens without a sort order, and the prepared structure is then not passed.
    return CeOpenDatabaseInSession(nullptr, &guid, &oid, u"Tasks Database", sortProp ? &sort : nullptr, 0, notify);
}

TEST(PimDatabase, MountingAVolumeThatDoesNotExistFails) {
    testsupport::TempDeviceRoot root;
    CEGUID guid{};
    // Cleared first, so an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(CeMountDBVolEx(&guid, u"\\pim.vol", nullptr, OPEN_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The failed mount gave no usable volume, so opening a database through its guid must fail
    // too.
    CEOID oid = 0;
    EXPECT_EQ(CeOpenDatabaseInSession(nullptr, &guid, &oid, u"Tasks Database", nullptr, 0, nullptr), INVALID_HANDLE_VALUE);
}

// An empty file is what a copy over the volume leaves for a moment: it holds no volume yet, and mounting it must not
// write one into it, which the copy's own bytes would then land on.
TEST(PimDatabase, MountingAnEmptyFileFailsAndLeavesItEmpty) {
    testsupport::TempDeviceRoot root;
    const auto file = root.device() / "pim.vol";
    // The temporary stream creates the file and closes it within this statement, leaving 0 bytes.
    std::ofstream{file};
    CEGUID guid{};
    SetLastError(0);
    EXPECT_FALSE(CeMountDBVolEx(&guid, u"\\pim.vol", nullptr, OPEN_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    // A journal beside the file would show that SQLite had begun to write a volume.
    EXPECT_FALSE(std::filesystem::exists(root.device() / "pim.vol-wal"));
}

TEST(PimDatabase, WalksRecordsByIndexInSortOrderAndReadsTypedProperties) {
    PimRoot pim;
    // The task due later is added first, so the expected order can only come from the due date and
    // not from the ids.
    CEOID later = pim.addTask(u"later", localTime(2027, 3, 2));
    CEOID sooner = pim.addTask(u"sooner", localTime(2027, 1, 5), localTime(2027, 1, 4));
    Mounted volume;
    HANDLE db = openTasks(volume.guid, kTaskDue);
    ASSERT_NE(db, INVALID_HANDLE_VALUE);

    std::vector<CEOID> walked;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    // The index grows until the seek goes past the last record and returns 0, which ends the loop.
    for (DWORD i = 0; CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, i, 1, nullptr); ++i) {
        CEPROPID ids[] = {kSubject, kTaskDue, kTaskCompleted, kRecordIdProp, kApptStart};
        WORD count = 5;
        // The same buffer is passed on each round and may be reallocated by the call, so it is
        // freed once, after the loop.
        CEOID oid = CeReadRecordPropsEx(db, CEDB_ALLOWREALLOC, &count, ids, &buffer, &size, nullptr);
        ASSERT_NE(oid, 0u);
        auto values = reinterpret_cast<CEPROPVAL*>(buffer);
        ASSERT_EQ(count, 5);
        walked.push_back(oid);
        EXPECT_EQ(values[3].val.ulVal, oid);
        // A task has no appointment start. The missing property is flagged in its own slot, and
        // the other four still arrive.
        EXPECT_EQ(values[4].wFlags, CEDB_PROPNOTFOUND);
        if (oid == sooner) {
            EXPECT_EQ(std::u16string(values[0].val.lpwstr), u"sooner");
            EXPECT_EQ(plat::toU64(values[1].val.filetime), localTime(2027, 1, 5));
            EXPECT_EQ(plat::toU64(values[2].val.filetime), localTime(2027, 1, 4));
        }
    }
    LocalFree(buffer);
    EXPECT_EQ(walked, (std::vector<CEOID>{sooner, later}));
    EXPECT_TRUE(CloseHandle(db));
}

// A walk keeps its order between steps, yet every seek sees what another connection changed since the last one:
// a record added, one whose sort value moved, one deleted; in both directions, from the start and step by step.
TEST(PimDatabase, SeeksFollowChangesMadeBetweenThem) {
    PimRoot pim;
    const CEOID b = pim.addTask(u"b", localTime(2027, 1, 2));
    const CEOID c = pim.addTask(u"c", localTime(2027, 1, 3));
    Mounted volume;
    SORTORDERSPECEX descending{};
    descending.wVersion = 2;
    descending.wNumProps = 1;
    descending.rgPropID[0] = kTaskDue;
    descending.rgdwFlags[0] = CEDB_SORT_DESCENDING;
    CEOID oid = 0;
    HANDLE down = CeOpenDatabaseInSession(nullptr, &volume.guid, &oid, u"Tasks Database", &descending, 0, nullptr);
    HANDLE up = openTasks(volume.guid, kTaskDue);
    ASSERT_NE(up, INVALID_HANDLE_VALUE);
    ASSERT_NE(down, INVALID_HANDLE_VALUE);
    // Collects ids until a seek returns 0. Stepping moves one record on from the current one;
    // otherwise each record is sought from the start, with the number seen so far as its index.
    auto walk = [](HANDLE db, bool stepping) {
        std::vector<CEOID> seen;
        for (CEOID at = CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, 0, 1, nullptr); at != 0;
             at = stepping ? CeSeekDatabaseEx(db, CEDB_SEEK_CURRENT, 1, 1, nullptr)
                           : CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, DWORD(seen.size()), 1, nullptr))
            seen.push_back(at);
        return seen;
    };
    EXPECT_EQ(walk(up, true), (std::vector<CEOID>{b, c}));
    EXPECT_EQ(walk(down, false), (std::vector<CEOID>{c, b}));

    DWORD error = 0;
    auto other = PimStore::open(pim.file(), false, error);
    ASSERT_TRUE(other);
    CEOID a = 0;
    // Due on 1 January, before both others, so it must come first going up and last going down
    // although it was added last.
    ASSERT_EQ(other->addRecord(pim.tasks(), {{kTaskDue, int64_t(localTime(2027, 1, 1))}}, a), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(walk(up, true), (std::vector<CEOID>{a, b, c}));
    EXPECT_EQ(walk(down, false), (std::vector<CEOID>{c, b, a}));

    // Moving b from 2 to 9 January and deleting c leaves a before b. Each handle now walks the
    // other way than before, so both kinds of seek are tried in both directions.
    ASSERT_EQ(other->writeProps(b, {{kTaskDue, int64_t(localTime(2027, 1, 9))}}), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(other->deleteRecord(c), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(walk(up, false), (std::vector<CEOID>{a, b}));
    EXPECT_EQ(walk(down, true), (std::vector<CEOID>{b, a}));

    // A step after the walk's record was deleted still lands on the record that follows it now.
    ASSERT_EQ(CeSeekDatabaseEx(up, CEDB_SEEK_BEGINNING, 0, 1, nullptr), a);
    ASSERT_EQ(other->deleteRecord(a), DWORD(ERROR_SUCCESS));
    // An offset of 0 asks for the current record. That was a, now deleted, so the seek gives b,
    // which took its place.
    EXPECT_EQ(CeSeekDatabaseEx(up, CEDB_SEEK_CURRENT, 0, 1, nullptr), b);
    CloseHandle(up);
    CloseHandle(down);
}

TEST(PimDatabase, WrongStateAndBadArgumentsGiveErrorsNotCrashes) {
    PimRoot pim;
    CEOID task = pim.addTask(u"only", kNoDate);
    Mounted volume;
    HANDLE db = openTasks(volume.guid, 0);
    ASSERT_NE(db, INVALID_HANDLE_VALUE);
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 0;

    // Reading before any seek.
    SetLastError(0);
    // No record is current yet, and this has its own error, distinct from the one for a record
    // that has since vanished.
    EXPECT_EQ(CeReadRecordPropsEx(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    // Seeking past the end, to an id of another database, and with an unknown seek type.
    EXPECT_EQ(CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, 1, 1, nullptr), 0u);
    // The database holds one task, so index 1 is already past the end.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // The id exists in the volume but belongs to the appointments, so a seek through the task
    // handle must not find it.
    CEOID appointment = pim.addAppointment(u"a", localTime(2027, 1, 1, 9), 30);
    EXPECT_EQ(CeSeekDatabaseEx(db, CEDB_SEEK_CEOID, appointment, 1, nullptr), 0u);
    EXPECT_EQ(CeSeekDatabaseEx(db, 0x4000, 0, 1, nullptr), 0u);
    // A record deleted after the seek.
    ASSERT_EQ(CeSeekDatabaseEx(db, CEDB_SEEK_CEOID, task, 1, nullptr), task);
    // Deleted through the store and not through the handle, which still has the task as its
    // current record.
    pim.store().deleteRecord(task);
    EXPECT_EQ(CeReadRecordPropsEx(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    // A stream handle is not a database, a closed handle is nothing.
    EXPECT_TRUE(CloseHandle(db));
    EXPECT_EQ(CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, 0, 1, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A sort order of the wrong version and an unmounted guid.
    SORTORDERSPECEX sort{};
    // openTasks passes version 2, which is accepted; the rest of this structure is zero.
    sort.wVersion = 1;
    CEOID oid = 0;
    EXPECT_EQ(CeOpenDatabaseInSession(nullptr, &volume.guid, &oid, u"Tasks Database", &sort, 0, nullptr), INVALID_HANDLE_VALUE);
    CEGUID stray{7, 0, 0, 0};
    EXPECT_EQ(CeOpenDatabaseInSession(nullptr, &stray, &oid, u"Tasks Database", nullptr, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CeOpenDatabaseInSession(nullptr, &volume.guid, &oid, u"No Such Database", nullptr, 0, nullptr), INVALID_HANDLE_VALUE);
    // The address was never posted as a notification. CeFreeNotification looks it up in its table
    // without reading through it, so a pointer to something else is refused.
    EXPECT_FALSE(CeFreeNotification(nullptr, reinterpret_cast<CENOTIFICATION*>(&sort)));
}

TEST(PimDatabase, AReadIntoASmallBufferWithoutReallocationSaysHowMuchItNeeds) {
    PimRoot pim;
    pim.addTask(u"a subject long enough to need room", kNoDate);
    Mounted volume;
    HANDLE db = openTasks(volume.guid, 0);
    ASSERT_TRUE(CeSeekDatabaseEx(db, CEDB_SEEK_BEGINNING, 0, 1, nullptr));
    // Too small for even one CEPROPVAL, so the read cannot succeed whatever the subject's length.
    BYTE small[8];
    LPBYTE buffer = small;
    DWORD size = sizeof small;
    WORD count = 1;
    CEPROPID id = kSubject;
    EXPECT_EQ(CeReadRecordPropsEx(db, 0, &count, &id, &buffer, &size, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The size now reports what is needed, the value structure plus its text, while the caller's
    // buffer pointer stays as it was.
    EXPECT_GT(size, sizeof(CEPROPVAL));
    EXPECT_EQ(buffer, small);
    CloseHandle(db);
}

TEST(PimDatabase, StreamsReadTheWholePropertyAndSeekWithinIt) {
    PimRoot pim;
    RecurrencePattern weekly;
    weekly.kind = RecurrenceKind::Weekly;
    weekly.dayMask = 0x22;
    weekly.seriesStart = localTime(2027, 1, 4, 9);
    auto blob = writeRecurrencePattern(weekly);
    CEOID oid = pim.addAppointment(u"standup", weekly.seriesStart, 15,
                                   {{kRecurrencePatternProp, blob}, {kApptRecurring, int64_t(1)}});
    Mounted volume;
    CEOID dbOid = 0;
    HANDLE db = CeOpenDatabaseInSession(nullptr, &volume.guid, &dbOid, u"Appointments Database", nullptr, 0, nullptr);
    ASSERT_EQ(CeSeekDatabaseEx(db, CEDB_SEEK_CEOID, oid, 1, nullptr), oid);
    // The record has a subject, but a text property cannot be opened as a stream.
    EXPECT_EQ(CeOpenStream(db, kSubject, GENERIC_READ), INVALID_HANDLE_VALUE);
    HANDLE stream = CeOpenStream(db, kRecurrencePatternProp, GENERIC_READ);
    ASSERT_NE(stream, INVALID_HANDLE_VALUE);
    DWORD length = 0;
    // Moving 0 bytes from the end returns the position there, which is the property's length.
    ASSERT_TRUE(CeStreamSeek(stream, 0, STREAM_SEEK_END, &length));
    EXPECT_EQ(length, blob.size());
    DWORD at = 0;
    // One byte before the start: the weekly pattern has 54 bytes, so this moves by -55 from the
    // end and must fail.
    EXPECT_FALSE(CeStreamSeek(stream, static_cast<DWORD>(-static_cast<int>(length) - 1), STREAM_SEEK_END, &at));
    ASSERT_TRUE(CeStreamSeek(stream, 0, STREAM_SEEK_SET, &at));
    // Ten bytes more than the property holds: the read must succeed and report 54 bytes, not the
    // 64 asked for.
    std::vector<BYTE> read(length + 10);
    DWORD got = 0;
    ASSERT_TRUE(CeStreamRead(stream, read.data(), static_cast<DWORD>(read.size()), &got));
    read.resize(got);
    EXPECT_EQ(read, blob);
    CloseHandle(stream);
    CloseHandle(db);
}

TEST(PimDatabase, ChangesByAnotherConnectionReachTheWindowOfEachDatabase) {
    PimRoot pim;
    Mounted volume;
    NotificationWindow window;
    int tasksTag = 0;
    // The address of a local serves as a tag that no other registration in this test shares, so a
    // notification can be traced to its request.
    CENOTIFYREQUEST request{sizeof(CENOTIFYREQUEST), window.hwnd(), CEDB_EXNOTIFICATION, nullptr,
                            reinterpret_cast<DWORD_PTR>(&tasksTag)};
    HANDLE db = openTasks(volume.guid, kRecordIdProp, &request);
    ASSERT_NE(db, INVALID_HANDLE_VALUE);

    DWORD error = 0;
    auto other = PimStore::open(pim.file(), false, error);
    ASSERT_TRUE(other);
    CEOID task = 0;
    // The id has its top bit set, which shows that such ids pass through the store, the change log
    // and the message without being altered.
    ASSERT_EQ(other->addRecord(pim.tasks(), {{kSubject, std::u16string(u"new")}}, task, 0xABCD0001), static_cast<DWORD>(ERROR_SUCCESS));
    CEOID ignoredAppointment = 0;
    // Falls between the two task changes. If it were delivered, it would take the second place,
    // where the deletion is expected.
    other->addRecord(pim.appointments(), {}, ignoredAppointment);
    other->deleteRecord(task);

    // The watcher posts from its own thread, so the messages arrive some time after the writes and
    // have to be waited for.
    ASSERT_TRUE(window.pumpUntil([&] { return window.received().size() >= 2; }));
    const auto& got = window.received();
    EXPECT_EQ(got[0].uType, static_cast<UINT>(DB_CEOID_CREATED));
    EXPECT_EQ(got[0].oid, 0xABCD0001u);
    EXPECT_EQ(got[0].dwParam, reinterpret_cast<DWORD_PTR>(&tasksTag));
    EXPECT_EQ(got[1].uType, static_cast<UINT>(DB_CEOID_RECORD_DELETED));
    EXPECT_EQ(got[1].oid, 0xABCD0001u);

    // Once the handle is closed nothing more arrives for it, while a handle still open hears the next change.
    CloseHandle(db);
    int laterTag = 0;
    request.dwParam = reinterpret_cast<DWORD_PTR>(&laterTag);
    HANDLE later = openTasks(volume.guid, 0, &request);
    // Counted after the first handle is closed, so whatever arrives from here on must carry the
    // later tag.
    size_t seen = window.received().size();
    other->addRecord(pim.tasks(), {}, task);
    ASSERT_TRUE(window.pumpUntil([&] { return window.received().size() > seen; }));
    for (size_t i = seen; i < window.received().size(); ++i)
        EXPECT_EQ(window.received()[i].dwParam, reinterpret_cast<DWORD_PTR>(&laterTag));
    CloseHandle(later);
}

}  // namespace
