// A stand-in for the download job and its engine, for the download handle's tests: it records what reaches it
// and can run a worker thread of its own, which its destructor stops and waits for as the real job does.
#pragma once

#include "DownloadJob.h"

#include "plat/KernelObject.h"

#include <atomic>
#include <thread>
#include <vector>

class FakeEngine : public IDownloadEngine {
public:
    CString GetUrl(BOOL withLogin) override {
        return withLogin ? CString(u"http://u:p@host/f") : CString(u"http://host/f");
    }
    void SetSpeedLimit(LONG bytesPerSecond) override { speedLimit = bytesPerSecond; }
    LONG GetSpeedLimit() override { return speedLimit; }
    void SetProgressReports(BOOL on) override { progressReports = on; }
    int GetResumeSupport() override { return 1; }
    int GetSectionCount() override { return static_cast<int>(sections.size()); }
    bool HasRunningSection() override { return true; }
    int CountRunningSections() override { return 2; }
    int GetRunningThreadCount() override { return 3; }
    ULONGLONG GetTotalSize() override { return 1000; }
    ULONGLONG GetServerSize() override { return 1001; }
    ULONGLONG GetDownloadedBytes() override { return 400; }
    ULONGLONG GetRemainingBytes() override { return 600; }
    DWORD GetSpeed() override { return 77; }
    BOOL GetSectionInfo(int index, SectionRange& range) override {
        if (index < 0 || index >= static_cast<int>(sections.size())) return FALSE;
        range = sections[index];
        return TRUE;
    }

    LONG speedLimit = -1;
    BOOL progressReports = FALSE;
    std::vector<SectionRange> sections;
};

class FakeDownload : public IDownloadJob {
public:
    // destroyed is set when the download is deleted; it must outlive the download.
    explicit FakeDownload(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~FakeDownload() override {
        // As the real job does: stop, then wait for the own threads before the memory goes.
        m_stop.store(true);
        if (m_worker.joinable()) m_worker.join();
        if (m_destroyed) m_destroyed->fetch_add(1);
    }

    // Runs body on the download's own thread until the download is deleted.
    template <class Body>
    void runWorker(Body body) {
        m_worker = std::thread([this, body] {
            m_workerId.store(GetCurrentThreadId());
            // The body may end the download; it starts only once the thread object is in place.
            while (!m_workerPlaced.load()) std::this_thread::yield();
            body(m_stop);
        });
        m_workerPlaced.store(true);
    }

    int Start() override { return 0; }
    void Stop() override { ++stops; }
    int Restart() override { return 1; }
    int Reset() override { return 0; }
    int RequestSection() override { return 0; }
    void RemoveSection() override { ++removedSections; }
    int ChangeFolder(LPCTSTR) override { return 1; }
    int DeleteLocalFile() override { return 1; }
    bool IsComplete() override { return false; }
    bool IsRunning() override { return true; }
    bool HasLocalFile() override { return false; }
    int GetReserveProgress() override { return 40; }
    DWORD GetFlags() override { return flags; }
    DWORD GetOptionFlags() override { return optionFlags; }
    CString GetLocalPath() override { return CString(u"\\Downloads\\f.bin"); }
    IDownloadEngine* GetEngine() override { return &engine; }
    void Serialize(CArchive& ar) override {
        if (ar.IsLoading()) ar >> serialized;
        else ar << serialized;
    }
    // Sees every byte it is given; its record is as long as its first byte says.
    BOOL LoadFromBuffer(const BYTE* block, DWORD* length) override {
        loadedBytes.assign(block, block + *length);
        if (*length == 0 || block[0] > *length) return FALSE;
        *length = block[0];
        return TRUE;
    }
    bool IsOwnThread() override { return GetCurrentThreadId() == m_workerId.load(); }

    FakeEngine engine;
    DWORD flags = 0;
    DWORD optionFlags = 0;
    int stops = 0;
    int removedSections = 0;
    DWORD serialized = 0;
    std::vector<BYTE> loadedBytes;

private:
    std::atomic<int>* m_destroyed;
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_workerId{0};
    std::atomic<bool> m_workerPlaced{false};
    std::thread m_worker;
};
