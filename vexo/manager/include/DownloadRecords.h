// Download records: what was downloaded, from where, to where and when, newest first, kept in
// "dldsrecords.dat" and, for the records added since that file was last written whole, its journal. Records older
// than a number of days are purged whenever the settings are applied.
#pragma once

#include "LockedList.h"
#include "RecordsJournal.h"
#include "SavedDataFile.h"

#include "DownloadHandle.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

struct DownloadRecord {
    CString fileName;   // the download's display file name
    CString address;    // without log-in
    ULONGLONG added = 0;      // FILETIME, local time
    ULONGLONG completed = 0;  // the record time when the download was complete, else 0
    ULONGLONG size = 0;       // all ones when not known
    CString localPath;
    ULONGLONG recorded = 0;  // FILETIME, local time; the purge measures age from it
    CString comment;
};

// What a record is made of; the download manager fills it from a download entry.
struct DownloadRecordSource {
    CString fileName;  // GetDownloadFileName
    CString address;   // without log-in
    CString localPath;
    CString comment;
    FILETIME added{};
    bool complete = false;
    ULONGLONG totalSize = ~0ULL;  // all ones: not known
    int sectionCount = 0;

    // Fills the download's part from its handle (which owns a download).
    static DownloadRecordSource FromHandle(CDownloadHandle& handle, const FILETIME& added, LPCTSTR comment,
                                           LPCTSTR displayName);
};

// Kinds of the change callback.
enum RecordChangeKind {
    RECORD_ADDED = 0,     // the new record
    RECORD_REMOVING = 1,  // the record about to be removed
    RECORD_CLEARED = 2,   // null
};
typedef void (*RecordChangeFunc)(int kind, const DownloadRecord* record, void* context);

inline constexpr LPCTSTR kRecordsFileName = u"dldsrecords.dat";
inline constexpr LPCTSTR kRecordsHeaderName = u"VEXO Downloads Records";
inline constexpr DWORD kRecordsHeaderBytes = 96;
inline constexpr WORD kRecordsVersion = 2;
// A larger file is not loaded; it is kept aside under the name with kRecordsSetAsideSuffix.
inline constexpr ULONGLONG kMaxRecordsFileBytes = 0x100000;
inline constexpr LPCTSTR kRecordsSetAsideSuffix = u".old";
constexpr DWORD kKeepAllRecords = 0xFFFFFFFFu;

// Each list operation takes the list's lock.
class CDownloadRecords {
public:
    CDownloadRecords() = default;
    virtual ~CDownloadRecords() = default;
    CDownloadRecords(const CDownloadRecords&) = delete;
    CDownloadRecords& operator=(const CDownloadRecords&) = delete;

    // Installed by the owner before the records are shared between threads.
    void SetCallback(RecordChangeFunc callback, void* context);

    // Copies "DRecords.bDRUse", "DRecords.dwDRKeep" and "DRecords.bDRComplete", then purges.
    void Reload();
    // Disabled: clears. Otherwise removes records from the oldest on while they are at least keep-days old.
    void Purge();
    void Clear();
    // Records the download unless records are off, or only complete downloads are recorded and it is not.
    void AddRecord(const DownloadRecordSource& source);

    int GetCount() { return m_records.GetCount(); }
    // Copies the record at index; FALSE when there is none.
    BOOL GetAt(int index, DownloadRecord& record);
    // Before the record at index, or at the end when index is past it.
    void InsertAt(int index, const DownloadRecord& record);
    // Announces the record, then removes it; nothing when there is none.
    void RemoveAt(int index);

    // The whole list through a temporary file (hidden); the old file stays when any step fails. The file's
    // journal goes once the file holds its records. Null: the data file path.
    BOOL Save(LPCTSTR path = nullptr);
    // The changes since the last save to the data file path: records added in front are appended to the journal;
    // any other change, a journal grown to kRecordsJournalFoldBytes or a file not yet loaded nor saved writes the
    // list whole (Save). Appended records reach the disk itself (a flush) once the oldest of them has waited
    // kJournalFlushDelayMs, or at a call that ends a burst (endsBurst: a save made for another file's sake in the
    // middle of one does not) when no record was appended since the last such call, by it or by any other.
    BOOL SaveChanges(bool endsBurst = true);
    // Records appended by SaveChanges that wait for their flush: a later SaveChanges flushes them.
    bool HasUnflushedChanges();
    // The records file or its journal went or changed under the program since it last read or wrote them: the next
    // SaveChanges writes the file whole.
    bool FilesWentOrChanged();
    // Tests choose how long appended records may wait for their flush.
    void SetFlushDelay(std::chrono::milliseconds delay);
    // Forces the appended records to the disk now, before an act that must follow them; FALSE when they could be
    // neither flushed nor written whole.
    BOOL Flush();
    // TRUE when the file is absent, too large (then set aside, nothing loaded) or read completely; FALSE
    // (logged) otherwise, keeping the records read before the damage: the damaged file is kept as
    // "dldsrecords.dat.damaged" and the list saved at once. The records of the file's journal come first. Appends
    // to the list.
    BOOL Load(LPCTSTR path = nullptr);

private:
    // The header and the records; FALSE (logged) at damage, bytes after the last record included.
    BOOL readFile(HANDLE file, LPCTSTR source);
    // The journal beside source, against the base set in m_journal.
    void readJournal(const CString& source, int first);
    BOOL appendAdded(size_t& appended);
    BOOL flushJournal();
    void announce(int kind, const DownloadRecord* record);
    // Any change other than records added in front: the next save writes the list whole.
    void noteRewrite();
    // Under m_fileLock: the records file the journal continues and the journal are as this list left them.
    void noteBaseFile();
    // A records file that could not be opened or read (not a missing one) is noted and held with its journal: FALSE.
    BOOL unreadable(const CString& source, DWORD error);
    // Whether the records file at target or its journal is held as unreadable: a save then writes neither.
    static bool heldUnread(const CString& target);
    bool filesAsLeft();

    RecordChangeFunc m_pfnCallback = nullptr;  // installed before use
    void* m_pCallbackContext = nullptr;
    // Copies of the settings, at the settings' defaults until Reload.
    std::atomic<DWORD> m_bOnlyCompleted{1};
    std::atomic<DWORD> m_dwKeepDays{15};
    std::atomic<DWORD> m_bEnabled{1};
    CLockedListOf<DownloadRecord> m_records;  // newest first
    // Under m_records' lock: records in front that no file holds yet, and the count of other changes against
    // the count the last whole save held.
    int m_nUnsavedFront = 0;
    ULONGLONG m_nRewrites = 0;
    ULONGLONG m_nRewritesSaved = ~0ULL;

    std::recursive_mutex m_fileLock;  // serialises the loads and saves; taken before m_records' lock
    CRecordsJournal m_journal;        // under m_fileLock
    CString m_strBasePath;            // under m_fileLock: the records file the journal continues
    // Under m_fileLock: a record was appended since the last save that ended a burst. Saves in the middle of one
    // append too, so a burst-ending save that appends nothing itself does not prove the records have stopped.
    bool m_bAppendedSinceBurstEnd = false;
    // Under m_fileLock: that file's facts when it was last read or written (none: no file there).
    std::optional<DataFileFacts> m_baseFacts;
};
