// Section splitting and source choice: a download grows by cutting its unfinished section with the most bytes
// left in two, and every new connection goes to the best enabled mirror (or to the primary source when none is
// enabled). Also the mirror list: adding mirrors and removing one.
#include "DownloadEngine.h"

#include "AppLog.h"
#include "EngineEvents.h"
#include "MirrorSearch.h"
#include "Transport.h"

#include <algorithm>
#include <vector>

namespace {

// A download is cut into at most this many unfinished sections.
constexpr int kMaxUnfinishedSections = 20;
// A section with fewer bytes left is never cut.
constexpr ULONGLONG kSmallestSplit = 102400;
// The round-trip time that ranks a mirror never measured.
constexpr double kUnmeasuredRttMs = 50000.0;

}  // namespace

// The bytes a split takes from the tail of a section with left bytes. While the download has fewer unfinished
// sections than it aims at, an equal share for each section still to come: the first connection is cut into its
// final sections at once, so that no section's bounded request is cut again later. Otherwise half.
ULONGLONG CDownloadEngine::SplitShare(ULONGLONG left, int unfinished) const {
    const LONG target = m_nSectionTarget;
    const ULONGLONG parts = target > unfinished ? static_cast<ULONGLONG>(target - unfinished) + 1 : 2;
    const ULONGLONG share = left / parts;
    return share < m_dwMinSectionSize || share < kSmallestSplit / 2 ? left - left / 2 : share;
}

ULONGLONG CDownloadEngine::NextRequestLength(ULONGLONG last, ULONGLONG bytes, DWORD ms) {
    const ULONGLONG byRate = ms == 0 ? kLargestRequestBytes : bytes * kRequestMs / ms;
    const ULONGLONG most = std::min(std::max(last, kFirstRequestBytes) * 4, kLargestRequestBytes);
    return std::clamp(byRate, kFirstRequestBytes, most);
}

ULONGLONG CDownloadEngine::RequestEnd(ULONGLONG offset, ULONGLONG length, ULONGLONG end) {
    if (end == kUnknownBytes) return kUnknownBytes;
    if (offset >= end || end - offset <= length || end - offset - length < kSmallestSplit) return end;
    return offset + length;
}

ULONGLONG CDownloadEngine::AskedEnd(const CTransport& transport, ULONGLONG bound) {
    const LONGLONG replyEnd = transport.GetReplyEnd();
    if (replyEnd < 0) return kUnknownBytes;
    return std::min(static_cast<ULONGLONG>(replyEnd), bound);
}

bool CDownloadEngine::IsTooSmallToSplit(ULONGLONG left) const {
    return left < kSmallestSplit || left / 2 < m_dwMinSectionSize;
}

InetResult CDownloadEngine::SplitSection(BOOL ask) {
    if (m_bStarting || m_bSplitting ||
        GetSectionCount() - CountSectionsInState(SECTION_STATE_FINISHED) >= kMaxUnfinishedSections ||
        m_qwServerSize == kUnknownBytes)
        return INET_CANCELLED;
    LONG idle = 0;
    if (!m_bSplitting.compare_exchange_strong(idle, 1)) return INET_CANCELLED;
    m_bSplitOvertaken = 0;
    if (m_nResumeSupport == RANGES_NOT_SUPPORTED) {
        m_bSplitting = 0;
        return INET_RANGE_NOT_AVAILABLE;
    }
    BusyScope busy(*this);
    CCritSecGuard startHold(m_startLock);
    auto giveUp = [&](InetResult result) {
        m_bSplitting = 0;
        return result;
    };

    const LONG chosen = ChooseBestMirror();
    if (ask && RaiseEvent(ASK_USE_SOURCE, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(chosen))) == 0)
        return giveUp(INET_CANCELLED);
    RaiseOpenCount(chosen);

    // What a section has left counts from the bytes it holds, also those not yet written: they arrived. Bytes
    // its running request asked for are on their way too: a cut before them would waste them.
    SectionInfo* old = nullptr;
    ULONGLONG left = 0;
    int unfinished = 0;
    SectionInfo cut;
    {
        CMutexLockGuard list(m_sections.GetLock());
        CCritSecGuard hold(m_sectionLock);
        for (int i = 0; i < m_sections.GetCount(); ++i) {
            SectionInfo& candidate = m_sections.GetAt(i)->value;
            if (candidate.state == SECTION_STATE_FINISHED) continue;
            ++unfinished;
            ULONGLONG held = candidate.current + candidate.unflushed;
            if (candidate.askedEnd != kUnknownBytes) held = std::max(held, candidate.askedEnd);
            const ULONGLONG bytes =
                candidate.end == kUnknownBytes ? kUnknownBytes : candidate.end - std::min(candidate.end, held);
            if (!old || bytes > left) {
                old = &candidate;
                left = bytes;
                cut.end = candidate.end;
            }
        }
        if (old && !IsTooSmallToSplit(left)) {
            cut.start = cut.end - SplitShare(left, unfinished);
            // While the new section's connection opens, the old section's next request stops at the cut.
            old->cutAt = cut.start;
        }
    }
    if (!old || IsTooSmallToSplit(left)) {
        LowerOpenCount(chosen);
        return giveUp(INET_CANCELLED);
    }
    auto releaseCut = [&] {
        {
            CCritSecGuard hold(m_sectionLock);
            old->cutAt = kUnknownBytes;
        }
        m_cutSettled.Notify();
    };
    AppLog().Log(LOG_DEBUG, u"initializing new section in %i section", old->index);
    cut.current = cut.start;
    cut.mirrorIndex = chosen;
    CTransport* transport = nullptr;
    LONG mirror = chosen;
    const ULONGLONG bound = RequestEnd(cut.start, kFirstRequestBytes, cut.end);
    InetResult result =
        OpenUrl(cut.start, &transport, -1, &mirror, m_qwServerSize != kUnknownBytes ? TRUE : FALSE, 0, bound);
    // The open may have moved to another mirror: the count goes with it.
    MoveOpenCount(chosen, mirror);
    if (IsComplete()) {
        if (result == INET_SUCCESS) DiscardOpened(transport);
        result = INET_CANCELLED;
    }
    if (result != INET_SUCCESS) {
        releaseCut();
        LowerOpenCount(mirror);
        return giveUp(result);
    }
    cut.mirrorIndex = mirror;
    cut.transport = transport;
    cut.askedEnd = AskedEnd(*transport, bound);
    SectionInfo* added = nullptr;
    {
        // The cut and the new section go in as one change of the list: a saved record never holds the first
        // without the second (that would leave a hole in the file).
        CMutexLockGuard list(m_sections.GetLock());
        CCritSecGuard hold(m_sectionLock);
        old->cutAt = kUnknownBytes;
        // Unless the old section got there first, or its end moved: then nothing is left to cut.
        if (old->current + old->unflushed <= cut.start && old->end == cut.end &&
            (old->askedEnd == kUnknownBytes || old->askedEnd <= cut.start)) {
            old->savedEnd = old->savedCurrent + (cut.start - old->current);
            old->end = cut.start;
            hold.Unlock();
            added = AppendNewSection(cut, TRUE);
        }
    }
    m_cutSettled.Notify();
    if (!added) {
        DiscardOpened(transport);
        LowerOpenCount(mirror);
        return giveUp(INET_CANCELLED);
    }
    // The new worker asks for the next split as soon as it transfers, so this one is over before it starts.
    m_bSplitting = 0;
    startHold.Unlock();
    LaunchSection(added, TRUE);
    return INET_SUCCESS;
}

// A connection opened for nothing: its transfer has begun, so it is ended, not dropped.
void CDownloadEngine::DiscardOpened(CTransport* transport) {
    transport->EndTransfer();
    delete transport;
}

LONG CDownloadEngine::ChooseBestMirror() {
    std::vector<MirrorInfo> mirrors;
    CopyMirrors(mirrors);
    if (mirrors.empty()) return kPrimarySource;
    std::vector<int> sectionsOn(mirrors.size(), 0);
    {
        CMutexLockGuard list(m_sections.GetLock());
        CCritSecGuard hold(m_sectionLock);
        for (int i = 0; i < m_sections.GetCount(); ++i) {
            const LONG index = m_sections.GetAt(i)->value.mirrorIndex;
            if (index >= 0 && static_cast<size_t>(index) < mirrors.size()) ++sectionsOn[static_cast<size_t>(index)];
        }
    }
    LONG best = kPrimarySource;
    double bestScore = -1.0;
    for (size_t i = 0; i < mirrors.size(); ++i) {
        if (!mirrors[i].bEnabled) continue;
        const double weight = 1.0 + sectionsOn[i];
        // A mirror measured at 0 ms counts as 1 ms, so that the number of its sections still ranks it.
        const double rtt = mirrors[i].nRtt < 0 ? kUnmeasuredRttMs : std::max(1.0, static_cast<double>(mirrors[i].nRtt));
        const double seconds = rtt * 0.001;
        const double score = 1.0 / (weight * seconds * seconds);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<LONG>(i);
        }
    }
    return best;
}

void CDownloadEngine::AddMirror(const SourceInfo& source, DWORD enabled, BOOL noMeasure) {
    LONG rtt = -1;
    if (m_bMeasureMirrors && !noMeasure) {
        CPinger pinger;
        if (pinger.IsAvailable()) rtt = pinger.Ping(source.strHost.GetOrEmpty());
    }
    MirrorInfo mirror;
    static_cast<SourceInfo&>(mirror) = source;
    mirror.nRtt = rtt;
    mirror.bEnabled = enabled;
    mirror.nOpenCount = 0;
    AppLog().LogText(LOG_DEBUG, u" adding mirror...");
    m_mirrors.AddTail(std::move(mirror));
    AppLog().LogText(LOG_DEBUG, u" ok.");
}

InetResult CDownloadEngine::AddMirrorUrl(LPCWSTR address, LPCWSTR user, LPCWSTR password, BOOL noMeasure,
                                         const SourceInfo* options) {
    SourceInfo source;
    const InetResult parsed = source.InitFromUrl(address);
    if (parsed != INET_SUCCESS) return parsed;
    source.CopyFrom(GetSourceRecord(kPrimarySource));
    if (options) source.CopyFrom(*options);
    if (user) source.SetLogin(user, password ? password : u"");
    AddMirror(source, 1, noMeasure);
    return INET_SUCCESS;
}

int CDownloadEngine::RemoveMirror(int index) {
    if (m_bSplitting || IsSourceBusy(kPrimarySource) || IsSourceBusy(index)) return 0;
    CCritSecGuard sourceHold(m_sourceLock);
    {
        CMutexLockGuard list(m_sections.GetLock());
        CCritSecGuard hold(m_sectionLock);
        for (int i = 0; i < m_sections.GetCount(); ++i) {
            SectionInfo& section = m_sections.GetAt(i)->value;
            if (section.mirrorIndex == index) {
                section.mirrorIndex = kPrimarySource;
                if (section.state == SECTION_STATE_TRANSFERRING) {
                    section.state = SECTION_STATE_STOP_REQUESTED;
                    NoteStopAsked();
                }
            } else if (section.mirrorIndex > index) {
                --section.mirrorIndex;
            }
        }
    }
    m_mirrors.RemoveAt(index);
    return 1;
}
