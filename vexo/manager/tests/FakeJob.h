// A stand-in for a download job and its engine, as the download manager sees them: every answer is a field the
// test sets, every call is counted, and events are raised through the callbacks the manager installed. Its
// saved record holds the fields a reload must restore (address, local path, completion, sections, sizes).
#pragma once

#include "DownloadEntry.h"
#include "ManagedJob.h"

#include "plat/Files.h"
#include "plat/KernelObject.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

// Plays the job, its engine and the manager's private interface in one object, so GetEngine
// returns the job itself. Nothing is transferred and no thread is started: a test sets the state,
// calls raise() or runAsStarted() to drive the manager, then reads the counters and recorded
// settings. Texts and vectors are read and changed under one mutex in most methods, while flags
// and numbers are atomics that need no lock. sources[0] is the primary and has to exist
// throughout, because several methods index it unchecked; the constructor adds it and every resize
// keeps it.
class FakeJob : public IDownloadJob, public IDownloadEngine, public IManagedJob {
public:
    FakeJob() { sources.push_back(JobSourceInfo{0, u"host.example", 80, u"/file.bin", u"", u"", 0}); }
    ~FakeJob() override { ++destroyedCount(); }

    // One count for the whole process that nothing here resets, so a test should compare it with
    // the value it saw at its own start.
    static std::atomic<int>& destroyedCount() {
        static std::atomic<int> count{0};
        return count;
    }
    static IDownloadJob* Create() { return new FakeJob; }
    // The cast is unchecked: it holds only for downloads whose job came from Create().
    static FakeJob* Of(const CRefPtr& download) {
        return static_cast<FakeJob*>(EntryOf(download)->GetJob());
    }

    // Raises an event through the manager's callback, as the job's threads do.
    int raise(DWORD code, DWORD_PTR argument = 0) {
        // The callback is loaded once, so the pointer tested is the pointer called even if another
        // thread changes it in between. Without a callback the answer is 1.
        const JobEventFunc callback = eventCallback.load();
        return callback ? callback(this, code, argument, eventContext.load()) : 1;
    }
    void log(int kind, LPCWSTR text) {
        if (const JobMessageFunc callback = messageCallback.load()) callback(this, kind, text, messageContext.load());
    }

    // IDownloadJob -------------------------------------------------------------------------------------------
    int Start() override {
        ++starts;
        stopRequested = false;
        running = true;
        // Runs after the flags are set, so a test's hook can override them, for example by
        // clearing running to imitate a job that ends at once.
        if (onStart) onStart(*this);
        return 0;
    }
    // Takes effect at once and raises no event; a test that needs the manager to hear of the stop
    // has to raise it itself.
    void Stop() override {
        ++stops;
        stopRequested = true;
        running = false;
    }
    int Restart() override { return 0; }
    int Reset() override { return 0; }
    int RequestSection() override { return 0; }
    void RemoveSection() override {}
    int ChangeFolder(LPCTSTR) override { return 1; }
    int DeleteLocalFile() override {
        ++fileDeletes;
        // The description file is the full local path with a suffix, such as
        // \Downloads\file.bin.dsc.txt. Whether its removal worked does not affect the result.
        CString description = localPath;
        description += u".dsc.txt";
        DeleteFileW(description);
        // A local file that is already gone counts as deleted, so the answer is 1; otherwise it is
        // what DeleteFileW returns.
        if (GetFileAttributesW(localPath) == INVALID_FILE_ATTRIBUTES) return 1;
        return DeleteFileW(localPath);
    }
    bool IsComplete() override { return complete; }
    bool IsRunning() override { return running; }
    bool HasLocalFile() override { return hasLocalFile; }
    int GetReserveProgress() override { return 0; }
    DWORD GetFlags() override { return 0; }
    DWORD GetOptionFlags() override { return optionFlags; }
    CString GetLocalPath() override {
        std::lock_guard<std::mutex> hold(lock);
        return localPath;
    }
    IDownloadEngine* GetEngine() override { return this; }
    // The same order is used in both directions: host, path, local path, completion as 0 or 1,
    // size, section count, then three numbers per section. A field added on one side has to be
    // added at the same place on the other. Loading appends to savedSections, so it expects a job
    // that has none yet.
    void Serialize(CArchive& ar) override {
        std::lock_guard<std::mutex> hold(lock);
        if (ar.IsStoring()) {
            ar << sources[0].host << sources[0].path << localPath << static_cast<DWORD>(complete ? 1 : 0)
               << serverSize.load() << static_cast<DWORD>(savedSections.size());
            for (const SectionRange& s : savedSections) ar << s.start << s.end << s.current;
            return;
        }
        DWORD isComplete = 0, count = 0;
        ULONGLONG size = 0;
        ar >> sources[0].host >> sources[0].path >> localPath >> isComplete >> size >> count;
        complete = isComplete != 0;
        serverSize = size;
        // The count comes from the archive, so the loop also stops at the first read error instead
        // of running up to a damaged count.
        for (DWORD i = 0; i < count && !ar.IsError(); ++i) {
            SectionRange s;
            ar >> s.start >> s.end >> s.current;
            // A section whose three numbers were not all read is dropped.
            if (!ar.IsError()) savedSections.push_back(s);
        }
    }
    BOOL LoadFromBuffer(const BYTE* block, DWORD* length) override {
        // The stand-in's raw record: a u32 holding its own length (at least 4), then that many bytes in all.
        DWORD used = 0;
        // On entry *length is the number of bytes available, on success the number the record
        // used. With 10 available, a record that says 6 succeeds and sets it to 6; one that says
        // 12 or 3 fails and leaves it at 10.
        if (*length < sizeof used) return FALSE;
        // Copied rather than read through a cast pointer, because a record may begin at any byte
        // offset in the block.
        std::memcpy(&used, block, sizeof used);
        if (used < sizeof used || used > *length) return FALSE;
        *length = used;
        return TRUE;
    }
    bool IsOwnThread() override { return false; }

    // IDownloadEngine --------------------------------------------------------------------------------------------
    CString GetUrl(BOOL withLogin) override {
        std::lock_guard<std::mutex> hold(lock);
        // A new address taken from a metalink document replaces the source's.
        if (!acceptedUrl.IsEmpty()) return acceptedUrl;
        CString url = sources[0].protocol == 2 ? CString(u"ftp://") : CString(u"http://");
        if (withLogin && !sources[0].user.IsEmpty()) {
            url += sources[0].user;
            url += u":";
            url += sources[0].password;
            url += u"@";
        }
        url += sources[0].host;
        url += sources[0].path;
        return url;
    }
    void SetSpeedLimit(LONG bytesPerSecond) override { speedLimit = bytesPerSecond; }
    LONG GetSpeedLimit() override { return speedLimit; }
    void SetProgressReports(BOOL on) override { progressReports = on; }
    int GetResumeSupport() override { return resumeSupport; }
    // Counts the live states in sections. GetSectionInfo reads the ranges in savedSections
    // instead, and the two vectors are filled separately, so their sizes may differ.
    int GetSectionCount() override {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(sections.size());
    }
    bool HasRunningSection() override { return runningSection; }
    int CountRunningSections() override { return runningThreads; }
    int GetRunningThreadCount() override { return runningThreads; }
    ULONGLONG GetTotalSize() override { return serverSize; }
    ULONGLONG GetServerSize() override { return serverSize; }
    ULONGLONG GetDownloadedBytes() override { return 0; }
    ULONGLONG GetRemainingBytes() override { return remaining; }
    DWORD GetSpeed() override { return speed; }
    BOOL GetSectionInfo(int index, SectionRange& range) override {
        std::lock_guard<std::mutex> hold(lock);
        if (index < 0 || index >= static_cast<int>(savedSections.size())) return FALSE;
        range = savedSections[static_cast<size_t>(index)];
        return TRUE;
    }

    // IManagedJob ------------------------------------------------------------------------------------------------
    void SetEventCallback(JobEventFunc callback, void* context) override {
        // The context is stored before the callback, so a thread that sees a newly installed
        // callback also finds its context.
        eventContext = context;
        eventCallback = callback;
    }
    void SetMessageCallback(JobMessageFunc callback, void* context) override {
        messageContext = context;
        messageCallback = callback;
    }
    void SetOwner(CDownloadEntry* entry) override { owner = entry; }
    void SetPathOwnedCheck(JobPathOwnedFunc, void*) override {}
    void SetMoveJournal(JobFileMoveFunc, void*) override {}
    void SetPathChangedCallback(JobPathChangedFunc, void*) override {}
    void ClaimLocalPath() override {}
    CString GetFinalLocalPath() override { return GetLocalPath(); }
    void SetMirrorCheckInterval(DWORD minutes) override { mirrorCheckInterval = minutes; }
    void SetAutoMirrorSearch(BOOL on) override { autoMirrorSearch = on; }
    void SetUnknownSizeRule(DWORD rule) override { unknownSizeRule = rule; }
    void SetMirrorMinFileSize(DWORD bytes) override { mirrorMinFileSize = bytes; }
    void SetMeasureMirrors(BOOL on) override { measureMirrors = on; }
    void SetMaxMirrors(DWORD count) override { maxMirrors = count; }
    JobOptionsInfo GetOptionsInfo() override {
        std::lock_guard<std::mutex> hold(lock);
        return options;
    }
    void SetHashCheck(WORD function, WORD variant, LPCWSTR digest) override {
        std::lock_guard<std::mutex> hold(lock);
        options.checkHash = 1;
        options.hashFunction = function;
        options.hashVariant = variant;
        options.hashId = digest;
    }
    BOOL GetSourceInfo(LONG source, JobSourceInfo& out) override {
        std::lock_guard<std::mutex> hold(lock);
        // Source -1 is the primary and maps to index 0, and mirror 0 maps to index 1. With three
        // sources, -1 to 1 are valid and 2 returns FALSE.
        const size_t index = static_cast<size_t>(source + 1);
        if (source < -1 || index >= sources.size()) return FALSE;
        out = sources[index];
        return TRUE;
    }
    int GetMirrorCount() override {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(sources.size()) - 1;
    }
    // Only records the switches; the sources' own flags stay as they are, so a test checks
    // siteSwitches.
    void ApplySiteSwitches(DWORD switches) override { siteSwitches = switches; }
    BOOL GetSectionState(int index, JobSectionInfo& out) override {
        std::lock_guard<std::mutex> hold(lock);
        if (index < 0 || index >= static_cast<int>(sections.size())) return FALSE;
        out = sections[static_cast<size_t>(index)];
        return TRUE;
    }
    bool IsSourceBusy(LONG source) override {
        std::lock_guard<std::mutex> hold(lock);
        for (const JobSectionInfo& s : sections)
            if (s.source == source && s.state == JOB_SECTION_TRANSFERRING) return true;
        return false;
    }
    CString GetContentType() override { return contentType; }
    bool HasJobThread() override { return jobThread; }
    bool IsStopRequested() override { return stopRequested; }
    void NoteFailure(InetResult result) override { failure = result; }
    int GetLastFailure() const override { return failure; }
    // A refused address returns before anything changes, so the old address and mirrors stay. An
    // accepted one drops the mirrors and shows up in GetUrl, while sources[0] keeps its former
    // host and path.
    InetResult SetUrl(LPCWSTR address) override {
        const CString text(address);
        for (const CString& refused : refusedUrls)
            if (refused == text) return INET_BAD_URL;
        std::lock_guard<std::mutex> hold(lock);
        acceptedUrl = text;
        sources.resize(1);
        return INET_SUCCESS;
    }
    // Leaves the primary source, the accepted address and the saved sections alone; only the
    // mirrors and the completion go.
    void ResetForNewSource() override {
        ++resets;
        std::lock_guard<std::mutex> hold(lock);
        sources.resize(1);
        complete = false;
    }
    // The address is noted in mirrorUrls only. sources does not grow, so GetMirrorCount stays the
    // same, and a repeated address is recorded again.
    InetResult AddMirrorUrl(LPCWSTR address) override {
        std::lock_guard<std::mutex> hold(lock);
        mirrorUrls.push_back(CString(address));
        return INET_SUCCESS;
    }
    void SetLocalPath(LPCWSTR path) override {
        std::lock_guard<std::mutex> hold(lock);
        localPath = path;
    }
    void CloseLocalFile() override { ++fileCloses; }
    BOOL FinishLoadedCompletion() override {
        // The exchange takes the pending mark in one step, so of two calls for one loaded record
        // only the first completes it and returns TRUE.
        if (!completionPending.exchange(false)) return FALSE;
        ++loadedCompletions;
        complete = true;
        return TRUE;
    }

    // Runs as a started job does: it tells the manager that it starts (job state 5), which may refuse.
    int runAsStarted() {
        running = true;
        return raise(21, 5);
    }

    // Sets n sections on the primary source in the state.
    void setSections(int n, DWORD state, LONG source = kPrimarySourceIndex) {
        std::lock_guard<std::mutex> hold(lock);
        sections.assign(static_cast<size_t>(n), JobSectionInfo{state, source});
    }
    // Leaving out the protocol sets it back to 0. An address already accepted by SetUrl still wins
    // in GetUrl.
    void setHost(LPCTSTR host, DWORD protocol = 0) {
        std::lock_guard<std::mutex> hold(lock);
        sources[0].host = host;
        sources[0].protocol = protocol;
    }

    // Not recursive: a method that holds it must not call another that takes it, such as
    // GetLocalPath.
    std::mutex lock;  // guards the texts and vectors below
    std::vector<JobSourceInfo> sources;  // [0] the primary, then the mirrors
    std::vector<JobSectionInfo> sections;
    std::vector<SectionRange> savedSections;
    CString localPath = u"\\Downloads\\file.bin";
    CString acceptedUrl;
    std::vector<CString> refusedUrls;
    std::vector<CString> mirrorUrls;
    JobOptionsInfo options;
    CString contentType = u"application/octet-stream";

    std::atomic<bool> running{false};
    std::atomic<bool> jobThread{false};  // a job thread still in its last event
    std::atomic<bool> complete{false};
    std::atomic<bool> hasLocalFile{true};
    std::atomic<bool> runningSection{false};
    std::atomic<int> runningThreads{0};
    std::atomic<int> resumeSupport{0};
    // 10 MiB, or 10,485,760 bytes. remaining starts equal to it, which agrees with
    // GetDownloadedBytes answering 0.
    std::atomic<ULONGLONG> serverSize{10ull * 1024 * 1024};
    std::atomic<ULONGLONG> remaining{10ull * 1024 * 1024};
    std::atomic<DWORD> speed{0};
    // Starts at -1 so that a test can tell a limit the manager set to 0 from one it did not set.
    std::atomic<LONG> speedLimit{-1};
    std::atomic<DWORD> optionFlags{0};
    std::atomic<BOOL> progressReports{FALSE};
    std::atomic<int> starts{0};
    std::atomic<InetResult> failure{INET_SUCCESS};
    std::atomic<bool> stopRequested{false};  // the failure the manager noted
    std::atomic<int> stops{0};
    std::atomic<int> resets{0};
    std::atomic<int> fileDeletes{0};
    std::atomic<int> fileCloses{0};
    std::atomic<bool> completionPending{false};  // what a record loaded complete before its rename notes
    std::atomic<int> loadedCompletions{0};
    std::atomic<DWORD> mirrorCheckInterval{0};
    // -1 is neither TRUE nor FALSE, so it shows that the manager has not passed this setting yet.
    std::atomic<BOOL> autoMirrorSearch{-1};
    std::atomic<DWORD> unknownSizeRule{0};
    std::atomic<DWORD> mirrorMinFileSize{0};
    std::atomic<BOOL> measureMirrors{FALSE};
    std::atomic<DWORD> maxMirrors{0};
    std::atomic<DWORD> siteSwitches{0};
    // A plain back pointer that the job does not own; its destructor leaves the entry alone.
    std::atomic<CDownloadEntry*> owner{nullptr};
    std::atomic<JobEventFunc> eventCallback{nullptr};
    std::atomic<void*> eventContext{nullptr};
    std::atomic<JobMessageFunc> messageCallback{nullptr};
    std::atomic<void*> messageContext{nullptr};
    // Runs inside Start (on the caller's thread).
    std::function<void(FakeJob&)> onStart;
};
