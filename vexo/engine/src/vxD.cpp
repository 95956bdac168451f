// The download's construction, its callbacks and lines, and the controls the local file needs.
#include "vxD.h"

#include "MessagePump.h"
#include "ResultCodes.h"
#include "StringTable.h"

#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/Threads.h"

CCritSec g_FileNameLock;

namespace {

// The longest wait between the destructor's looks at the threads and its message pumping; a thread's end wakes
// it at once.
constexpr DWORD kEndCheckMs = 10;

}  // namespace

vxD::vxD(IDownloadOwner* owner)
    : m_engine(&vxD::engineEvent, this), m_hFile(INVALID_HANDLE_VALUE), m_pOwner(owner) {
    vexo::res::linkStringTable();
    m_options.wSize = DownloadOptions::kRecordSize;
    DownloadOptions::SetDefaults(&m_options);
}

vxD::~vxD() {
    Stop();
    const CDownloadEngine* built = m_engine.IfBuilt();
    while (m_nJobThreads > 0 || (built && built->IsBusy()) || m_nMirrorChecks > 0) {
        DispatchMessagesWhileWaiting();
        m_threadEnded.Wait(kEndCheckMs);
    }
    CloseLocalFile();
}

void vxD::SetEventCallback(DownloadEventFunc callback, void* userData) { m_eventReceiver.Replace(callback, userData); }

void vxD::SetMessageCallback(DownloadMessageFunc callback, void* userData) {
    m_messageReceiver.Set(callback, userData);
}

CString vxD::GetLocalPath() {
    std::lock_guard hold(m_fileLock);
    return m_options.strLocalPath.ToCString();
}

DownloadOptions vxD::GetOptionsCopy() const {
    std::lock_guard hold(m_fileLock);
    return m_options;
}

void vxD::UpdateOptions(const std::function<void(DownloadOptions&)>& change) {
    bool pathChanged = false;
    {
        std::lock_guard hold(m_fileLock);
        const CString path = m_options.strLocalPath.ToCString();
        const CString extension = m_options.strTempExt.ToCString();
        change(m_options);
        pathChanged = path != m_options.strLocalPath.GetOrEmpty() || extension != m_options.strTempExt.GetOrEmpty();
    }
    if (pathChanged) notifyPathChanged();
}

void vxD::AssignLocalPath(LPCWSTR path) {
    {
        std::lock_guard hold(m_fileLock);
        m_options.strLocalPath.Assign(path);
    }
    notifyPathChanged();
}

void vxD::SetPathChangedHook(PathChangedFunc hook, void* context) {
    std::lock_guard hold(m_fileLock);
    m_pathChanged = {hook, context};
}

void vxD::notifyPathChanged() {
    ListHook<PathChangedFunc> hook;
    {
        std::lock_guard hold(m_fileLock);
        hook = m_pathChanged;
    }
    if (hook.func) hook.func(this, hook.context);
}

HANDLE vxD::fileHandle() const {
    std::lock_guard hold(m_fileLock);
    return m_hFile;
}

bool vxD::IsRunning() {
    const CDownloadEngine* built = m_engine.IfBuilt();
    return m_bJobThread != 0 || (built && built->IsThreadRunning());
}

int vxD::Reset() {
    if (IsRunning()) return 1;
    if (HasLocalFile()) {
        if (m_options.dwIfExists == IF_EXISTS_RENAME_AT_RESTART) m_bRenumber = 1;
        else DeleteLocalFile();
    }
    m_dwFileState.fetch_or(kFileNotPrepared);
    engine().ResetProgress();
    return 0;
}

void vxD::addLine(int kind, LPCWSTR text) {
    if (text && *text) m_messageReceiver.Notify(this, kind, text);
}

void vxD::addLine(int kind, UINT textId) {
    CString text;
    text.LoadString(textId);
    addLine(kind, text);
}

int vxD::raiseEvent(DWORD code, DWORD_PTR argument) {
    return m_eventReceiver.Call(1, this, code, argument);
}

void vxD::failJob() {
    setFlags(kJobStopRequested);
    raiseEvent(DOWNLOAD_JOB_STATE, JOB_FAILED);
    m_bFatal = 1;
}

void vxD::ReportFileError() { ReportFileError(GetLastError()); }

void vxD::ReportFileError(DWORD error) {
    m_dwFailure = MakeFailure(FAILURE_FILE, error);
    addLine(LINE_ERROR, GetFileErrorText(error));
}

void vxD::addReasonLine(UINT textId) {
    m_dwFailure = MakeFailure(FAILURE_LINE, textId);
    addLine(LINE_ERROR, textId);
}

DWORD vxD::GetFailure() {
    if (const DWORD failure = m_dwFailure) return failure;
    InetResult result = m_engine.GetLastFailure();
    if (result == INET_SUCCESS) result = m_lastResult;
    if (result == INET_SUCCESS || result == INET_CANCELLED) result = INET_UNKNOWN;
    return MakeFailure(FAILURE_NETWORK, static_cast<DWORD>(result));
}
