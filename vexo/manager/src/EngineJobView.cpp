// The view through which the download manager drives the engine's download job, and the engine's metalink
// reader and pause switch as the manager uses them.
#include "EngineJobView.h"

#include "DownloadEntry.h"
#include "ManagedJob.h"
#include "MetalinkReader.h"
#include "Sites.h"
#include "SpeedMeter.h"
#include "vxD.h"

#include <atomic>

namespace {

// The manager installs the same receivers on every job; the job's own callback types carry the job as a vxD.
std::atomic<JobEventFunc> g_eventReceiver{nullptr};
// Both receivers are shared by the whole process: the last non-null callback installed through any
// view serves every job that forwards here. Only the context pointer is handed to each job
// separately.
std::atomic<JobMessageFunc> g_messageReceiver{nullptr};

// The pointer is loaded once into a local, so the value tested is the value called even if another
// thread stores a new receiver in between. With no receiver stored yet, the event is answered with
// 1.
int forwardEvent(vxD* download, DWORD code, DWORD_PTR argument, void* context) {
    const JobEventFunc receiver = g_eventReceiver.load();
    return receiver ? receiver(download, code, argument, context) : 1;
}

void forwardMessage(vxD* download, int kind, LPCWSTR text, void* context) {
    if (const JobMessageFunc receiver = g_messageReceiver.load()) receiver(download, kind, text, context);
}

// A site's "Passive Mode" and "Ignore Date" switches are bits 0 and 1 of a source's FTP flags.
constexpr DWORD kSiteSwitchBits = kFtpPassive | kFtpSizeFirst;
// The two sets of flag names must keep equal values, because sourceInfoOf and ApplySiteSwitches
// pass the bits across unshifted and untranslated. A change on one side alone stops the build
// here.
static_assert(kSiteSwitchBits == (kSitePassiveMode | kSiteIgnoreDate));

// Flags outside the two switches are masked out, so source flags of 0x7 reach the manager as 0x3.
JobSourceInfo sourceInfoOf(const SourceInfo& source) {
    JobSourceInfo info;
    info.protocol = source.dwProtocol;
    info.host = source.strHost.ToCString();
    info.port = source.wPort;
    info.path = source.strPath.ToCString();
    info.user = source.strUser.ToCString();
    info.password = source.strPassword.ToCString();
    info.switches = source.dwFtpFlags & kSiteSwitchBits;
    return info;
}

// Stands between the manager and one job in both directions: the manager calls the job through
// IManagedJob, and the job gets this object as its IDownloadOwner in place of the entry itself.
class CEngineJobView : public IManagedJob, public IDownloadOwner {
public:
    explicit CEngineJobView(vxD* job) : m_job(job) {}

    // The receiver is stored before the forwarder is registered, so the first event already finds
    // it. A null callback detaches only this job; the shared receiver stays, since other jobs may
    // still forward to it.
    void SetEventCallback(JobEventFunc callback, void* context) override {
        if (callback) g_eventReceiver.store(callback);
        m_job->SetEventCallback(callback ? &forwardEvent : nullptr, context);
    }
    void SetMessageCallback(JobMessageFunc callback, void* context) override {
        if (callback) g_messageReceiver.store(callback);
        m_job->SetMessageCallback(callback ? &forwardMessage : nullptr, context);
    }
    // The entry is stored before the job learns of its owner, so a GetComment call arriving at
    // once can already reach it. When the owner is cleared, GetComment returns an empty string
    // from the first store on.
    void SetOwner(CDownloadEntry* owner) override {
        m_owner.store(owner);
        m_job->SetOwner(owner ? this : nullptr);
    }
    void SetPathOwnedCheck(JobPathOwnedFunc check, void* context) override { m_job->SetPathOwnedCheck(check, context); }
    void SetPathChangedCallback(JobPathChangedFunc callback, void* context) override {
        m_job->SetPathChangedHook(callback, context);
    }
    void SetMoveJournal(JobFileMoveFunc journal, void* context) override { m_job->SetMoveJournal(journal, context); }
    CString GetComment() override {
        CDownloadEntry* owner = m_owner.load();
        return owner ? owner->GetComment() : CString();
    }

    void SetMirrorCheckInterval(DWORD minutes) override { m_job->SetMirrorCheckInterval(minutes); }
    void SetAutoMirrorSearch(BOOL on) override { view()->SetAutoMirrorSearch(on ? 1 : 0); }
    void SetUnknownSizeRule(DWORD rule) override { view()->SetUnknownSizeRule(rule); }
    void SetMirrorMinFileSize(DWORD bytes) override { view()->SetMirrorMinFileSize(bytes); }
    void SetMeasureMirrors(BOOL on) override { view()->SetMeasureMirrors(on ? 1 : 0); }
    void SetMaxMirrors(DWORD count) override { view()->SetMaxMirrors(count); }

    JobOptionsInfo GetOptionsInfo() override {
        // A copy: the property pages may change the texts meanwhile.
        const DownloadOptions options = m_job->GetOptionsCopy();
        JobOptionsInfo info;
        info.speedLimit = options.dwSpeedLimit;
        info.maxSections = options.nMaxSections;
        info.sectMinSize = options.dwSectMinSize;
        info.fullSpeed = options.bFullSpeed;
        info.checkHash = options.bCheckHash;
        info.hashFailAction = options.dwHashFailAction;
        info.hashId = options.strHashId.ToCString();
        info.hashFunction = options.wHashFunction;
        info.hashVariant = options.wHashVariant;
        return info;
    }
    // All four hash fields change inside one UpdateOptions call, which keeps function, variant and
    // digest together. This also turns checking on, and leaves the action for a failed hash as it
    // was.
    void SetHashCheck(WORD function, WORD variant, LPCWSTR digest) override {
        m_job->UpdateOptions([&](DownloadOptions& options) {
            options.bCheckHash = 1;
            options.wHashFunction = function;
            options.wHashVariant = variant;
            options.strHashId.Assign(digest);
        });
    }

    // Accepts the primary source's index and mirror indexes below the mirror count: with two
    // mirrors, 1 is the last valid index and 2 returns FALSE. On FALSE, out is left untouched.
    BOOL GetSourceInfo(LONG source, JobSourceInfo& out) override {
        if (source < kPrimarySourceIndex || source >= view()->GetMirrorCount()) return FALSE;
        view()->ReadSourceRecord(source, [&](const SourceInfo& record) { out = sourceInfoOf(record); });
        return TRUE;
    }
    int GetMirrorCount() override { return view()->GetMirrorCount(); }
    // Replaces just the two switch bits of the primary source and keeps its other flags. For
    // example, flags 0x6 with switches 0x1 give (0x6 & ~0x3) | 0x1 = 0x5. Mirrors are not changed.
    void ApplySiteSwitches(DWORD switches) override {
        SourceInfo& primary = m_job->GetSource();
        primary.dwFtpFlags = (primary.dwFtpFlags & ~kSiteSwitchBits) | (switches & kSiteSwitchBits);
    }
    // The engine fills a local record first, so out keeps its old contents when the index has no
    // section.
    BOOL GetSectionState(int index, JobSectionInfo& out) override {
        SectionInfo section;
        if (!view()->GetSectionInfo(index, section)) return FALSE;
        out.state = section.state;
        out.source = section.mirrorIndex;
        return TRUE;
    }
    bool IsSourceBusy(LONG source) override { return view()->IsSourceBusy(source); }
    CString GetContentType() override { return view()->GetContentType(); }
    bool HasJobThread() override { return m_job->HasJobThread(); }

    bool IsStopRequested() override { return m_job->IsStopRequested(); }
    void NoteFailure(InetResult result) override { engine()->NoteFailure(result); }
    InetResult SetUrl(LPCWSTR address) override { return m_job->SetUrl(address, FALSE); }
    void ResetForNewSource() override { m_job->ResetForNewSource(); }
    InetResult AddMirrorUrl(LPCWSTR address) override {
        return engine()->AddMirrorUrl(address, nullptr, nullptr, TRUE);
    }
    void SetLocalPath(LPCWSTR path) override { m_job->SetLocalPath(path); }
    void ClaimLocalPath() override { m_job->ClaimLocalPath(); }
    CString GetFinalLocalPath() override { return m_job->FinalLocalPath(); }
    void CloseLocalFile() override { m_job->CloseLocalFile(); }
    BOOL FinishLoadedCompletion() override { return m_job->FinishLoadedCompletion(); }

private:
    // Calls made through here do not carry the promise view() gives about finished downloads, so a
    // new query or setting belongs on view() if it is available there.
    CDownloadEngine* engine() { return m_job->GetEngine(); }
    // Questions and settings that leave a finished download's engine unbuilt.
    CEngineOnDemand* view() { return m_job->GetEngineView(); }

    vxD* m_job;  // the entry's job; the entry keeps this view only while it holds that job
    std::atomic<CDownloadEntry*> m_owner{nullptr};
};

// A null job, or one that is not a vxD, yields null instead of a view. Otherwise the caller
// receives a newly allocated object that nothing here deletes.
IManagedJob* makeView(IDownloadJob* job) {
    auto* download = dynamic_cast<vxD*>(job);
    return download ? new CEngineJobView(download) : nullptr;
}

// Expects an empty document: entries are appended to out.files, and the result tests that whole
// list. If loading fails, out is not touched.
BOOL loadMetalink(LPCWSTR path, MetalinkDocument& out) {
    CMetalinkReader reader;
    if (!reader.Load(path)) return FALSE;
    out.description = reader.GetDescription();
    for (int i = 0; i < reader.GetFileCount(); ++i) {
        const MetalinkFile* file = reader.GetFile(i);
        if (!file) continue;
        MetalinkFileEntry entry;
        entry.name = file->strName;
        // The cast only gives access to the list's accessors; the loops read the nodes and change
        // nothing. For an address just the second half of the pair is kept, while hashes keep both
        // halves.
        auto& urls = const_cast<CTextPairList&>(file->urls);
        for (int u = 0; u < urls.GetCount(); ++u)
            if (auto* node = urls.GetAt(u)) entry.urls.push_back(node->value.second);
        auto& hashes = const_cast<CTextPairList&>(file->hashes);
        for (int h = 0; h < hashes.GetCount(); ++h)
            if (auto* node = hashes.GetAt(h)) entry.hashes.emplace_back(node->value.first, node->value.second);
        out.files.push_back(std::move(entry));
    }
    // A file without addresses or hashes still counts as an entry, so TRUE does not promise that
    // there is anything to download.
    return out.files.empty() ? FALSE : TRUE;
}

BOOL getPause() {
    return GetGlobalPause() ? TRUE : FALSE;
}

void setPause(BOOL paused) {
    SetGlobalPause(paused ? 1 : 0);
}

}  // namespace

// The functions above are local to this file and reach the manager only through these three
// registrations, so this has to run before the manager needs a job view, a metalink or the pause
// switch.
void InstallEngineJobView() {
    SetManagedJobViewFactory(&makeView);
    SetMetalinkLoader(&loadMetalink);
    EnginePauseSwitch pauseSwitch;
    pauseSwitch.get = &getPause;
    pauseSwitch.set = &setPause;
    SetEnginePauseSwitch(pauseSwitch);
}
