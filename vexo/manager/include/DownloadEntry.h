// CDownloadEntry: the record that the download manager, the pages and the dialogs share for one download (its
// handle, its place in the queue, its group, comment, log, id, flags and added time), and the list filters that
// choose the downloads a page shows.
#pragma once

#include "CompactMutex.h"
#include "DownloadGroups.h"
#include "DownloadHandle.h"
#include "EventList.h"
#include "ManagedJob.h"
#include "RefCounted.h"
#include "RefPtr.h"
#include "ResultCodes.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CScheduler;
class CDownloadEntry;

// Told when a listed download's waiting flag is set, on the thread that set it.
class IWaitingListener {
public:
    virtual ~IWaitingListener() = default;
    virtual void OnWaitingSet(CDownloadEntry* download) = 0;
};

// The waiting flag of a download (1: it wants to run and the queue pass may start it). Whoever sets it, the list
// the download belongs to hears of it: its queue pass looks only at the downloads that wait or run.
class CWaitingFlag {
public:
    explicit CWaitingFlag(CDownloadEntry* owner) : m_owner(owner) {}
    DWORD load() const { return m_value.load(); }
    void store(DWORD value) {
        m_value.store(value);
        if (IWaitingListener* listener = value ? m_listener.load() : nullptr) listener->OnWaitingSet(m_owner);
    }
    CWaitingFlag& operator=(DWORD value) {
        store(value);
        return *this;
    }
    // Installed by the list while the download is in it.
    void SetListener(IWaitingListener* listener) { m_listener.store(listener); }

private:
    CDownloadEntry* m_owner;
    std::atomic<DWORD> m_value{0};
    std::atomic<IWaitingListener*> m_listener{nullptr};
};

// Flags of a download (CDownloadEntry::m_dwFlags).
constexpr DWORD kEntryDeleteFile = 0x2;          // delete the local file with the download, without a question
constexpr DWORD kEntryNoMirrorSearch = 0x4;      // no further mirror search
constexpr DWORD kEntryHtmlOnly = 0x8;            // only an HTML page is wanted
constexpr DWORD kEntryAskAfterFirstOpen = 0x10;  // ask the own callback (manager event 14) after the first connection
constexpr DWORD kEntryAutoRemove = 0x20;         // remove the download when it completes
constexpr DWORD kEntryNeverRecord = 0x40;        // never make a download record of it
constexpr DWORD kEntryNoExecute = 0x200;         // never run the file on completion
constexpr DWORD kEntryManualRequest = 0x400;     // set with kEntryAutoRemove by a manual download request
constexpr DWORD kEntryKeepSelection = 0x1000;    // with 0x2000: the main view keeps its selection
constexpr DWORD kEntryKeepSelection2 = 0x2000;
constexpr DWORD kEntryManualRequestMark = 0x80000;
constexpr DWORD kEntryForceEndThread = 0x100000;  // end the download through the hash-check thread in any case
constexpr DWORD kEntryRowMarked = 0x800000;       // marked in the downloads list pane
constexpr DWORD kEntryDigestNotChecked = 0x1000000;  // its metalink gave no digest that a check could use

// What the list on disk holds of a download (CDownloadEntry::m_dwDiskRecord).
constexpr DWORD kDiskRecordUnknown = 0;             // not listed, listed complete, or not known
constexpr DWORD kDiskRecordIncomplete = 1;          // listed not complete, without sections
constexpr DWORD kDiskRecordIncompleteSections = 2;  // listed not complete, with sections that claim the file's bytes
constexpr DWORD kDiskRecordWriting = 3;             // a save is writing the record; unknown until it is on disk

// A download follows at most this many metalink documents in a row: the next one ends it as a chain too long.
constexpr size_t kLongestMetalinkChain = 16;

// The manager's event receivers: the download manager's own callback and an entry's own callback. The subject is
// the download entry (or null) for every code but 19 to 21, where it is the download record (a DownloadRecord).
typedef int (*ManagerEventFunc)(void* subject, DWORD code, void* context);

class CDownloadEntry : public CRefCounted {
public:
    CDownloadEntry() : m_dwWaiting(this) {}
    // Frees the log (DestroyDownloadLog); the comment, group and handle references go with the members.
    ~CDownloadEntry() override;
    CDownloadEntry(const CDownloadEntry&) = delete;
    CDownloadEntry& operator=(const CDownloadEntry&) = delete;

    CDownloadHandle* GetHandle() const { return m_handle.As<CDownloadHandle>(); }
    // The handle's job; null without handle or job.
    IDownloadJob* GetJob() const;
    // The manager's view of the job (the job itself, or a view the entry keeps); null without job or view.
    IManagedJob* GetManagedJob() const;
    // A new reference to the group (empty without one). Job threads read it while the window thread may
    // change it, so both go through the entry's field lock.
    CRefPtr GetGroupRef() const;
    void SetGroup(CRefPtr group);
    // The group's id; 0 without a group.
    DWORD GetGroupId() const;

    // The comment, as a copy under the field lock.
    CString GetComment() const;
    void SetComment(LPCTSTR comment);
    void SetComment(CString&& comment);

    // Flag bits change with atomic operations: the job events, the manager and the pages change them at once.
    DWORD GetFlags() const { return m_dwFlags.load(); }
    void SetFlags(DWORD bits) { m_dwFlags.fetch_or(bits); }
    void ClearFlags(DWORD bits) { m_dwFlags.fetch_and(~bits); }
    bool HasFlag(DWORD bit) const { return (m_dwFlags.load() & bit) != 0; }

    // The own callback: set while no other thread raises events for the entry.
    void SetOwnCallback(ManagerEventFunc callback, void* context);

    // The addresses of the metalink documents that led to this download's current address, since its last file
    // was finished. A document that leads back into them would be fetched for ever.
    // Adds an address: INET_SUCCESS; INET_METALINK_LOOP when it was there already, INET_METALINK_TOO_LONG when
    // the chain is at its longest.
    InetResult EnterMetalinkChain(const CString& address);
    BOOL IsInMetalinkChain(const CString& address) const;
    void ClearMetalinkChain();
    ManagerEventFunc GetOwnCallback() const { return m_pfnOwnCallback.load(); }
    void* GetOwnCallbackContext() const { return m_pOwnCallbackContext.load(); }

    CRefPtr m_handle;                 // the download's CDownloadHandle; set before the entry is shared
    CWaitingFlag m_dwWaiting;         // 1: the download wants to run and the queue pass may start it
    CEventEntryList m_log;            // the download's log lines; its own lock
    std::atomic<DWORD> m_dwId{0};
    // Why the download failed (a MakeFailure number) until it is started again; 0 when it has not. Kept in the
    // list files' spare field, which older readers skip.
    std::atomic<DWORD> m_dwFailure{0};
    std::atomic<DWORD> m_dwFlags{0};
    DWORD m_dwReserved = 0;           // carried unchanged through the list files
    std::atomic<ULONGLONG> m_ftAdded{0};  // FILETIME (local time) at which the manager added the download
    // Set once the list holding the download's last byte is written; a start clears it. Not stored.
    std::atomic<bool> m_bCompletionWritten{false};
    // What the list on disk holds of the download (kDiskRecord...), for a start that would otherwise wait for a
    // write. Unknown from any change noted for the list until a save has written the download's record since; set
    // to the record's kind by the list's saver alone, once that write is on disk. Not stored.
    std::atomic<DWORD> m_dwDiskRecord{kDiskRecordUnknown};

private:
    // Guards m_pJobViewOf, m_jobView, m_strComment, m_group and m_metalinkChain: one lock for the few touches
    // these fields see, as every listed download carries it.
    mutable CCompactMutex m_fieldLock;
    mutable IDownloadJob* m_pJobViewOf = nullptr;
    mutable std::unique_ptr<IManagedJob> m_jobView;
    CString m_strComment;
    std::unique_ptr<std::vector<CString>> m_metalinkChain;  // null until a metalink leads the download on
    CRefPtr m_group;  // the CDownloadGroup
    std::atomic<ManagerEventFunc> m_pfnOwnCallback{nullptr};
    std::atomic<void*> m_pOwnCallbackContext{nullptr};
};

// The entry a reference holds; null for an empty one.
inline CDownloadEntry* EntryOf(const CRefPtr& download) { return download.As<CDownloadEntry>(); }

// A new entry with an empty handle and a new download whose owner is the entry (when a job factory is
// registered). The Add Download and Add URL dialogs, the manual download command and the deletion use it.
void CreateNewDownload(CRefPtr& download);

// Frees every line of the log under its lock and leaves it empty (cursor and count reset).
void ClearDownloadLog(CEventEntryList& log);
// The same at the end of an entry's life.
void DestroyDownloadLog(CEventEntryList& log);

// An item that holds a group reference (a groups-pane row).
struct GroupItem {
    CRefPtr m_group;
    // A new reference to the held group.
    CRefPtr GetGroup() const { return m_group; }
};

// The filters that choose the downloads a page shows.
class CDownloadFilter {
public:
    CDownloadFilter() = default;
    virtual ~CDownloadFilter() = default;
    CDownloadFilter(const CDownloadFilter&) = delete;
    CDownloadFilter& operator=(const CDownloadFilter&) = delete;

    virtual BOOL IsGroupFilter() { return FALSE; }
    // 1 when the download passes. The reference passed in is the filter's to release.
    virtual BOOL Match(CRefPtr download);
};

class CRunningFilter : public CDownloadFilter {
public:
    BOOL Match(CRefPtr download) override;
};

class CCompletedFilter : public CDownloadFilter {
public:
    BOOL Match(CRefPtr download) override;
};

// Neither running nor complete.
class CIdleFilter : public CDownloadFilter {
public:
    BOOL Match(CRefPtr download) override;
};

// An active start task of the main view's scheduler still covers the download.
class CScheduledFilter : public CDownloadFilter {
public:
    BOOL Match(CRefPtr download) override;
};

// The download's group id equals the filter's group's id. Without a group the filter passes nothing: the list
// pane makes such a filter for a group that no longer exists, and showing every download would mislead.
class CGroupFilter : public CDownloadFilter {
public:
    ~CGroupFilter() override = default;
    BOOL IsGroupFilter() override { return TRUE; }
    BOOL Match(CRefPtr download) override;
    // Holds the group instead of the previous one.
    void SetGroup(CRefPtr group);
    CDownloadGroup* GetGroup() const { return m_group.As<CDownloadGroup>(); }

private:
    CRefPtr m_group;  // set on the window thread before the filter is used
};

// The main view's scheduler, which CScheduledFilter asks; null until the view has started it.
extern std::atomic<CScheduler*> g_pMainScheduler;
