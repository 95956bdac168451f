// CDownloadHandle: the only form in which the manager, the pages and the dialogs hold a download. It is
// reference counted, owns exactly one download (vxD) and forwards the rest of the program's questions and
// commands to it and its engine.
#pragma once

#include "DownloadJob.h"
#include "RefCounted.h"

#include "plat/AfxArchive.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

#include <vector>

class vxD;

// Job state flag: the local file's space is being reserved.
constexpr DWORD kJobReservingSpace = 0x200;
// Option flags (dwFlags).
constexpr DWORD kOptionExecuteOnComplete = 0x10;
constexpr DWORD kOptionExecuteWithoutConfirm = 0x20;
constexpr DWORD kOptionDescriptionFile = 0x80;
// In the older raw form, the byte after a download's record that is not interpreted.
constexpr DWORD kRawRecordTrailBytes = 1;

// The total size as the user is told it: unknown (all ones) also while it is 0 with no section made yet, before
// anything was learnt from a server.
inline ULONGLONG KnownTotalSize(ULONGLONG total, int sectionCount) {
    return total == 0 && sectionCount == 0 ? ~0ULL : total;
}

class CDownloadHandle : public CRefCounted {
public:
    // No download yet; CRefPtr::CreateDownloadHandle makes handles.
    CDownloadHandle() = default;
    // Deletes the owned download, which stops it and waits for its threads. On one of the download's own
    // threads that wait would never end, so there the deletion is handed to a thread of its own.
    ~CDownloadHandle() override;

    // Deletes the download owned so far (if any) and takes ownership of download.
    void Attach(IDownloadJob* download);
    IDownloadJob* GetJob() const { return m_pDownload; }
    // The owned download as the job class (or a test's stand-in), or null.
    template <class T = vxD>
    T* GetDownload() const {
        return static_cast<T*>(m_pDownload);
    }

    // The saved record. Loading makes a new download without owner and attaches it first.
    void Serialize(CArchive& ar);
    // The older raw form, in a block of *length bytes where one byte that is not interpreted follows the
    // record: TRUE when the record was whole, with *length set to the bytes used up to and with that byte.
    BOOL LoadFromBuffer(const BYTE* block, DWORD* length);

    // Forwarders. Those marked "without a download" are safe on a handle that owns none; the others are only
    // called on handles that own one.
    int Start();
    void Stop();                  // without a download: nothing
    int Restart();
    int Reset();
    int RequestSection();         // without a download: non-zero
    void RemoveSection();         // without a download: nothing
    int ChangeFolder(LPCTSTR folder);
    int DeleteLocalFile();
    bool IsComplete();
    bool IsRunning();
    bool IsWaitingToRetry();      // without a download: false
    DWORD GetRetryWaitLeft();     // without a download: 0
    bool HasLocalFile();          // without a download: true
    int IsReservingSpace();
    int GetReserveProgress();     // without a download: -1
    int IsExecuteOnComplete();
    int IsExecuteWithoutConfirm();
    int IsDescriptionFileOn();
    void GetLocalPath(CString& path);
    // With withLogin the address carries the user name and password: never log, list or copy that form.
    void GetUrl(CString& url, BOOL withLogin);
    void SetSpeedLimit(LONG bytesPerSecond);  // -1: none. Without a download: nothing
    LONG GetSpeedLimit();
    void SetProgressReports(BOOL on);
    int GetResumeSupport();       // without a download: 0
    int GetSectionCount();
    bool HasRunningSection();
    int CountRunningSections();
    int GetRunningThreadCount();
    ULONGLONG GetTotalSize();
    ULONGLONG GetKnownTotalSize();  // KnownTotalSize of this download's total
    ULONGLONG GetServerSize();
    ULONGLONG GetDownloadedBytes();
    ULONGLONG GetRemainingBytes();
    DWORD GetSpeed();
    int GetLastFailure();         // without a download: 0
    void GetSectionInfo(int index, SectionRange& range);  // without a download: range untouched

    // The sections merged into segments: a section that starts where the previous segment's current offset
    // stands (or one byte after it) extends that segment. Empty when memory runs out on the way.
    void GetSectionRanges(std::vector<SectionRange>& ranges);

private:
    IDownloadEngine* engine() const { return m_pDownload->GetEngineView(); }
    // Makes a download without owner and attaches it; false when no factory is registered.
    bool attachNewDownload();

    IDownloadJob* m_pDownload = nullptr;  // owned; a handle is used under its owner's locks
};
