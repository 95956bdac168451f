// CEngineOnDemand: a download's engine, built by the first use that needs it. Most downloads of a long list are
// only ever shown: a download loaded from the list that is not running keeps what its record gave the engine (its
// sections, sizes, output path and primary source) and answers the list's questions from it; the manager's
// settings wait beside it. The first use that needs the engine builds it from that record and those settings.
#pragma once

#include "DownloadEngine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The engine's part of a saved record, as a listed download that is not used keeps it. Every section has a known
// end and stands between its start and its end, and there are no mirrors (so every section is on the primary
// source); a section is finished or idle, as a loaded one is. A long list holds thousands, so a record is one
// allocation: its numbers, the primary source as its stored block, then the sections, where each stands when one
// stands short of its end, the output path, the source's texts (in the clear, as the engine keeps them) and, for a
// download with something left to resume, the validators of its version of the server's file, each text ended by
// a NUL. A finished download's record keeps no positions (each section stands at its end) and no version.
class RestingEngineRecord {
public:
    struct Section {
        ULONGLONG start = 0;
        ULONGLONG end = 0;
        InetResult lastResult = INET_SUCCESS;
        DWORD state = SECTION_STATE_FINISHED;  // finished (it stands at its end) or idle
    };
    struct Free {
        void operator()(RestingEngineRecord* record) const;
    };
    using Ptr = std::unique_ptr<RestingEngineRecord, Free>;

    // currents: where each section stands, or empty when each stands at its end. The version is kept when
    // either validator is given.
    static Ptr Make(const std::vector<Section>& sections, const std::vector<ULONGLONG>& currents,
                    const CString& outputPath, DWORD flags, ULONGLONG serverSize, ULONGLONG totalSize,
                    const SourceInfo& primary, const CString& versionTag, const CString& versionModified);
    RestingEngineRecord(const RestingEngineRecord&) = delete;
    RestingEngineRecord& operator=(const RestingEngineRecord&) = delete;

    std::span<const Section> Sections() const { return {sections(), m_sectionCount}; }
    // Where section index stands: the next byte it would write.
    ULONGLONG Current(size_t index) const {
        return (m_parts & kCurrentsPart) ? currents()[index] : sections()[index].end;
    }
    // Bytes the sections still lack.
    ULONGLONG Remaining() const;
    bool IsComplete() const;
    CString OutputPath() const { return CString(texts(), static_cast<int>(m_outputPathChars)); }
    DWORD Flags() const { return m_flags; }
    ULONGLONG ServerSize() const { return m_serverSize; }
    ULONGLONG TotalSize() const { return m_totalSize; }
    // The primary source as a record of its own.
    SourceInfo Primary() const;
    // Lends the primary source to read, its texts read in place.
    void ReadPrimary(const std::function<void(const SourceInfo&)>& read) const;
    // The validators kept (ETag, Last-Modified); both empty when none.
    void CopyFileVersion(CString& entityTag, CString& lastModified) const;

    static constexpr size_t kSourceBlockBytes = 88;

private:
    RestingEngineRecord() = default;
    const Section* sections() const;
    const ULONGLONG* currents() const { return reinterpret_cast<const ULONGLONG*>(sections() + m_sectionCount); }
    const WCHAR* texts() const;
    // What follows the sections besides the output path and the source's texts.
    static constexpr DWORD kCurrentsPart = 0x1;
    static constexpr DWORD kVersionPart = 0x2;

    ULONGLONG m_serverSize = 0;
    ULONGLONG m_totalSize = 0;
    DWORD m_flags = 0;
    DWORD m_sectionCount = 0;
    DWORD m_outputPathChars = 0;
    DWORD m_parts = 0;  // k*Part bits
    BYTE m_primaryBlock[kSourceBlockBytes] = {};  // its text lengths are those of the clear texts that follow
};

class CEngineOnDemand : public IDownloadEngine {
public:
    CEngineOnDemand(EngineEventFunc callback, void* context) : m_callback(callback), m_context(context) {}
    ~CEngineOnDemand() override { delete m_built.load(std::memory_order_acquire); }
    CEngineOnDemand(const CEngineOnDemand&) = delete;
    CEngineOnDemand& operator=(const CEngineOnDemand&) = delete;

    // The engine, built now if it is not yet.
    CDownloadEngine& Get();
    // The engine when built; null otherwise. Builds nothing.
    CDownloadEngine* IfBuilt() const { return m_built.load(std::memory_order_acquire); }
    // Keeps the record until the engine is first needed. Only before the download is shared, and only while the
    // engine is not built.
    void Rest(RestingEngineRecord::Ptr record);

    // The manager's settings: handed to the engine, or kept for it until it is built.
    void SetProgressReports(BOOL on) override;
    void SetAutoMirrorSearch(DWORD on);
    void SetUnknownSizeRule(DWORD rule);
    void SetMirrorMinFileSize(DWORD bytes);
    void SetMeasureMirrors(DWORD on);
    void SetMaxMirrors(DWORD count);

    // The engine's answers; before it is built, those of the record it will start from (or of a new engine).
    CString GetUrl(BOOL withLogin) override;
    void SetSpeedLimit(LONG bytesPerSecond) override { Get().SetSpeedLimit(bytesPerSecond); }
    LONG GetSpeedLimit() override;
    int GetResumeSupport() override;
    int GetSectionCount() override;
    bool HasRunningSection() override;
    int CountRunningSections() override;
    int GetRunningThreadCount() override;
    ULONGLONG GetTotalSize() override;
    ULONGLONG GetServerSize() override;
    ULONGLONG GetDownloadedBytes() override;
    ULONGLONG GetRemainingBytes() override;
    DWORD GetSpeed() override;
    BOOL GetSectionInfo(int index, SectionRange& range) override;
    int GetLastFailure() const override;
    BOOL GetSectionInfo(int index, SectionInfo& out);
    bool IsComplete();
    bool IsSourceBusy(LONG source);
    CString GetContentType();
    CString GetOutputPath();
    int GetMirrorCount();
    void CopyMirrors(std::vector<MirrorInfo>& out);
    LONG GetHostRtt();
    void ReadSourceRecord(LONG mirror, const std::function<void(const SourceInfo&)>& read);
    DWORD GetEngineFlags();

    // fromEngine(engine) once the engine is built; before, fromRecord(record) under the lock that keeps the record
    // (null for a new download, whose engine would be new).
    template <class FromEngine, class FromRecord>
    auto Answer(FromEngine fromEngine, FromRecord fromRecord) const {
        if (CDownloadEngine* engine = IfBuilt()) return fromEngine(*engine);
        std::unique_lock hold(m_lock);
        if (CDownloadEngine* engine = IfBuilt()) {
            hold.unlock();
            return fromEngine(*engine);
        }
        return fromRecord(static_cast<const RestingEngineRecord*>(m_resting.get()));
    }

private:
    // The settings kept for an engine not yet built; the bits of set say which were given.
    enum SettingBit : DWORD {
        kSetProgressReports = 0x1,
        kSetAutoMirrorSearch = 0x2,
        kSetUnknownSizeRule = 0x4,
        kSetMirrorMinFileSize = 0x8,
        kSetMeasureMirrors = 0x10,
        kSetMaxMirrors = 0x20,
    };
    struct KeptSettings {
        DWORD set = 0;
        DWORD progressReports = 0;
        DWORD autoMirrorSearch = 0;
        DWORD unknownSizeRule = 0;
        DWORD mirrorMinFileSize = 0;
        DWORD measureMirrors = 0;
        DWORD maxMirrors = 0;
    };

    // Hands a setting to the engine, or keeps it.
    void setting(SettingBit bit, DWORD KeptSettings::*field, DWORD value, void (CDownloadEngine::*apply)(DWORD));
    void applyKept(CDownloadEngine& engine) const;

    EngineEventFunc m_callback;
    void* m_context;
    // The engine once built, owned; set once, under m_lock, and read without it (a listed download takes one
    // pointer for it).
    std::atomic<CDownloadEngine*> m_built{nullptr};
    mutable CCompactMutex m_lock;  // the engine's making, m_resting and m_kept
    RestingEngineRecord::Ptr m_resting;  // null once the engine is built
    KeptSettings m_kept;
};
