// The Today item's databases: mounting and opening, every reader over a real volume, full object ids, wrong-state
// calls, reopening, and the object-model session.
#include "PimTestSupport.h"

#include "plat/LastError.h"
#include "tessera/PimDatabase.h"

using namespace pimtest;
using tessera::kNoDate;

namespace {

// Takes over the string: it is copied and then freed, so the caller must not use it again. Null
// gives an empty text.
std::u16string take(BSTR text) {
    std::u16string copy = text ? text : u"";
    SysFreeString(text);
    return copy;
}

TEST(TodayPimDatabase, EveryReaderReadsItsProperty) {
    PimRoot pim;
    const uint64_t start = localTime(2027, 2, 3, 10, 15);
    // This id and the task's below use the upper 16 bits, and the task's also has the top bit set,
    // so an id cut short on the way would fail the comparisons.
    CEOID appointment = pim.addAppointment(u"Review", start, 45, {{kApptAllDay, int64_t(1)}}, 0x12345678);
    CEOID task = pim.addTask(u"Report", localTime(2027, 2, 5), localTime(2027, 2, 4), localTime(2027, 2, 1), 0x9ABCDEF0);
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    CAppointmentsDatabase appointments;
    CTasksDatabase tasks;
    ASSERT_TRUE(appointments.Open(volume, 3, nullptr));
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    // The list receives only the id; the readers fetch the values from the store when they are
    // called.
    appointments.AddRecord(appointment);
    tasks.AddRecord(task);
    const CAppointmentRecord& a = *appointments.Record(0);
    const CTaskRecord& t = *tasks.Record(0);

    DWORD value = 0;
    uint64_t time = 0;
    BSTR text = nullptr;
    CEOID oid = 0;
    EXPECT_TRUE(ReadAppointmentAllDay(a, value) && value == 1);
    // The test passes no recurring value, and the reader still has to succeed with 0.
    EXPECT_TRUE(ReadAppointmentRecurring(a, value) && value == 0);
    EXPECT_TRUE(ReadAppointmentDuration(a, value) && value == 45);
    EXPECT_TRUE(ReadAppointmentStart(a, time) && time == start);
    EXPECT_TRUE(ReadAppointmentSubject(a, text));
    EXPECT_EQ(take(text), u"Review");
    EXPECT_TRUE(ReadAppointmentOid(a, oid) && oid == 0x12345678u);
    EXPECT_TRUE(ReadTaskOid(t, oid) && oid == 0x9ABCDEF0u);
    EXPECT_TRUE(ReadTaskCompleted(t, value) && value == 1);
    EXPECT_TRUE(ReadTaskDueDate(t, time) && time == localTime(2027, 2, 5));
    EXPECT_TRUE(ReadTaskStartDate(t, time) && time == localTime(2027, 2, 1));
    EXPECT_TRUE(ReadTaskSubject(t, text));
    EXPECT_EQ(take(text), u"Report");

    // A record deleted behind the list's back reads as a failure and leaves the output alone.
    pim.store().deleteRecord(task);
    time = 42;
    EXPECT_FALSE(ReadTaskDueDate(t, time));
    EXPECT_EQ(time, 42u);
}

TEST(TodayPimDatabase, TheNoDateValueMeansNotCompleted) {
    PimRoot pim;
    CEOID open = pim.addTask(u"open", kNoDate, kNoDate);
    // One below the special value counts as a real date, so this task is completed; only kNoDate
    // itself means that it is not.
    CEOID done = pim.addTask(u"done", kNoDate, kNoDate - 1);
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    CTasksDatabase tasks;
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    tasks.AddRecord(open);
    tasks.AddRecord(done);
    // Neither of the two answers, so a reader that succeeds without writing would be noticed.
    DWORD completed = 7;
    EXPECT_TRUE(ReadTaskCompleted(*tasks.Record(0), completed));
    EXPECT_EQ(completed, 0u);
    EXPECT_TRUE(ReadTaskCompleted(*tasks.Record(1), completed));
    EXPECT_EQ(completed, 1u);
}

TEST(TodayPimDatabase, SecondMountOrOpenAndBadIndexesAnswerErrors) {
    PimRoot pim;
    pim.addTask(u"t", kNoDate);
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    // Kept to show that the refused second mount leaves the first volume in place.
    const CEGUID guid = volume.Guid();
    // Cleared so that the code read below must come from the second Mount.
    SetLastError(0);
    EXPECT_FALSE(volume.Mount());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(volume.IsMounted());
    EXPECT_EQ(volume.Guid().Data1, guid.Data1);

    CTasksDatabase tasks;
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    HANDLE first = tasks.Handle();
    // Refused even with another second argument, and the first handle stays in use.
    EXPECT_FALSE(tasks.Open(volume, 2, nullptr));
    EXPECT_EQ(tasks.Handle(), first);

    // The id is not taken from the store; only the index matters here, and one entry makes 0 valid
    // and 1 the first bad index.
    tasks.AddRecord(5);
    CPimObject* record = nullptr;
    EXPECT_TRUE(tasks.GetRecord(0, record));
    EXPECT_FALSE(tasks.GetRecord(1, record));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // As a signed number this index is -1 and would pass a plain "less than the count" check.
    EXPECT_FALSE(tasks.GetRecord(0xFFFFFFFF, record));
    // Record reports a bad index with null, where GetRecord answers FALSE and sets the last error.
    EXPECT_EQ(tasks.Record(3), nullptr);
}

TEST(TodayPimDatabase, WithoutAVolumeNothingOpens) {
    // A bare device root in place of PimRoot, so there is no volume to mount.
    testsupport::TempDeviceRoot root;
    CPimVolume volume;
    EXPECT_FALSE(volume.Mount());
    CTasksDatabase tasks;
    EXPECT_FALSE(tasks.Open(volume, 1, nullptr));
    EXPECT_FALSE(tasks.IsOpen());
}

TEST(TodayPimDatabase, ReopeningWritesTheNewHandleIntoEveryRecord) {
    PimRoot pim;
    CEOID task = pim.addTask(u"t", localTime(2027, 1, 1));
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    CTasksDatabase tasks;
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    tasks.AddRecord(task);
    // Closing keeps the records in the list, so after the second Open index 0 is still the same
    // task.
    tasks.Close();
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    // Each record carries its own copy of the database handle. Without this update the record
    // would still hold the closed one.
    EXPECT_EQ(tasks.Record(0)->m_database, tasks.Handle());
    uint64_t due = 0;
    EXPECT_TRUE(ReadTaskDueDate(*tasks.Record(0), due));
}

TEST(TodayPimDatabase, SessionItemsFollowTheFullObjectId) {
    PimRoot pim;
    // Both ids end in 0x0009 and differ only in the upper half, so a session that looked at the
    // low 16 bits could return "low" and delete it.
    CEOID low = pim.addTask(u"low", kNoDate, kNoDate, kNoDate, 0x00010009);
    CEOID high = pim.addTask(u"high", kNoDate, kNoDate, kNoDate, 0x00020009);
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    CTasksDatabase tasks;
    ASSERT_TRUE(tasks.Open(volume, 1, nullptr));
    tasks.AddRecord(high);
    CEOID oid = 0;
    // The id goes through the reader on purpose, so the whole way from list to session must keep
    // all 32 bits.
    ASSERT_TRUE(ReadTaskOid(*tasks.Record(0), oid));

    CPoomSession session;
    ASSERT_EQ(session.Init(), S_OK);
    ASSERT_TRUE(session.Logon(nullptr));
    IPOutlookItem* item = session.GetItemFromOid(oid);
    ASSERT_TRUE(item);
    BSTR subject = nullptr;
    item->get_Subject(&subject);
    EXPECT_EQ(take(subject), u"high");
    EXPECT_EQ(item->Delete(), S_OK);
    // The item is reference counted and is given back before the session it came from logs off.
    item->Release();
    session.Logoff();

    plat::pim::Record record;
    // Checked in the store itself: only the record with the full id may be gone.
    EXPECT_EQ(pim.store().readRecord(low, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(pim.store().readRecord(high, record), static_cast<DWORD>(ERROR_NOT_FOUND));
}

}  // namespace
