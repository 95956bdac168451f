// What the download handle needs of the download it owns and of that download's engine. The download job
// (vxD) implements IDownloadJob and its engine (CDownloadEngine) IDownloadEngine, each with the operations of
// the same names; the handle forwards to them and touches nothing else.
#pragma once

#include "plat/AfxArchive.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

// One section as the engine reports it: saved start, saved end, and saved current offset plus the bytes still
// in its worker's buffer.
struct SectionRange {
    ULONGLONG start = 0;
    ULONGLONG end = 0;
    ULONGLONG current = 0;
};

class IDownloadEngine {
public:
    virtual ~IDownloadEngine() = default;

    // The address, with the user name and password when withLogin is set (never log that form).
    virtual CString GetUrl(BOOL withLogin) = 0;
    virtual void SetSpeedLimit(LONG bytesPerSecond) = 0;  // -1: none
    virtual LONG GetSpeedLimit() = 0;
    virtual void SetProgressReports(BOOL on) = 0;
    virtual int GetResumeSupport() = 0;
    virtual int GetSectionCount() = 0;
    virtual bool HasRunningSection() = 0;
    virtual int CountRunningSections() = 0;
    virtual int GetRunningThreadCount() = 0;
    virtual ULONGLONG GetTotalSize() = 0;  // all ones: unknown
    virtual ULONGLONG GetServerSize() = 0;
    virtual ULONGLONG GetDownloadedBytes() = 0;
    virtual ULONGLONG GetRemainingBytes() = 0;  // all ones: unknown
    virtual DWORD GetSpeed() = 0;               // bytes per second
    // FALSE (range untouched) when there is no such section.
    virtual BOOL GetSectionInfo(int index, SectionRange& range) = 0;
    // The transfer result of the download's last failed try (an InetResult) while it has not recovered; 0 when
    // none.
    virtual int GetLastFailure() const { return 0; }
};

class IDownloadJob {
public:
    // Stops the job and waits for its threads.
    virtual ~IDownloadJob() = default;

    virtual int Start() = 0;  // 0 started, 1 not
    virtual void Stop() = 0;
    virtual int Restart() = 0;
    virtual int Reset() = 0;           // 0 done, 1 refused
    virtual int RequestSection() = 0;  // 0 requested
    virtual void RemoveSection() = 0;
    virtual int ChangeFolder(LPCTSTR folder) = 0;  // 1 moved
    virtual int DeleteLocalFile() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsRunning() = 0;
    // True while a running job only waits for its next try: it holds no connection and no slot of the queue.
    virtual bool IsWaitingToRetry() { return false; }
    // What is left of that wait, in milliseconds; 0 when not waiting.
    virtual DWORD GetRetryWaitLeft() { return 0; }
    virtual bool HasLocalFile() = 0;
    virtual int GetReserveProgress() = 0;  // 0 to 100
    // The job's state flags word (0x200: reserving space).
    virtual DWORD GetFlags() = 0;
    // dwFlags and strLocalPath of the download's options.
    virtual DWORD GetOptionFlags() = 0;
    virtual CString GetLocalPath() = 0;
    virtual IDownloadEngine* GetEngine() = 0;
    // The engine's answers to the handle's questions, for a job that builds its engine only when used: a question
    // then builds nothing.
    virtual IDownloadEngine* GetEngineView() { return GetEngine(); }
    // Why the job failed (a MakeFailure number), asked at its failure; 0 without a reason to give.
    virtual DWORD GetFailure() { return 0; }

    // The saved record: through the framework's archive, or the older raw form (read only) from *length bytes
    // at block. TRUE when the block held a whole record, with *length set to the bytes it used.
    virtual void Serialize(CArchive& ar) = 0;
    virtual BOOL LoadFromBuffer(const BYTE* block, DWORD* length) = 0;

    // True on the download's own threads (its job thread, its section workers and the callbacks they raise):
    // deleting the download there would wait for the calling thread itself.
    virtual bool IsOwnThread() = 0;
};

// Makes a new download without owner. The job's code registers it at start-up; tests register stand-ins.
using DownloadJobFactory = IDownloadJob* (*)();
void SetDownloadJobFactory(DownloadJobFactory factory);
DownloadJobFactory GetDownloadJobFactory();
