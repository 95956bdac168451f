// Stand-ins for what the catalogue asks of downloads and of the download manager: a download job whose state a
// test sets, an entry that holds its handle, and a manager that records every call the scheduler makes.
#pragma once

#include "Scheduler.h"

#include "DownloadHandle.h"
#include "DownloadJob.h"
#include "RefPtr.h"

#include "plat/Sync.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace catalogue_test {

class StandInJob : public IDownloadJob, public IDownloadEngine {
public:
    // IDownloadJob
    int Start() override { return 0; }
    void Stop() override {}
    int Restart() override { return 0; }
    int Reset() override {
        ++resets;
        complete = false;
        return 0;
    }
    int RequestSection() override { return 0; }
    void RemoveSection() override {}
    int ChangeFolder(LPCTSTR) override { return 1; }
    int DeleteLocalFile() override { return 1; }
    bool IsComplete() override { return complete; }
    bool IsRunning() override { return running; }
    bool HasLocalFile() override { return true; }
    int GetReserveProgress() override { return 0; }
    DWORD GetFlags() override { return 0; }
    DWORD GetOptionFlags() override { return 0; }
    CString GetLocalPath() override { return localPath; }
    IDownloadEngine* GetEngine() override { return this; }
    void Serialize(CArchive&) override {}
    BOOL LoadFromBuffer(const BYTE*, DWORD*) override { return TRUE; }
    bool IsOwnThread() override { return false; }

    // IDownloadEngine
    CString GetUrl(BOOL withLogin) override { return withLogin ? urlWithLogin : url; }
    void SetSpeedLimit(LONG) override {}
    LONG GetSpeedLimit() override { return -1; }
    void SetProgressReports(BOOL) override {}
    int GetResumeSupport() override { return 1; }
    int GetSectionCount() override { return sections; }
    bool HasRunningSection() override { return running; }
    int CountRunningSections() override { return 0; }
    int GetRunningThreadCount() override { return 0; }
    ULONGLONG GetTotalSize() override { return totalSize; }
    ULONGLONG GetServerSize() override { return totalSize; }
    ULONGLONG GetDownloadedBytes() override { return 0; }
    ULONGLONG GetRemainingBytes() override { return 0; }
    DWORD GetSpeed() override { return 0; }
    BOOL GetSectionInfo(int, SectionRange&) override { return FALSE; }

    bool complete = false;
    bool running = false;
    int resets = 0;
    int sections = 0;
    ULONGLONG totalSize = ~0ULL;
    CString url = u"http://host/file.bin";
    CString urlWithLogin = u"http://user:pw@host/file.bin";
    CString localPath = u"\\Downloads\\file.bin";
};

// The download entry as the scheduler sees it: a shared object holding the download's handle.
class StandInEntry : public CRefCounted {
public:
    explicit StandInEntry(DWORD entryId) : id(entryId) {
        handle.CreateDownloadHandle();
        job = new StandInJob;
        handle.As<CDownloadHandle>()->Attach(job);
    }
    DWORD id;
    CRefPtr handle;
    StandInJob* job;  // owned by the handle
};

class StandInManager : public ISchedulerDownloads {
public:
    StandInManager() : m_passDone(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}
    ~StandInManager() override { CloseHandle(m_passDone); }

    StandInJob& add(DWORD id) {
        auto* entry = new StandInEntry(id);
        m_entries[id] = CRefPtr(entry);
        return *entry->job;
    }
    void remove(DWORD id) { m_entries.erase(id); }
    CRefPtr entry(DWORD id) { return m_entries.count(id) ? m_entries[id] : CRefPtr(); }

    CRefPtr FindById(DWORD id) override { return entry(id); }
    CDownloadHandle* GetHandle(const CRefPtr& download) override {
        return download.As<StandInEntry>()->handle.As<CDownloadHandle>();
    }
    BOOL IsAnyRunning() override {
        // The condition pass asks first, right after the timed pass: a test waits on this to know a pass ended.
        SetEvent(m_passDone);
        record("IsAnyRunning");
        return anyRunning;
    }
    BOOL IsSpeedBelow(DWORD bytesPerSecond, DWORD seconds) override {
        record("IsSpeedBelow " + std::to_string(bytesPerSecond) + " " + std::to_string(seconds));
        return speedBelow;
    }
    void StartAll() override { record("StartAll"); }
    void StopAll(BOOL clearWaiting) override { record("StopAll " + std::to_string(clearWaiting)); }
    void SetTrafficMode(DWORD mode) override { record("SetTrafficMode " + std::to_string(mode)); }
    void StartDownloads(std::vector<CRefPtr>& downloads) override { record("StartDownloads " + idsOf(downloads)); }
    void StopDownloads(std::vector<CRefPtr>& downloads, BOOL clearWaiting) override {
        record("StopDownloads " + idsOf(downloads) + " " + std::to_string(clearWaiting));
    }
    BOOL GetGlobalPause() override { return paused; }
    void SetGlobalPause(BOOL on) override {
        paused = on;
        record("SetGlobalPause " + std::to_string(on));
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    // The calls other than the condition pass's questions.
    std::vector<std::string> actions() {
        std::vector<std::string> result;
        for (const std::string& call : calls())
            if (call != "IsAnyRunning" && call.rfind("IsSpeedBelow", 0) != 0) result.push_back(call);
        return result;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.clear();
    }
    HANDLE passDone() const { return m_passDone; }

    std::atomic<BOOL> anyRunning{FALSE};
    std::atomic<BOOL> speedBelow{FALSE};
    std::atomic<BOOL> paused{FALSE};

private:
    static std::string idsOf(const std::vector<CRefPtr>& downloads) {
        std::string ids;
        for (const CRefPtr& d : downloads) ids += (ids.empty() ? "" : ",") + std::to_string(d.As<StandInEntry>()->id);
        return ids;
    }
    void record(std::string call) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(std::move(call));
    }

    std::map<DWORD, CRefPtr> m_entries;  // changed by the test thread while no pass runs
    std::mutex m_lock;
    std::vector<std::string> m_calls;  // under m_lock
    HANDLE m_passDone;
};

}  // namespace catalogue_test
