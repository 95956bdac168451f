// The engine's controls and queries: stopping, removing and restarting sections, the questions the job and
// the pages ask, the event callback, and the bookkeeping of sources and sections that the other parts share.
#include "DownloadEngine.h"

#include "AppLog.h"
#include "EngineEvents.h"
#include "MirrorSearch.h"
#include "Transport.h"
#include "Url.h"

#include "plat/Threads.h"
#include "plat/Tick.h"

#include <algorithm>

namespace {

// The longest wait between looks at the busy count; the end of a busy operation wakes the wait at once.
constexpr DWORD kIdleCheckMs = 100;
// How long the read of a download's last unfinished section may wait for a byte, once every other section has
// finished, before its connection is given up for a fresh one: nothing else is left to fetch meanwhile, and the
// read time-out is sized for connections that are slow, not for ones that stopped.
constexpr DWORD kStalledTailMs = 3000;

// The engine whose thread this is: the job or a worker marks it while it runs.
thread_local const CDownloadEngine* t_ownEngine = nullptr;

}  // namespace

CDownloadEngine::OwnThreadScope::OwnThreadScope(const CDownloadEngine& engine) : m_previous(t_ownEngine) {
    t_ownEngine = &engine;
}

CDownloadEngine::OwnThreadScope::~OwnThreadScope() { t_ownEngine = m_previous; }

bool CDownloadEngine::IsOwnThread() const { return t_ownEngine == this; }

void CDownloadEngine::WaitUntilIdle() {
    StopAll();
    // A section this thread kept for itself ends only when the thread runs it.
    RunKeptSection(nullptr);
    m_idle.WaitUntil([this] { return m_nBusy == 0; }, kIdleCheckMs);
}

void CDownloadEngine::WaitForLiveWorkers() {
    RunKeptSection(nullptr);
    m_idle.WaitUntil([this] { return !HasLiveWorker(); }, kIdleCheckMs);
}

// Control --------------------------------------------------------------------------------------------------------

InetResult CDownloadEngine::AddSection(BOOL ask) {
    // Declined like any add that cannot be made now: it is no failure of the download.
    if (m_bReconnecting) return INET_CANCELLED;
    if (GetSectionCount() == 0) return OpenFirstConnection(0, ask);
    return SplitSection(ask);
}

int CDownloadEngine::StartIdleSection() {
    SectionInfo* idle = nullptr;
    {
        CMutexLockGuard list(m_sections.GetLock());
        for (int i = 0; i < m_sections.GetCount() && !idle; ++i) {
            SectionInfo& section = m_sections.GetAt(i)->value;
            if (SectionState(section) == SECTION_STATE_IDLE) idle = &section;
        }
    }
    if (!idle) return 1;
    {
        CCritSecGuard hold(m_sectionLock);
        idle->transport = nullptr;
    }
    return StartWorker(idle) ? 0 : 1;
}

void CDownloadEngine::StopAll() {
    BusyScope busy(*this);
    m_bStop = 1;
    NoteStopAsked();
    m_bMeasureCancel = 1;
    {
        std::lock_guard hold(m_openingLock);
        if (m_pOpeningTransport) {
            AppLog().LogText(LOG_DEBUG, u" closing opening file");
            // The flag also ends an open that has not yet begun its first wait.
            if (CNetSession* session = m_pOpeningTransport->GetSession()) session->SetCancelFlag(1);
            m_pOpeningTransport->Close();
        }
    }
    {
        std::lock_guard hold(m_searchLock);
        if (m_pMirrorSearch) m_pMirrorSearch->Cancel();
    }
    // Only closed here: the worker that reads a connection is the one that frees it.
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        CTransport* transport = m_sections.GetAt(i)->value.transport;
        if (!transport) continue;
        if (CNetSession* session = transport->GetSession()) session->SetCancelFlag(1);
        transport->Close();
    }
}

void CDownloadEngine::StopAndClear() {
    WaitUntilIdle();
    EmptySections();
}

void CDownloadEngine::RemoveSection() {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    SectionInfo* chosen = nullptr;
    ULONGLONG most = 0;
    // Sections in trouble go first, then the one transferring with the most left.
    for (const bool troubled : {true, false}) {
        for (int i = 0; i < m_sections.GetCount(); ++i) {
            SectionInfo& section = m_sections.GetAt(i)->value;
            const bool candidate = troubled ? section.state >= SECTION_STATE_RECONNECTING &&
                                                  section.state <= SECTION_STATE_WRITE_FAILED
                                            : section.state == SECTION_STATE_TRANSFERRING;
            if (!candidate) continue;
            const ULONGLONG left =
                section.end == kUnknownBytes ? kUnknownBytes : section.end - std::min(section.end, section.current);
            if (!chosen || left > most) {
                chosen = &section;
                most = left;
            }
        }
        if (chosen) break;
    }
    if (chosen) {
        chosen->state = SECTION_STATE_STOP_REQUESTED;
        NoteStopAsked();
    }
}

bool CDownloadEngine::CutStalledTail() {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    // One section alone may be on a server without ranges, where a fresh connection starts the file again.
    if (m_sections.GetCount() < 2) return false;
    SectionInfo* tail = nullptr;
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        SectionInfo& section = m_sections.GetAt(i)->value;
        if (section.state == SECTION_STATE_FINISHED) continue;
        if (tail) return false;
        tail = &section;
    }
    if (!tail || tail->state != SECTION_STATE_TRANSFERRING || !tail->transport || !tail->reading ||
        tail->stallCut || GetTickCount() - tail->readSince < kStalledTailMs)
        return false;
    // A fresh connection that stalls before its first byte waits for the read time-out like any other: cut again
    // and again it would be retried for ever without a failed try.
    const ULONGLONG held = tail->current + tail->unflushed;
    if (held == m_qwStallCutAt) return false;
    m_qwStallCutAt = held;
    AppLog().Log(LOG_DEBUG, u"Section %i: stalled at %I64u, reconnecting", tail->index, held);
    tail->stallCut = true;
    // Closed only: the worker that reads it frees it.
    tail->transport->Close();
    return true;
}

void CDownloadEngine::SetEventCallback(EngineEventFunc callback, void* userData) {
    m_pfnEvent = callback;
    m_pEventData = userData;
}

int CDownloadEngine::RaiseEvent(DWORD code, DWORD_PTR argument) {
    return m_pfnEvent ? m_pfnEvent(code, argument, m_pEventData) : 1;
}

int CDownloadEngine::OnTransportProgress(int kind, LPCWSTR text, LPVOID user, DWORD) {
    auto* engine = static_cast<CDownloadEngine*>(user);
    if (!engine->m_bProgressReports) return kind;
    TransferProgress progress{static_cast<DWORD>(kind), text};
    return engine->RaiseEvent(TRANSFER_PROGRESS, reinterpret_cast<DWORD_PTR>(&progress));
}

// Queries --------------------------------------------------------------------------------------------------------

BOOL CDownloadEngine::GetSectionInfo(int index, SectionRange& range) {
    SectionInfo section;
    if (!GetSectionInfo(index, section)) return FALSE;
    range.start = section.savedStart;
    range.end = section.savedEnd;
    range.current = section.savedCurrent;
    return TRUE;
}

InetResult CDownloadEngine::GetSectionResult(LONG index) {
    CMutexLockGuard list(m_sections.GetLock());
    auto* node = m_sections.GetAt(index);
    if (!node) return INET_SUCCESS;
    CCritSecGuard hold(m_sectionLock);
    return node->value.lastResult;
}

SourceInfo CDownloadEngine::GetSectionSource(LONG index) { return GetSourceRecord(GetSectionMirror(index)); }

bool CDownloadEngine::HasRunningSection() { return CountRunningSections() > 0; }

int CDownloadEngine::CountRunningSections() { return CountSectionsInState(SECTION_STATE_TRANSFERRING); }

int CDownloadEngine::CountFinishedSections() { return CountSectionsInState(SECTION_STATE_FINISHED); }

int CDownloadEngine::CountIdleSections() { return CountSectionsInState(SECTION_STATE_IDLE); }

bool CDownloadEngine::IsComplete() {
    CMutexLockGuard list(m_sections.GetLock());
    const int count = m_sections.GetCount();
    return count > 0 && CountSectionsInState(SECTION_STATE_FINISHED) == count;
}

bool CDownloadEngine::HasNoFailedSection() {
    CMutexLockGuard list(m_sections.GetLock());
    return CountSectionsInState(SECTION_STATE_TRANSFERRING) + CountSectionsInState(SECTION_STATE_FINISHED) ==
           m_sections.GetCount();
}

ULONGLONG CDownloadEngine::GetLargestRemaining() {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    ULONGLONG largest = 0;
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        const SectionInfo& section = m_sections.GetAt(i)->value;
        if (section.end == kUnknownBytes) return kUnknownBytes;
        // Bytes that arrived count, written or not.
        largest = std::max(largest, section.end - std::min(section.end, section.current + section.unflushed));
    }
    return largest;
}

ULONGLONG CDownloadEngine::GetRemainingBytes() {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    ULONGLONG remaining = 0;
    for (int i = 0; i < m_sections.GetCount(); ++i) {
        const SectionInfo& section = m_sections.GetAt(i)->value;
        if (section.savedEnd == kUnknownBytes) return kUnknownBytes;
        if (section.savedEnd > section.savedCurrent) remaining += section.savedEnd - section.savedCurrent;
    }
    return remaining - std::min(remaining, m_qwUnflushed);
}

ULONGLONG CDownloadEngine::GetDownloadedBytes() {
    // The first reply gives the size before the first section exists: nothing has arrived yet, although no
    // section has anything left either.
    if (GetSectionCount() == 0) return 0;
    const ULONGLONG total = m_qwTotalSize;
    if (total != kUnknownBytes) {
        const ULONGLONG remaining = GetRemainingBytes();
        return remaining == kUnknownBytes ? 0 : total - std::min(total, remaining);
    }
    CMutexLockGuard list(m_sections.GetLock());
    auto* first = m_sections.GetAt(0);
    if (!first) return 0;
    CCritSecGuard hold(m_sectionLock);
    return first->value.savedCurrent + m_qwUnflushed;
}

bool CDownloadEngine::IsSourceBusy(LONG source) {
    CMutexLockGuard list(m_mirrors.GetLock());
    if (source == kPrimarySource) return ReadOpenCount(m_nPrimaryOpenCount) > 0;
    auto* node = m_mirrors.GetAt(source);
    return node && ReadOpenCount(node->value.nOpenCount) > 0;
}

bool CDownloadEngine::IsAnySourceBusy() {
    CMutexLockGuard list(m_mirrors.GetLock());
    if (ReadOpenCount(m_nPrimaryOpenCount) > 0) return true;
    for (int i = 0; i < m_mirrors.GetCount(); ++i)
        if (ReadOpenCount(m_mirrors.GetAt(i)->value.nOpenCount) > 0) return true;
    return false;
}

int CDownloadEngine::CountSectionsOnMirror(LONG index) {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    int count = 0;
    for (int i = 0; i < m_sections.GetCount(); ++i)
        if (m_sections.GetAt(i)->value.mirrorIndex == index) ++count;
    return count;
}

CString CDownloadEngine::GetUrl(BOOL withLogin) { return GetSourceRecord(kPrimarySource).GetUrl(withLogin); }

CString CDownloadEngine::GetContentType() const {
    std::lock_guard hold(m_textLock);
    return m_strContentType;
}

// Section bookkeeping ----------------------------------------------------------------------------------------------

SectionInfo* CDownloadEngine::SectionAt(int index) {
    CMutexLockGuard list(m_sections.GetLock());
    auto* node = m_sections.GetAt(index);
    return node ? &node->value : nullptr;
}

void CDownloadEngine::SetSectionState(SectionInfo& section, DWORD state) {
    CMutexLockGuard list(m_sections.GetLock());
    CCritSecGuard hold(m_sectionLock);
    section.state = state;
}

DWORD CDownloadEngine::SectionState(SectionInfo& section) {
    CCritSecGuard hold(m_sectionLock);
    return section.state;
}

void CDownloadEngine::SetSectionResult(SectionInfo& section, InetResult result) {
    CCritSecGuard hold(m_sectionLock);
    section.lastResult = result;
}

LONG CDownloadEngine::SectionMirror(SectionInfo& section) {
    CCritSecGuard hold(m_sectionLock);
    return section.mirrorIndex;
}

LONG CDownloadEngine::GetSectionMirror(LONG index) {
    if (index < 0) return kPrimarySource;
    CMutexLockGuard list(m_sections.GetLock());
    auto* node = m_sections.GetAt(index);
    if (!node) return kPrimarySource;
    CCritSecGuard hold(m_sectionLock);
    return node->value.mirrorIndex;
}

void CDownloadEngine::SetSectionMirror(LONG index, LONG mirror) {
    CMutexLockGuard list(m_sections.GetLock());
    auto* node = m_sections.GetAt(index);
    if (!node) return;
    CCritSecGuard hold(m_sectionLock);
    node->value.mirrorIndex = mirror;
}

void CDownloadEngine::EnableMirrorOfSection(LONG index) { SetMirrorEnabled(GetSectionMirror(index), TRUE); }

// Sources ----------------------------------------------------------------------------------------------------------

SourceInfo CDownloadEngine::GetSourceRecord(LONG mirror) {
    SourceInfo copy;
    ReadSourceRecord(mirror, [&](const SourceInfo& source) { copy = source; });
    return copy;
}

void CDownloadEngine::ReadSourceRecord(LONG mirror, const std::function<void(const SourceInfo&)>& read) {
    if (mirror != kPrimarySource) {
        CMutexLockGuard list(m_mirrors.GetLock());
        if (auto* node = m_mirrors.GetAt(mirror)) return read(node->value);
    }
    std::lock_guard hold(m_primaryLock);
    read(m_primary);
}

InetResult CDownloadEngine::UpdateSourceRecord(LONG mirror, const std::function<InetResult(SourceInfo&)>& change) {
    if (mirror != kPrimarySource) {
        CMutexLockGuard list(m_mirrors.GetLock());
        auto* node = m_mirrors.GetAt(mirror);
        return node ? change(node->value) : INET_OTHER_ERROR;
    }
    std::lock_guard hold(m_primaryLock);
    return change(m_primary);
}

void CDownloadEngine::SetMirrorEnabled(LONG index, BOOL enabled) {
    if (index < 0) return;
    CMutexLockGuard list(m_mirrors.GetLock());
    if (auto* node = m_mirrors.GetAt(index)) node->value.bEnabled = enabled ? 1 : 0;
}

LONG CDownloadEngine::ReadOpenCount(LONG& count) {
    if (count < 0) count = 0;
    return count;
}

void CDownloadEngine::RaiseOpenCount(LONG source) { ChangeOpenCount(source, 1); }

void CDownloadEngine::LowerOpenCount(LONG source) { ChangeOpenCount(source, -1); }

void CDownloadEngine::MoveOpenCount(LONG from, LONG to) {
    if (from == to) return;
    ChangeOpenCount(to, 1);
    ChangeOpenCount(from, -1);
}

void CDownloadEngine::ChangeOpenCount(LONG source, LONG by) {
    CMutexLockGuard list(m_mirrors.GetLock());
    if (source == kPrimarySource) {
        m_nPrimaryOpenCount += by;
        return;
    }
    if (auto* node = m_mirrors.GetAt(source)) node->value.nOpenCount += by;
}

// Scopes -----------------------------------------------------------------------------------------------------------

CDownloadEngine::OpeningTransportScope::OpeningTransportScope(CDownloadEngine& engine, CTransport* transport)
    : m_engine(engine) {
    std::lock_guard hold(m_engine.m_openingLock);
    m_engine.m_pOpeningTransport = transport;
}

CDownloadEngine::OpeningTransportScope::~OpeningTransportScope() { Clear(); }

void CDownloadEngine::OpeningTransportScope::Clear() {
    std::lock_guard hold(m_engine.m_openingLock);
    m_engine.m_pOpeningTransport = nullptr;
}
