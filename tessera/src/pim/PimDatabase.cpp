// The volume, the appointment and task databases with their record lists, the property readers and the
// object-model session.
#include "tessera/PimDatabase.h"

#include "plat/FileTimeMath.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Time.h"

#include <cstdio>

using namespace tessera;

namespace {

// Used for the record-id orders alone; the orders on other properties pass no flags, as values
// such as a subject may repeat.
constexpr WORD kSortKeyFlags = CEDB_SORT_UNIQUE | CEDB_SORT_NONNULL;  // 0x1200

void debugOut(const char* text) { std::fprintf(stderr, "%s\n", text); }

SORTORDERSPECEX sortOn(CEPROPID prop, WORD keyFlags) {
    SORTORDERSPECEX sort{};
    sort.wVersion = SORTORDERSPECEX_VERSION;
    sort.wNumProps = 1;
    sort.wKeyFlags = keyFlags;
    sort.rgPropID[0] = prop;
    return sort;
}

// Positions the database on the record and reads one property; the reader gets the value when the record has it.
template <class Use>
BOOL readProperty(HANDLE database, CEOID id, CEPROPID prop, Use&& use) {
    // The seek moves the database's current record, and the read below takes its property from
    // that position, so the two calls belong together on one handle.
    if (!CeSeekDatabaseEx(database, CEDB_SEEK_CEOID, id, 1, nullptr)) return FALSE;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 1;
    CEPROPID wanted = prop;
    // Starting from a null buffer, CEDB_ALLOWREALLOC lets the call allocate one on the local heap,
    // which is why LocalFree releases it on success and failure alike.
    BOOL ok = CeReadRecordPropsEx(database, CEDB_ALLOWREALLOC, &count, &wanted, &buffer, &size, nullptr) != 0;
    if (ok) {
        auto& value = *reinterpret_cast<CEPROPVAL*>(buffer);
        // The read can succeed although the record lacks the property; the entry is then flagged
        // as not found. This turns that case into a failure with ERROR_NOT_FOUND.
        ok = count == 1 && !(value.wFlags & CEDB_PROPNOTFOUND);
        // The value may point into the buffer, as strings do, so the callback must copy what it
        // wants to keep before the buffer is freed. On failure it is not called, which leaves the
        // caller's output variable untouched.
        if (ok) use(value.val);
        else SetLastError(ERROR_NOT_FOUND);
    }
    LocalFree(buffer);
    return ok;
}

}  // namespace

// A second call fails with ERROR_ALREADY_EXISTS and leaves the existing mount in place. A failed
// mount keeps the flag at 0, so it can be tried again.
BOOL CPimVolume::Mount() {
    if (m_mounted) {
        debugOut("Volume already mounted!");
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (CeMountDBVolEx(&m_guid, kPimVolumeName, nullptr, OPEN_EXISTING)) m_mounted = 1;
    return m_mounted;
}

BOOL CPimVolume::Unmount() {
    if (!m_mounted) return FALSE;
    // Cleared before the call, so the object counts as unmounted even if CeUnmountDBVol fails.
    m_mounted = 0;
    return CeUnmountDBVol(&m_guid);
}

CPimDatabase::~CPimDatabase() {
    // The derived destructors close: they still know how to reach their records.
}

// Opens by name, optionally sorted and with change notifications to a window. An open database is
// refused and not replaced, so Close must come first.
BOOL CPimDatabase::OpenNamed(CPimVolume& volume, LPCWSTR name, const SORTORDERSPECEX* sort, HWND notifyWindow) {
    if (m_handle) {
        debugOut("Database already opened!");
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    SORTORDERSPECEX order = sort ? *sort : SORTORDERSPECEX{};
    CEGUID guid = volume.Guid();
    // A zero id makes the call look the database up by name and store the id it found here.
    m_oid = 0;
    m_notify.reset();
    if (notifyWindow) {
        // The request is held in a member so that it lives as long as the handle. It carries this
        // object's address as its parameter, so the object must stay at that address while the
        // database is open.
        m_notify = std::make_unique<CENOTIFYREQUEST>(CENOTIFYREQUEST{
            sizeof(CENOTIFYREQUEST), notifyWindow, CEDB_EXNOTIFICATION, nullptr, reinterpret_cast<DWORD_PTR>(this)});
    }
    HANDLE handle = CeOpenDatabaseInSession(nullptr, &guid, &m_oid, name, sort ? &order : nullptr, 0, m_notify.get());
    // The API reports failure with INVALID_HANDLE_VALUE, whereas this class marks a closed
    // database with null; the result is translated so that the checks on m_handle hold.
    if (handle == INVALID_HANDLE_VALUE) {
        m_handle = nullptr;
        m_notify.reset();
        return FALSE;
    }
    // Must be set before the loop, because SetRecordHandle copies the current Handle() into each
    // record.
    m_handle = handle;
    // A list built before a reopen reads through the new handle.
    for (auto& record : m_records) SetRecordHandle(*record);
    return TRUE;
}

// The record list survives a close, but its records keep the old handle and cannot be read until
// OpenNamed succeeds again. The notification request is freed only after the handle that uses it
// is closed.
BOOL CPimDatabase::Close() {
    if (!m_handle) return FALSE;
    BOOL closed = CloseHandle(m_handle);
    m_handle = nullptr;
    m_notify.reset();
    return closed;
}

// Destroys the records, so pointers and references from GetRecord, Record or AddRecord become
// invalid. Since clear() keeps the capacity, shrink_to_fit asks for that memory back as well.
void CPimDatabase::ClearRecords() {
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_records.clear();
    m_records.shrink_to_fit();
}

// The index is checked against m_ids but used on m_records; Append and ClearRecords change both
// together to keep them parallel. The pointer is borrowed from the list, and on failure the output
// is left unchanged.
BOOL CPimDatabase::GetRecord(DWORD index, CPimObject*& record) const {
    if (index >= m_ids.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    record = m_records[index].get();
    return TRUE;
}

void CPimDatabase::Append(CEOID id, std::unique_ptr<CPimObject> record) {
    m_ids.push_back(id);
    m_records.push_back(std::move(record));
}

CAppointmentsDatabase::~CAppointmentsDatabase() {
    Close();
    ClearRecords();
}

// Selector 0 opens without a sort order. Selector 4, for example, sorts by start time with no
// flags, and selector 3 by record id with kSortKeyFlags.
BOOL CAppointmentsDatabase::Open(CPimVolume& volume, int sortSelector, HWND notifyWindow) {
    if (sortSelector == 0) return OpenNamed(volume, plat::pim::kAppointmentsDatabase, nullptr, notifyWindow);
    CEPROPID prop = 0;
    WORD flags = 0;
    switch (sortSelector) {
    case 3:
        prop = kPropRecordId, flags = kSortKeyFlags;
        break;
    case 4:
        prop = kPropAppointmentStart;
        break;
    case 5:
        prop = kPropAppointmentDuration;
        break;
    case 6:
        prop = kPropAppointmentRecurring;
        break;
    case 7:
        prop = kPropSubject;
        break;
    }
    SORTORDERSPECEX sort = sortOn(prop, flags);
    return OpenNamed(volume, plat::pim::kAppointmentsDatabase, &sort, notifyWindow);
}

CAppointmentRecord& CAppointmentsDatabase::AddRecord(CEOID id) {
    auto record = std::make_unique<CAppointmentRecord>(Handle(), id);
    // Taken before the unique_ptr is moved away. The record itself stays at its heap address, even
    // when the vector grows, so the reference holds until ClearRecords.
    CAppointmentRecord& added = *record;
    Append(id, std::move(record));
    return added;
}

// Returns null for an index out of range. The downcast relies on this list holding only records
// made by AddRecord.
CAppointmentRecord* CAppointmentsDatabase::Record(DWORD index) const {
    CPimObject* record = nullptr;
    return GetRecord(index, record) ? static_cast<CAppointmentRecord*>(record) : nullptr;
}

void CAppointmentsDatabase::SetRecordHandle(CPimObject& record) {
    static_cast<CAppointmentRecord&>(record).m_database = Handle();
}

CTasksDatabase::~CTasksDatabase() {
    Close();
    ClearRecords();
}

// The selector numbers differ from those for appointments: record id is 1 here and 3 there,
// subject is 2 here and 7 there.
BOOL CTasksDatabase::Open(CPimVolume& volume, int sortSelector, HWND notifyWindow) {
    if (sortSelector == 0) return OpenNamed(volume, plat::pim::kTasksDatabase, nullptr, notifyWindow);
    CEPROPID prop = 0;
    WORD flags = 0;
    if (sortSelector == 1) prop = kPropRecordId, flags = kSortKeyFlags;
    else if (sortSelector == 2) prop = kPropSubject;
    SORTORDERSPECEX sort = sortOn(prop, flags);
    return OpenNamed(volume, plat::pim::kTasksDatabase, &sort, notifyWindow);
}

CTaskRecord& CTasksDatabase::AddRecord(CEOID id) {
    auto record = std::make_unique<CTaskRecord>(Handle(), id);
    CTaskRecord& added = *record;
    Append(id, std::move(record));
    return added;
}

CTaskRecord* CTasksDatabase::Record(DWORD index) const {
    CPimObject* record = nullptr;
    return GetRecord(index, record) ? static_cast<CTaskRecord*>(record) : nullptr;
}

void CTasksDatabase::SetRecordHandle(CPimObject& record) { static_cast<CTaskRecord&>(record).m_database = Handle(); }

// Reads no property; it only moves the database to the record and reports whether the id was
// found.
BOOL ReadAppointmentRecord(const CAppointmentRecord& record) {
    return CeSeekDatabaseEx(record.m_database, CEDB_SEEK_CEOID, record.m_id, 1, nullptr) != 0;
}

BOOL ReadTaskRecord(const CTaskRecord& record) {
    return CeSeekDatabaseEx(record.m_database, CEDB_SEEK_CEOID, record.m_id, 1, nullptr) != 0;
}

BOOL ReadAppointmentAllDay(const CAppointmentRecord& r, DWORD& allDay) {
    return readProperty(r.m_database, r.m_id, kPropAppointmentAllDay, [&](const CEVALUNION& v) { allDay = v.boolVal ? 1 : 0; });
}

BOOL ReadAppointmentRecurring(const CAppointmentRecord& r, DWORD& recurring) {
    return readProperty(r.m_database, r.m_id, kPropAppointmentRecurring,
                        [&](const CEVALUNION& v) { recurring = v.boolVal ? 1 : 0; });
}

BOOL ReadAppointmentDuration(const CAppointmentRecord& r, DWORD& minutes) {
    return readProperty(r.m_database, r.m_id, kPropAppointmentDuration, [&](const CEVALUNION& v) { minutes = v.ulVal; });
}

// The stored start is UTC and is returned as local time: 08:00 stored reads as 10:00 in a zone two
// hours ahead. Day arithmetic on the result therefore follows local midnights.
BOOL ReadAppointmentStart(const CAppointmentRecord& r, uint64_t& localStart) {
    return readProperty(r.m_database, r.m_id, kPropAppointmentStart, [&](const CEVALUNION& v) {
        FILETIME local{};
        FileTimeToLocalFileTime(&v.filetime, &local);
        localStart = plat::toU64(local);
    });
}

// The text is copied out because the record buffer is freed on return. The caller owns the BSTR
// and must release it with SysFreeString.
BOOL ReadAppointmentSubject(const CAppointmentRecord& r, BSTR& subject) {
    return readProperty(r.m_database, r.m_id, kPropSubject, [&](const CEVALUNION& v) { subject = SysAllocString(v.lpwstr); });
}

// Returns the id stored as a property of the record, which is read separately from m_id, the id
// used for the seek.
BOOL ReadAppointmentOid(const CAppointmentRecord& r, CEOID& oid) {
    return readProperty(r.m_database, r.m_id, kPropRecordId, [&](const CEVALUNION& v) { oid = v.ulVal; });
}

BOOL ReadTaskOid(const CTaskRecord& r, CEOID& oid) {
    return readProperty(r.m_database, r.m_id, kPropRecordId, [&](const CEVALUNION& v) { oid = v.ulVal; });
}

// Completion is derived from the date: kNoDate gives 0, any other date 1. A record without the
// property makes the call fail and does not count as uncompleted.
BOOL ReadTaskCompleted(const CTaskRecord& r, DWORD& completed) {
    return readProperty(r.m_database, r.m_id, kPropTaskDateCompleted,
                        [&](const CEVALUNION& v) { completed = plat::toU64(v.filetime) == kNoDate ? 0 : 1; });
}

// Unlike an appointment's start, the date is passed on without time zone conversion, and a stored
// kNoDate comes through as is.
BOOL ReadTaskDueDate(const CTaskRecord& r, uint64_t& due) {
    return readProperty(r.m_database, r.m_id, kPropTaskDueDate, [&](const CEVALUNION& v) { due = plat::toU64(v.filetime); });
}

BOOL ReadTaskStartDate(const CTaskRecord& r, uint64_t& start) {
    return readProperty(r.m_database, r.m_id, kPropTaskStartDate, [&](const CEVALUNION& v) { start = plat::toU64(v.filetime); });
}

BOOL ReadTaskSubject(const CTaskRecord& r, BSTR& subject) {
    return readProperty(r.m_database, r.m_id, kPropSubject, [&](const CEVALUNION& v) { subject = SysAllocString(v.lpwstr); });
}

// After an explicit Logoff the pointer is null, so nothing is logged off twice.
CPoomSession::~CPoomSession() {
    if (m_application) Logoff();
}

// COM has to be running before the application object can be created. S_FALSE, for a thread
// already initialised, also counts as success and needs its own CoUninitialize, hence the flag.
// The final result is kept in m_status for Logon.
HRESULT CPoomSession::Init() {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result)) {
        m_comInitialised = true;
        result = CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                  reinterpret_cast<void**>(&m_application));
        // Guards against a success code that comes with a null pointer.
        if (SUCCEEDED(result) && !m_application) result = E_FAIL;
    }
    m_status = result;
    return result;
}

// Needs a prior successful Init. On success m_status holds the creation result, so an S_FALSE from
// CoInitializeEx does not block the logon.
BOOL CPoomSession::Logon(HWND window) {
    if (m_status != S_OK || !m_application) return FALSE;
    return SUCCEEDED(m_application->Logon(window));
}

// The order matters: log off through the application, release it, and only then uninitialise COM.
// The members are reset, so a repeated call does nothing and returns E_FAIL.
HRESULT CPoomSession::Logoff() {
    HRESULT result = m_application ? m_application->Logoff() : E_FAIL;
    if (m_application) m_application->Release();
    m_application = nullptr;
    if (m_comInitialised) CoUninitialize();
    m_comInitialised = false;
    return result;
}

// The caller owns the returned reference and must release it before Logoff. Null stands for both a
// missing application and a failed lookup.
IPOutlookItem* CPoomSession::GetItemFromOid(CEOID oid) const {
    IPOutlookItem* item = nullptr;
    if (!m_application || FAILED(m_application->GetItemFromOid(oid, &item))) return nullptr;
    return item;
}
