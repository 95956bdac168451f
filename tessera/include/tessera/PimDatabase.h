// The Today item's view of the device's appointment and task databases: the volume, the two databases with
// their record lists, the record property readers and the object-model session that deletes and marks items.
//
// Nothing here raises: a second mount or open, an index outside a list and a failed read answer FALSE (or 0) with
// the last error set. Record ids and object-model ids are the full 32-bit values.
#pragma once

#include "plat/PimDatabase.h"
#include "plat/PimOutlook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessera {

inline constexpr CEPROPID kPropAppointmentStart = 0x10420040;
inline constexpr CEPROPID kPropAppointmentDuration = 0x10400013;
inline constexpr CEPROPID kPropAppointmentRecurring = 0x0022000B;
inline constexpr CEPROPID kPropAppointmentAllDay = 0x0044000B;
inline constexpr CEPROPID kPropSubject = 0x0020001F;
inline constexpr CEPROPID kPropRecurrencePattern = 0x203F0064;
inline constexpr CEPROPID kPropRecordId = 0x10000066;
inline constexpr CEPROPID kPropTaskStartDate = 0x00620040;
inline constexpr CEPROPID kPropTaskDueDate = 0x00630040;
inline constexpr CEPROPID kPropTaskDateCompleted = 0x00640040;

// 1 January 4501, 00:00: what the task database stores for a date that is not set.
inline constexpr uint64_t kNoDate = 0x0CB34557A3DD4000ULL;
inline constexpr uint64_t kMinute = 600000000ULL;
inline constexpr uint64_t kDay = 864000000000ULL;

}  // namespace tessera

class CPimObject {
public:
    virtual ~CPimObject() = default;
};

// The device's personal-information volume.
inline constexpr WCHAR kPimVolumeName[] = u"\\pim.vol";

class CPimVolume : public CPimObject {
public:
    // Mounts "\pim.vol" (it must exist). A second call while mounted answers FALSE (ERROR_ALREADY_EXISTS) and
    // keeps the mount.
    BOOL Mount();
    BOOL Unmount();
    BOOL IsMounted() const { return m_mounted != 0; }
    CEGUID& Guid() { return m_guid; }

private:
    CEGUID m_guid{};
    DWORD m_mounted = 0;
};

// What the lists' load read of an appointment in its one pass over the store, so that filing and the preview
// lines read the store no more.
struct AppointmentValues {
    uint64_t start = 0;  // local FILETIME
    DWORD minutes = 0;
    bool recurringKnown = false;  // a record without the flag is listed but never filed
    bool recurring = false;
    bool allDay = false;
    CEOID recordId = 0;  // 0 when the record has none
    std::u16string subject;
    std::vector<BYTE> pattern;  // the recurrence pattern stream of a recurring appointment
};

struct TaskValues {
    bool dueKnown = false;  // a task without a due date property is listed but never filed
    uint64_t due = 0;
    bool completed = false;
    bool completionKnown = false;
    CEOID recordId = 0;
    std::u16string subject;
};

class CAppointmentRecord : public CPimObject {
public:
    CAppointmentRecord(HANDLE database, CEOID id) : m_database(database), m_id(id) {}
    HANDLE m_database;
    CEOID m_id;
    uint64_t m_occurrenceStart = 0;  // local FILETIME; 0 while unset
    DWORD m_occurrence = 0;          // 1 once a refresh filed the record under an occurrence
    AppointmentValues m_values;      // as the last load read them
};

class CTaskRecord : public CPimObject {
public:
    CTaskRecord(HANDLE database, CEOID id) : m_database(database), m_id(id) {}
    HANDLE m_database;
    CEOID m_id;
    TaskValues m_values;  // as the last load read them
};

class CPimDatabase {
public:
    virtual ~CPimDatabase();
    virtual BOOL IsOpen() const { return m_handle != nullptr; }
    // Opens the database of the mounted volume with a sort selector of the table of each kind, sending change
    // notifications to the window when one is given. FALSE (ERROR_ALREADY_EXISTS) while open.
    virtual BOOL Open(CPimVolume& volume, int sortSelector, HWND notifyWindow) = 0;
    virtual BOOL Close();
    virtual int Type() const = 0;

    void ClearRecords();
    DWORD Count() const { return static_cast<DWORD>(m_ids.size()); }
    // FALSE (ERROR_INVALID_INDEX) outside the list.
    BOOL GetRecord(DWORD index, CPimObject*& record) const;
    HANDLE Handle() const { return m_handle; }

protected:
    BOOL OpenNamed(CPimVolume& volume, LPCWSTR name, const SORTORDERSPECEX* sort, HWND notifyWindow);
    void Append(CEOID id, std::unique_ptr<CPimObject> record);
    virtual void SetRecordHandle(CPimObject& record) = 0;

private:
    HANDLE m_handle = nullptr;
    CEOID m_oid = 0;
    std::unique_ptr<CENOTIFYREQUEST> m_notify;
    std::vector<CEOID> m_ids;                          // entry i belongs to m_records[i]
    std::vector<std::unique_ptr<CPimObject>> m_records;
};

class CAppointmentsDatabase : public CPimDatabase {
public:
    ~CAppointmentsDatabase() override;
    BOOL Open(CPimVolume& volume, int sortSelector, HWND notifyWindow) override;
    int Type() const override { return 1; }
    CAppointmentRecord& AddRecord(CEOID id);
    CAppointmentRecord* Record(DWORD index) const;

protected:
    void SetRecordHandle(CPimObject& record) override;
};

class CTasksDatabase : public CPimDatabase {
public:
    ~CTasksDatabase() override;
    BOOL Open(CPimVolume& volume, int sortSelector, HWND notifyWindow) override;
    int Type() const override { return 2; }
    CTaskRecord& AddRecord(CEOID id);
    CTaskRecord* Record(DWORD index) const;

protected:
    void SetRecordHandle(CPimObject& record) override;
};

// Record readers: each positions the database on the record and reads; 1 on success, 0 with the output untouched.
BOOL ReadAppointmentRecord(const CAppointmentRecord& record);
BOOL ReadTaskRecord(const CTaskRecord& record);
BOOL ReadAppointmentAllDay(const CAppointmentRecord& record, DWORD& allDay);
BOOL ReadAppointmentRecurring(const CAppointmentRecord& record, DWORD& recurring);
BOOL ReadAppointmentDuration(const CAppointmentRecord& record, DWORD& minutes);
BOOL ReadAppointmentStart(const CAppointmentRecord& record, uint64_t& localStart);
BOOL ReadAppointmentSubject(const CAppointmentRecord& record, BSTR& subject);
BOOL ReadAppointmentOid(const CAppointmentRecord& record, CEOID& oid);
BOOL ReadTaskOid(const CTaskRecord& record, CEOID& oid);
BOOL ReadTaskCompleted(const CTaskRecord& record, DWORD& completed);
BOOL ReadTaskDueDate(const CTaskRecord& record, uint64_t& due);
BOOL ReadTaskStartDate(const CTaskRecord& record, uint64_t& start);
BOOL ReadTaskSubject(const CTaskRecord& record, BSTR& subject);

// One short object-model session: Init, Logon, the action, Logoff.
class CPoomSession : public CPimObject {
public:
    ~CPoomSession() override;
    HRESULT Init();
    BOOL Logon(HWND window);
    HRESULT Logoff();
    IPOutlookApp* Application() const { return m_application; }
    // The item with that object id, or null. The caller releases it.
    IPOutlookItem* GetItemFromOid(CEOID oid) const;

private:
    HRESULT m_status = E_FAIL;
    IPOutlookApp* m_application = nullptr;
    bool m_comInitialised = false;
};
