// CDownloadEngine: the transfer machinery of one download: its primary source, its mirrors and the sections of
// its file, their sizes and the speed meter.
//
// This is the engine's data side: the fields and operations that the local file, the saved record and the
// speed limit use. Opening connections, the section workers, splitting, writing, events and mirror search are
// completed with the engine's threads once the transport exists (issue 7).
#pragma once

#include "BaseObject.h"
#include "CritSec.h"
#include "LockedList.h"
#include "SectionInfo.h"
#include "SourceInfo.h"
#include "SpeedMeter.h"

#include "plat/AfxArchive.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <mutex>
#include <vector>

// Engine flags. Bit 0: a mirror search added at least one mirror. Bit 1 is cleared with the progress; nothing
// sets it yet.
constexpr DWORD kEngineMirrorSearchResult = 0x1;
constexpr DWORD kEngineFlagBit1 = 0x2;
// A speed limit of all ones: none.
constexpr DWORD kNoSpeedLimit = 0xFFFFFFFFu;

class CDownloadEngine : public CBaseObject {
public:
    CDownloadEngine();
    ~CDownloadEngine() override;
    CDownloadEngine(const CDownloadEngine&) = delete;
    CDownloadEngine& operator=(const CDownloadEngine&) = delete;

    // The primary source. It is changed only while no worker runs (a new address, a loaded record).
    SourceInfo& GetPrimarySource() { return m_primary; }

    // Sizes: all ones means unknown.
    ULONGLONG GetServerSize() const { return m_qwServerSize; }
    ULONGLONG GetTotalSize() const { return m_qwTotalSize; }
    void SetServerSize(ULONGLONG size) { m_qwServerSize = size; }
    void SetTotalSize(ULONGLONG size) { m_qwTotalSize = size; }

    // What the last successful open learned of the file: its name from the server (empty when none) and its
    // last-modified time (0 when none).
    CString GetServerFileName() const;
    void SetServerFileName(LPCWSTR name);
    ULONGLONG GetServerFileTime() const { return m_ftServerFileTime; }
    void SetServerFileTime(ULONGLONG fileTime) { m_ftServerFileTime = fileTime; }

    // The local file path the engine proposes (the output path of the saved record).
    CString GetLocalPath() const;
    void SetOutputPath(LPCWSTR path);

    DWORD GetEngineFlags() const { return m_dwEngineFlags; }
    void SetEngineFlags(DWORD flags) { m_dwEngineFlags = flags; }

    // The local file the workers write, set by the job; INVALID_HANDLE_VALUE when closed.
    void SetFileHandle(HANDLE file) { m_hFile = file; }
    HANDLE GetFileHandle() const { return m_hFile; }

    // Sections ----------------------------------------------------------------------------------------------

    int GetSectionCount() { return m_sections.GetCount(); }
    // FALSE when index is not below the count; else the section with its unflushed bytes counted in current and
    // saved current, and without transport.
    BOOL GetSectionInfo(int index, SectionInfo& out);
    // Appends a copy whose saved offsets equal its live ones, owned by this engine and indexed by its position.
    void AppendSection(const SectionInfo& section);
    int CountSectionsInState(DWORD state);
    // After a saved record was loaded (mirrors included): a section on a mirror that does not exist moves to the
    // primary source, a finished section short of its end becomes idle, and sections with impossible offsets
    // are all dropped (the download then starts from the beginning rather than leave holes in the file).
    void ValidateLoadedSections();
    // Empties the section list, the mirrors and the sizes; only while no worker runs.
    void ResetProgress();
    // While no worker runs.
    bool IsThreadRunning() const { return m_nRunningThreads > 0; }

    // Mirrors -----------------------------------------------------------------------------------------------

    int GetMirrorCount() { return m_mirrors.GetCount(); }
    // Appends a mirror holding a copy of source, with the round-trip time -1 (not measured). Measuring when
    // noMeasure is not set comes with round-trip timing.
    void AddMirror(const SourceInfo& source, DWORD enabled, BOOL noMeasure);
    // FALSE when there is no mirror i.
    BOOL GetMirror(int index, MirrorInfo& out);
    // Copies of every mirror, taken under the mirror list's lock.
    void CopyMirrors(std::vector<MirrorInfo>& out);
    LONG GetMirrorRtt(int index);
    void SetMirrorRtt(int index, LONG rtt);
    BOOL IsMirrorEnabled(int index);
    void ClearMirrors();
    LONG GetHostRtt() const { return m_nHostRtt; }
    void SetHostRtt(LONG rtt) { m_nHostRtt = rtt; }

    // Speed -------------------------------------------------------------------------------------------------

    DWORD GetSpeed() { return m_speedMeter.GetSpeed(); }
    CSpeedMeter& GetSpeedMeter() { return m_speedMeter; }
    // Bytes per second for the whole download; kNoSpeedLimit for none. Setting it shares it out at once.
    void SetSpeedLimit(DWORD bytesPerSecond);
    DWORD GetSpeedLimit() const { return m_dwSpeedLimit; }
    // Every section gets the limit divided by the number of transferring sections; nothing changes while none
    // transfers.
    void DistributeSpeedLimit();

    // The saved record: the section count and entries, the output path, the engine flags and both sizes.
    // Loading checks what it reads: the archive's error state tells a short or damaged record.
    void Serialize(CArchive& ar);

private:
    void storeSections(CArchive& ar);
    void loadSections(CArchive& ar);

    SourceInfo m_primary;
    CCritSec m_sectionLock;            // every section's offsets and unflushed count
    CLockedListOf<SectionInfo> m_sections;
    CLockedListOf<MirrorInfo> m_mirrors;
    mutable std::mutex m_textLock;     // m_strServerFileName, m_strOutputPath
    CString m_strServerFileName;
    CString m_strOutputPath;
    std::atomic<ULONGLONG> m_qwServerSize{0};
    std::atomic<ULONGLONG> m_qwTotalSize{0};
    std::atomic<ULONGLONG> m_ftServerFileTime{0};
    std::atomic<DWORD> m_dwEngineFlags{0};
    std::atomic<HANDLE> m_hFile;
    std::atomic<LONG> m_nHostRtt{-1};
    std::atomic<DWORD> m_dwSpeedLimit{kNoSpeedLimit};
    std::atomic<LONG> m_nRunningThreads{0};
    CSpeedMeter m_speedMeter;
};
