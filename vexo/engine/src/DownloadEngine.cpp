// The engine's data: sizes, names, sections, mirrors and the speed limit.
#include "DownloadEngine.h"

#include "AppLog.h"

// Holds a download's shared data and hands out copies, so callers can read it while workers change
// the records. Sections and mirrors are lists with a lock each, and the file name and output path
// share a text lock. Where the section list's lock and m_sectionLock are both needed, the list's
// is taken first, and new code must keep that order. Sections loaded from a saved download are
// checked against the mirror list before use, and the speed limit is split among the sections that
// are transferring.
CDownloadEngine::CDownloadEngine() : m_hFile(INVALID_HANDLE_VALUE) {}

CDownloadEngine::~CDownloadEngine() { WaitUntilIdle(); }

CString CDownloadEngine::GetServerFileName() const {
    std::lock_guard hold(m_textLock);
    return m_strServerFileName;
}

void CDownloadEngine::SetServerFileName(LPCWSTR name) {
    std::lock_guard hold(m_textLock);
    m_strServerFileName = name;
}

CString CDownloadEngine::GetLocalPath() const {
    std::lock_guard hold(m_textLock);
    return m_strOutputPath;
}

void CDownloadEngine::SetOutputPath(LPCWSTR path) {
    std::lock_guard hold(m_textLock);
    m_strOutputPath = path;
}

// Returns FALSE and leaves out untouched when the index has no section.
BOOL CDownloadEngine::GetSectionInfo(int index, SectionInfo& out) {
    CMutexLockGuard list(m_sections.GetLock());
    auto* node = m_sections.GetAt(index);
    if (!node) return FALSE;
    m_sectionLock.Enter();
    out = node->value;
    m_sectionLock.Leave();
    // Only the copy is adjusted: with current 1000 and unflushed 200 the caller sees 1200, while
    // the worker's own counters stay as they are.
    out.current += out.unflushed;
    out.savedCurrent += out.unflushed;
    // The transport belongs to the live section, so a snapshot must not carry it.
    out.transport = nullptr;
    return TRUE;
}

void CDownloadEngine::AppendSection(const SectionInfo& section) {
    CMutexLockGuard list(m_sections.GetLock());
    SectionInfo copy = section;
    copy.savedStart = copy.start;
    copy.savedEnd = copy.end;
    copy.savedCurrent = copy.current;
    copy.engine = this;
    // The count before the add is the new index: with three sections present, this one gets 3. The
    // list lock is held until AddTail, so two appends cannot take the same number.
    copy.index = m_sections.GetCount();
    m_sections.AddTail(copy);
}

// DistributeSpeedLimit calls this with the list lock already held, so that lock must let its own
// thread enter again.
int CDownloadEngine::CountSectionsInState(DWORD state) {
    CMutexLockGuard list(m_sections.GetLock());
    int count = 0;
    for (int i = 0; i < m_sections.GetCount(); ++i)
        if (m_sections.GetAt(i)->value.state == state) ++count;
    return count;
}

// One impossible section discards the whole list: start 0, end 1000, current 1200 is such a case.
// Smaller faults are mended in place: a mirror index of 5 with three mirrors falls back to the
// primary source, and a finished section at 800 of 1000 becomes idle.
void CDownloadEngine::ValidateLoadedSections() {
    const int mirrors = GetMirrorCount();
    CMutexLockGuard list(m_sections.GetLock());
    bool damaged = false;
    m_sectionLock.Enter();
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        SectionInfo& section = m_sections.GetAt(i)->value;
        if (section.mirrorIndex < kPrimarySource || section.mirrorIndex >= mirrors) section.mirrorIndex = kPrimarySource;
        // Without a known end, only current against start can be checked.
        const bool endKnown = section.end != kUnknownBytes;
        if (section.current < section.start || (endKnown && (section.start > section.end || section.current > section.end)))
            damaged = true;
        // A section counted as finished short of its end would leave a hole in the file: it goes on instead.
        if (section.state == SECTION_STATE_FINISHED && endKnown && section.current != section.end)
            section.state = SECTION_STATE_IDLE;
    }
    m_sectionLock.Leave();
    if (damaged) {
        m_sections.RemoveAll();
        AppLog().Log(LOG_ERROR, u"The saved sections of a download are damaged; it starts from the beginning.");
    }
}

// With a live worker nothing is reset and the caller is not told, so the workers have to be
// finished beforehand.
void CDownloadEngine::ResetProgress() {
    // A worker that has left the running count still uses its section until its last event.
    if (HasLiveWorker()) return;
    m_sections.RemoveAll();
    ClearMirrors();
    m_dwEngineFlags.fetch_and(~kEngineFlagBit1);
    m_qwServerSize = 0;
    m_qwTotalSize = 0;
}

BOOL CDownloadEngine::GetMirror(int index, MirrorInfo& out) {
    CMutexLockGuard list(m_mirrors.GetLock());
    auto* node = m_mirrors.GetAt(index);
    if (!node) return FALSE;
    out = node->value;
    return TRUE;
}

// Copied under a single hold of the lock, so the result is one consistent state of the list;
// earlier contents of out are dropped.
void CDownloadEngine::CopyMirrors(std::vector<MirrorInfo>& out) {
    CMutexLockGuard list(m_mirrors.GetLock());
    out.clear();
    for (int i = 0; i < m_mirrors.GetCount(); ++i) out.push_back(m_mirrors.GetAt(i)->value);
}

LONG CDownloadEngine::GetMirrorRtt(int index) {
    CMutexLockGuard list(m_mirrors.GetLock());
    auto* node = m_mirrors.GetAt(index);
    // -1 stands for an index without a mirror.
    return node ? node->value.nRtt : -1;
}

void CDownloadEngine::SetMirrorRtt(int index, LONG rtt) {
    CMutexLockGuard list(m_mirrors.GetLock());
    if (auto* node = m_mirrors.GetAt(index)) node->value.nRtt = rtt;
}

void CDownloadEngine::SetMirrorMarked(int index, BOOL marked) {
    CMutexLockGuard list(m_mirrors.GetLock());
    auto* node = m_mirrors.GetAt(index);
    if (!node) return;
    if (marked)
        node->value.dwSourceFlags |= kSourceMarked;
    else
        node->value.dwSourceFlags &= ~kSourceMarked;
}

BOOL CDownloadEngine::IsMirrorEnabled(int index) {
    CMutexLockGuard list(m_mirrors.GetLock());
    auto* node = m_mirrors.GetAt(index);
    return node && node->value.bEnabled;
}

void CDownloadEngine::ClearMirrors() {
    m_mirrors.RemoveAll();
    m_dwEngineFlags.fetch_and(~kEngineMirrorSearchResult);
    // The output path goes with the mirrors, so a caller that still needs it must read it first.
    SetOutputPath(u"");
}

void CDownloadEngine::SetSpeedLimit(LONG bytesPerSecond) {
    // A limit of -1, which ApplyOptions passes for full speed, becomes 4294967295 here; four
    // transferring sections would then get a share of 1073741823 each.
    m_dwSpeedLimit = static_cast<DWORD>(bytesPerSecond);
    m_limiter.SetLimit(m_dwSpeedLimit, CSpeedLimiter::NowMs());
    DistributeSpeedLimit();
}

void CDownloadEngine::DistributeSpeedLimit() {
    CMutexLockGuard list(m_sections.GetLock());
    const int transferring = CountSectionsInState(SECTION_STATE_TRANSFERRING);
    // Avoids dividing by zero; the shares keep their earlier values.
    if (transferring == 0) return;
    m_limiter.SetReaders(transferring);
    // Integer division drops the remainder: 100000 over three sections gives 33333 each.
    const DWORD share = m_dwSpeedLimit / static_cast<DWORD>(transferring);
    m_sectionLock.Enter();
    // Every section gets the share, though only the transferring ones were counted. It is not
    // recomputed when that count changes, until this method is called again.
    for (int i = 0; i < m_sections.GetCount(); ++i) m_sections.GetAt(i)->value.speedShare = share;
    m_sectionLock.Leave();
}
