// The engine built on first use, and the answers of a download's record until then.
#include "EngineOnDemand.h"

#include "OutOfMemory.h"

#include <algorithm>

namespace {

// What a new engine answers: a new download's engine before anything was set.
const SourceInfo kNoSource;

// No record counts as 0 bytes. An unknown total comes out as kUnknownBytes, so a caller has to
// test for that before calculating with it.
ULONGLONG recordTotal(const RestingEngineRecord* record) { return record ? record->TotalSize() : 0; }

}  // namespace

// Builds the engine on the first call and returns the same one afterwards. The check before the
// lock spares later calls the lock; the check under it stops a second thread, which waited while
// the first was building, from making another engine.
CDownloadEngine& CEngineOnDemand::Get() {
    if (CDownloadEngine* engine = IfBuilt()) return *engine;
    std::lock_guard hold(m_lock);
    if (!IfBuilt()) {
        // The unique_ptr owns the engine until it is published below, so an exception on the way
        // frees it and leaves m_built unset.
        std::unique_ptr<CDownloadEngine> engine(NewWithRetry<CDownloadEngine>());
        engine->SetEventCallback(m_callback, m_context);
        if (m_resting) {
            const auto sections = m_resting->Sections();
            // Sections are appended in the record's order, which keeps a section's index the same
            // before and after the engine is built.
            for (size_t i = 0; i < sections.size(); ++i) {
                SectionInfo section;
                section.start = sections[i].start;
                section.end = sections[i].end;
                // The position comes from the record's Current(i), as it does in both
                // GetSectionInfo methods, so the built engine starts where the record said it
                // stood.
                section.current = m_resting->Current(i);
                section.lastResult = sections[i].lastResult;
                section.state = sections[i].state;
                engine->AppendSection(section);
            }
            engine->SetOutputPath(m_resting->OutputPath());
            engine->SetEngineFlags(m_resting->Flags());
            engine->SetServerSize(m_resting->ServerSize());
            engine->SetTotalSize(m_resting->TotalSize());
            engine->GetPrimarySource() = m_resting->Primary();
            CString versionTag, versionModified;
            m_resting->CopyFileVersion(versionTag, versionModified);
            engine->SetFileVersion(versionTag, versionModified);
            // The engine now carries everything taken from the record, so the record is given up.
            m_resting.reset();
        }
        // Settings go in before the engine is published and still under m_lock. A setter that
        // waits for the lock meanwhile then finds the engine built and applies its value directly,
        // after the kept ones.
        applyKept(*engine);
        // Ownership passes to m_built. The release order makes the filling above visible to a
        // thread that loads the pointer with acquire order; publishing any earlier would expose a
        // half-filled engine.
        m_built.store(engine.release(), std::memory_order_release);
    }
    return *IfBuilt();
}

// Hands over the state to answer from until the engine is built. A later record replaces an
// earlier one, but once the engine exists a record is ignored, because the engine's own state may
// have moved on. Kept settings are not touched.
void CEngineOnDemand::Rest(RestingEngineRecord::Ptr record) {
    std::lock_guard hold(m_lock);
    if (!IfBuilt()) m_resting = std::move(record);
}

// Called by Get with m_lock held. The bits in m_kept.set tell a setting given as 0 from one never
// given; the latter leaves the engine's default alone. A new kept setting needs its bit, its field
// and a line here, or its value is lost when the engine is built.
void CEngineOnDemand::applyKept(CDownloadEngine& engine) const {
    if (m_kept.set & kSetProgressReports) engine.SetProgressReports(m_kept.progressReports ? TRUE : FALSE);
    if (m_kept.set & kSetAutoMirrorSearch) engine.SetAutoMirrorSearch(m_kept.autoMirrorSearch);
    if (m_kept.set & kSetUnknownSizeRule) engine.SetUnknownSizeRule(m_kept.unknownSizeRule);
    if (m_kept.set & kSetMirrorMinFileSize) engine.SetMirrorMinFileSize(m_kept.mirrorMinFileSize);
    if (m_kept.set & kSetMeasureMirrors) engine.SetMeasureMirrors(m_kept.measureMirrors);
    if (m_kept.set & kSetMaxMirrors) engine.SetMaxMirrors(m_kept.maxMirrors);
}

// Stores a value in the given field until there is an engine, then passes values straight to the
// engine's own setter. The lock is released before that setter runs.
void CEngineOnDemand::setting(SettingBit bit, DWORD KeptSettings::*field, DWORD value,
                              void (CDownloadEngine::*apply)(DWORD)) {
    CDownloadEngine* engine = IfBuilt();
    if (!engine) {
        std::lock_guard hold(m_lock);
        // Get may have built the engine between the first check and the lock. Without this second
        // look the value would land in m_kept after applyKept had read it and would never reach
        // the engine.
        engine = IfBuilt();
        if (!engine) {
            m_kept.*field = value;
            m_kept.set |= bit;
            return;
        }
    }
    (engine->*apply)(value);
}

// Follows the same steps as setting(), written out because its value is a BOOL while setting()
// takes a setter with a DWORD parameter.
void CEngineOnDemand::SetProgressReports(BOOL on) {
    CDownloadEngine* engine = IfBuilt();
    if (!engine) {
        std::lock_guard hold(m_lock);
        engine = IfBuilt();
        if (!engine) {
            // Any non-zero value is kept as 1, which applyKept turns back into TRUE.
            m_kept.progressReports = on ? 1 : 0;
            m_kept.set |= kSetProgressReports;
            return;
        }
    }
    engine->SetProgressReports(on);
}

void CEngineOnDemand::SetAutoMirrorSearch(DWORD on) {
    setting(kSetAutoMirrorSearch, &KeptSettings::autoMirrorSearch, on, &CDownloadEngine::SetAutoMirrorSearch);
}
void CEngineOnDemand::SetUnknownSizeRule(DWORD rule) {
    setting(kSetUnknownSizeRule, &KeptSettings::unknownSizeRule, rule, &CDownloadEngine::SetUnknownSizeRule);
}
void CEngineOnDemand::SetMirrorMinFileSize(DWORD bytes) {
    setting(kSetMirrorMinFileSize, &KeptSettings::mirrorMinFileSize, bytes, &CDownloadEngine::SetMirrorMinFileSize);
}
void CEngineOnDemand::SetMeasureMirrors(DWORD on) {
    setting(kSetMeasureMirrors, &KeptSettings::measureMirrors, on, &CDownloadEngine::SetMeasureMirrors);
}
void CEngineOnDemand::SetMaxMirrors(DWORD count) {
    setting(kSetMaxMirrors, &KeptSettings::maxMirrors, count, &CDownloadEngine::SetMaxMirrors);
}

// The answers. A record's sections are finished or idle: nothing runs, nothing is busy.

CString CEngineOnDemand::GetUrl(BOOL withLogin) {
    // Answer takes two functions, one for the built engine and one for the record. The record may
    // be null, so a function that reads it has to test it first.
    return Answer([&](CDownloadEngine& e) { return e.GetUrl(withLogin); },
                  [&](const RestingEngineRecord* r) {
                      if (!r) return kNoSource.GetUrl(withLogin);
                      CString url;
                      // ReadPrimary lends the source to a callback instead of returning it, so the
                      // URL is carried out in a local.
                      r->ReadPrimary([&](const SourceInfo& primary) { url = primary.GetUrl(withLogin); });
                      return url;
                  });
}

LONG CEngineOnDemand::GetSpeedLimit() {
    return Answer([](CDownloadEngine& e) { return e.GetSpeedLimit(); },
                  [](const RestingEngineRecord*) { return static_cast<LONG>(kNoSpeedLimit); });
}

int CEngineOnDemand::GetResumeSupport() {
    return Answer([](CDownloadEngine& e) { return e.GetResumeSupport(); },
                  [](const RestingEngineRecord*) { return static_cast<int>(RANGES_UNKNOWN); });
}

int CEngineOnDemand::GetSectionCount() {
    return Answer([](CDownloadEngine& e) { return e.GetSectionCount(); },
                  [](const RestingEngineRecord* r) { return r ? static_cast<int>(r->Sections().size()) : 0; });
}

bool CEngineOnDemand::HasRunningSection() {
    return Answer([](CDownloadEngine& e) { return e.HasRunningSection(); },
                  [](const RestingEngineRecord*) { return false; });
}

int CEngineOnDemand::CountRunningSections() {
    return Answer([](CDownloadEngine& e) { return e.CountRunningSections(); },
                  [](const RestingEngineRecord*) { return 0; });
}

int CEngineOnDemand::GetRunningThreadCount() {
    return Answer([](CDownloadEngine& e) { return e.GetRunningThreadCount(); },
                  [](const RestingEngineRecord*) { return 0; });
}

ULONGLONG CEngineOnDemand::GetTotalSize() {
    return Answer([](CDownloadEngine& e) { return e.GetTotalSize(); }, &recordTotal);
}

ULONGLONG CEngineOnDemand::GetServerSize() {
    return Answer([](CDownloadEngine& e) { return e.GetServerSize(); },
                  [](const RestingEngineRecord* r) { return r ? r->ServerSize() : 0; });
}

ULONGLONG CEngineOnDemand::GetDownloadedBytes() {
    // A known total less what the sections lack; of an unknown one, where the first section stands.
    return Answer([](CDownloadEngine& e) { return e.GetDownloadedBytes(); },
                  [](const RestingEngineRecord* r) -> ULONGLONG {
                      // Without sections nothing counts as downloaded, even if the record has a
                      // total size.
                      if (!r || r->Sections().empty()) return 0;
                      if (r->TotalSize() == kUnknownBytes) return r->Current(0);
                      // The minimum keeps the unsigned subtraction from wrapping: a total of 1000
                      // with 300 remaining gives 700, and with 1200 remaining gives 0 instead of a
                      // huge number.
                      return r->TotalSize() - std::min(r->TotalSize(), r->Remaining());
                  });
}

ULONGLONG CEngineOnDemand::GetRemainingBytes() {
    return Answer([](CDownloadEngine& e) { return e.GetRemainingBytes(); },
                  [](const RestingEngineRecord* r) -> ULONGLONG { return r ? r->Remaining() : 0; });
}

DWORD CEngineOnDemand::GetSpeed() {
    return Answer([](CDownloadEngine& e) { return e.GetSpeed(); }, [](const RestingEngineRecord*) -> DWORD { return 0; });
}

BOOL CEngineOnDemand::GetSectionInfo(int index, SectionRange& range) {
    return Answer([&](CDownloadEngine& e) { return e.GetSectionInfo(index, range); },
                  [&](const RestingEngineRecord* r) -> BOOL {
                      // The negative test must come before the cast to size_t. With three
                      // sections, indexes 0 to 2 pass and 3 fails. On FALSE the range is left as
                      // the caller had it.
                      if (!r || index < 0 || static_cast<size_t>(index) >= r->Sections().size()) return FALSE;
                      const RestingEngineRecord::Section& section = r->Sections()[static_cast<size_t>(index)];
                      range.start = section.start;
                      range.end = section.end;
                      range.current = r->Current(static_cast<size_t>(index));
                      return TRUE;
                  });
}

BOOL CEngineOnDemand::GetSectionInfo(int index, SectionInfo& out) {
    return Answer([&](CDownloadEngine& e) { return e.GetSectionInfo(index, out); },
                  [&](const RestingEngineRecord* r) -> BOOL {
                      if (!r || index < 0 || static_cast<size_t>(index) >= r->Sections().size()) return FALSE;
                      const RestingEngineRecord::Section& section = r->Sections()[static_cast<size_t>(index)];
                      // Starting from a fresh SectionInfo clears what the caller's object held
                      // before, so fields the record does not know have their defaults.
                      out = SectionInfo();
                      // The record has one set of positions, so the saved values equal the current
                      // ones, as if nothing were waiting to be written.
                      out.start = out.savedStart = section.start;
                      out.end = out.savedEnd = section.end;
                      out.current = out.savedCurrent = r->Current(static_cast<size_t>(index));
                      out.lastResult = section.lastResult;
                      out.state = section.state;
                      out.index = index;
                      return TRUE;
                  });
}

int CEngineOnDemand::GetLastFailure() const {
    return Answer([](CDownloadEngine& e) { return e.GetLastFailure(); }, [](const RestingEngineRecord*) { return 0; });
}

bool CEngineOnDemand::IsComplete() {
    return Answer([](CDownloadEngine& e) { return e.IsComplete(); },
                  [](const RestingEngineRecord* r) { return r && r->IsComplete(); });
}

bool CEngineOnDemand::IsSourceBusy(LONG source) {
    return Answer([&](CDownloadEngine& e) { return e.IsSourceBusy(source); },
                  [](const RestingEngineRecord*) { return false; });
}

CString CEngineOnDemand::GetContentType() {
    return Answer([](CDownloadEngine& e) { return e.GetContentType(); },
                  [](const RestingEngineRecord*) { return CString(); });
}

CString CEngineOnDemand::GetOutputPath() {
    // The engine's counterpart is GetLocalPath, whereas the record returns the path that Get
    // passes to SetOutputPath.
    return Answer([](CDownloadEngine& e) { return e.GetLocalPath(); },
                  [](const RestingEngineRecord* r) { return r ? r->OutputPath() : CString(); });
}

int CEngineOnDemand::GetMirrorCount() {
    return Answer([](CDownloadEngine& e) { return e.GetMirrorCount(); }, [](const RestingEngineRecord*) { return 0; });
}

// The list is cleared rather than left alone, so old entries do not survive and its size agrees
// with GetMirrorCount, which is 0 here.
void CEngineOnDemand::CopyMirrors(std::vector<MirrorInfo>& out) {
    Answer([&](CDownloadEngine& e) { e.CopyMirrors(out); }, [&](const RestingEngineRecord*) { out.clear(); });
}

LONG CEngineOnDemand::GetHostRtt() {
    return Answer([](CDownloadEngine& e) { return e.GetHostRtt(); }, [](const RestingEngineRecord*) -> LONG { return -1; });
}

DWORD CEngineOnDemand::GetEngineFlags() {
    return Answer([](CDownloadEngine& e) { return e.GetEngineFlags(); },
                  [](const RestingEngineRecord* r) -> DWORD { return r ? r->Flags() : 0; });
}

void CEngineOnDemand::ReadSourceRecord(LONG mirror, const std::function<void(const SourceInfo&)>& read) {
    // A record has no mirrors: every index reads the primary source, as the engine's does for a mirror it lacks.
    Answer([&](CDownloadEngine& e) { e.ReadSourceRecord(mirror, read); },
           [&](const RestingEngineRecord* r) {
               // The callback runs even without a record and then sees an empty source, so callers
               // need no separate case for it.
               if (r) r->ReadPrimary(read);
               else read(kNoSource);
           });
}
