// The object model: making the application, logging on, items by their full object ids, completion and delete.
#include "PimTestSupport.h"

using namespace pimtest;
using namespace plat::pim;

namespace {

// Drives the COM object model against a volume on disk and checks what it leaves there. A Session
// joins COM, makes the application and hands out items; its destructor logs off, releases the
// application and only then leaves COM. Tests that need a device root make it before the Session,
// so the Session is destroyed first. After Save or Delete the results are read through PimRoot's
// own store, not through the object model that wrote them.
struct Session {
    IPOutlookApp* app = nullptr;
    Session() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                   reinterpret_cast<void**>(&app)),
                  S_OK);
    }
    ~Session() {
        if (app) {
            app->Logoff();
            app->Release();
        }
        CoUninitialize();
    }
    IPOutlookItem* item(CEOID oid) {
        IPOutlookItem* found = nullptr;
        // A failure code of any kind becomes null. A non-null item carries a reference that the
        // caller must Release before the Session ends.
        return app->GetItemFromOid(oid, &found) == S_OK ? found : nullptr;
    }
};

std::u16string subjectOf(IPOutlookItem* item) {
    BSTR subject = nullptr;
    EXPECT_EQ(item->get_Subject(&subject), S_OK);
    // A null BSTR counts as empty text. The copy is made before SysFreeString gives the BSTR back.
    std::u16string text = subject ? subject : u"";
    SysFreeString(subject);
    return text;
}

TEST(PimOutlook, OnlyTheApplicationClassIsMade) {
    IUnknown* object = nullptr;
    CLSID other = CLSID_Application;
    // Flipping the lowest bit of Data1 gives a class id that differs from the application's in one
    // bit.
    other.Data1 ^= 1;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST(PimOutlook, ItemsBeforeLogonOrWithoutAVolumeFail) {
    testsupport::TempDeviceRoot root;
    Session session;
    EXPECT_EQ(session.item(1), nullptr);
    // The fresh device root holds no pim.vol, so Logon fails; the lookup after it shows that a
    // failed logon opens nothing.
    EXPECT_EQ(session.app->Logon(nullptr), E_FAIL);
    EXPECT_EQ(session.item(1), nullptr);
}

TEST(PimOutlook, DeleteAndMarkActOnTheRecordWithTheFullId) {
    PimRoot pim;
    // The three ids share the low half 0x0005 and differ only above it, so a lookup that dropped
    // the upper 16 bits would reach the wrong record.
    CEOID appointment = pim.addAppointment(u"appointment", localTime(2027, 5, 1, 10), 60, {}, 0x00020005);
    CEOID keptTask = pim.addTask(u"kept", kNoDate, kNoDate, kNoDate, 0x00010005);
    CEOID markedTask = pim.addTask(u"marked", kNoDate, kNoDate, kNoDate, 0x80010005);
    Session session;
    ASSERT_EQ(session.app->Logon(nullptr), S_OK);

    IPOutlookItem* marked = session.item(markedTask);
    ASSERT_TRUE(marked);
    EXPECT_EQ(subjectOf(marked), u"marked");
    VARIANT_BOOL complete = VARIANT_TRUE;
    ASSERT_EQ(marked->get_Complete(&complete), S_OK);
    EXPECT_EQ(complete, VARIANT_FALSE);
    ASSERT_EQ(marked->put_Complete(VARIANT_TRUE), S_OK);
    ASSERT_EQ(marked->Save(), S_OK);
    marked->Release();

    IPOutlookItem* deleted = session.item(appointment);
    ASSERT_TRUE(deleted);
    // Completion belongs to tasks; on an appointment the getter answers E_NOTIMPL.
    EXPECT_EQ(deleted->get_Complete(&complete), E_NOTIMPL);
    ASSERT_EQ(deleted->Delete(), S_OK);
    deleted->Release();

    Record record;
    EXPECT_EQ(pim.store().readRecord(appointment, record), static_cast<DWORD>(ERROR_NOT_FOUND));
    ASSERT_EQ(pim.store().readRecord(markedTask, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(static_cast<uint64_t>(std::get<int64_t>(record.props.at(kTaskCompleted))), kNoDate);
    ASSERT_EQ(pim.store().readRecord(keptTask, record), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(static_cast<uint64_t>(std::get<int64_t>(record.props.at(kTaskCompleted))), kNoDate);
    // The low half alone is no record's id, so it must find nothing.
    EXPECT_EQ(session.item(0x00000005), nullptr);
}

TEST(PimOutlook, UndoingCompletionWritesTheNoDateValue) {
    PimRoot pim;
    CEOID task = pim.addTask(u"done", kNoDate, localTime(2026, 1, 2));
    Session session;
    ASSERT_EQ(session.app->Logon(nullptr), S_OK);
    IPOutlookItem* item = session.item(task);
    ASSERT_TRUE(item);
    // The task starts out completed on 2026-01-02, so the kNoDate read below can only come from
    // this call and the Save.
    item->put_Complete(VARIANT_FALSE);
    item->Save();
    item->Release();
    Record record;
    pim.store().readRecord(task, record);
    EXPECT_EQ(static_cast<uint64_t>(std::get<int64_t>(record.props.at(kTaskCompleted))), kNoDate);
}

}  // namespace
