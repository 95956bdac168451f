// The saved download record: every section, the output path and sizes, the option block, the primary source
// and the mirrors, written through the framework's archive; and the older raw form, which is only read.
//
// Readers take nothing on trust: a count or a length is never used to allocate ahead, texts grow only with the
// bytes that are really there, and a record that ends early leaves the archive in its error state (or makes
// LoadFromBuffer return 0) before the download takes anything over.
#include "vxD.h"

#include "AppLog.h"
#include "FileHelpers.h"
#include "SealedText.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr UINT kBlockBytes = 88;
constexpr UINT kSectionEntryBytes = 64;
// The raw form begins with 4 bytes that are not interpreted.
constexpr DWORD kRawLeadBytes = 4;
constexpr DWORD kTextChunkChars = 4096;

void putU16(BYTE* at, WORD value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}
void putU32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
void putU64(BYTE* at, ULONGLONG value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
WORD getU16(const BYTE* at) { return static_cast<WORD>(at[0] | at[1] << 8); }
DWORD getU32(const BYTE* at) {
    DWORD value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
    return value;
}
ULONGLONG getU64(const BYTE* at) {
    ULONGLONG value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// The texts of each record in their saved order, with the place of each one's length in its block.
struct OptionText {
    COwnedString DownloadOptions::*field;
    UINT lengthAt;
};
constexpr OptionText kOptionTexts[] = {
    {&DownloadOptions::strLocalPath, 32},
    {&DownloadOptions::strTempExt, 60},
    {&DownloadOptions::strDefaultExt, 68},
    {&DownloadOptions::strHashId, 80},
};
constexpr size_t kOptionTextCount = std::size(kOptionTexts);

struct SourceText {
    COwnedString SourceInfo::*field;
    UINT lengthAt;
    bool secret;  // stored sealed
};
constexpr SourceText kSourceTexts[] = {
    {&SourceInfo::strUserAgent, 4, false},  {&SourceInfo::strPassword, 40, true},
    {&SourceInfo::strPath, 44, false},      {&SourceInfo::strProxy, 12, false},
    {&SourceInfo::strProxyPassword, 20, true}, {&SourceInfo::strProxyUser, 16, false},
    {&SourceInfo::strReferer, 52, false},   {&SourceInfo::strHost, 28, false},
    {&SourceInfo::strUser, 36, false},      {&SourceInfo::strTextExts, 68, false},
    {&SourceInfo::strCookie, 72, true},     {&SourceInfo::strPostData, 76, true},
};
constexpr size_t kSourceTextCount = std::size(kSourceTexts);

using OptionTexts = std::array<CString, kOptionTextCount>;
using SourceTexts = std::array<CString, kSourceTextCount>;
using OptionLengths = std::array<DWORD, kOptionTextCount>;
using SourceLengths = std::array<DWORD, kSourceTextCount>;

void encodeOptions(const DownloadOptions& o, const OptionTexts& texts, BYTE* block) {
    std::memset(block, 0, kBlockBytes);
    putU16(block + 0, o.wSize);
    putU32(block + 4, static_cast<DWORD>(o.dwSpeedLimit));
    putU32(block + 8, static_cast<DWORD>(o.dwMaxTries));
    putU32(block + 12, o.dwRetryDelay);
    putU32(block + 16, o.dwTimeOut);
    putU32(block + 20, o.dwSectMinSize);
    putU32(block + 24, static_cast<DWORD>(o.nMaxSections));
    putU32(block + 28, o.bResOnSlow);
    putU32(block + 36, o.bReserveSpace);
    putU32(block + 40, o.bFullSpeed);
    putU32(block + 44, o.dwRetryNotFound);
    putU32(block + 48, o.dwRetryDenied);
    putU32(block + 52, o.dwIfExists);
    putU32(block + 56, o.dwIfModified);
    putU32(block + 64, o.dwFlags);
    putU32(block + 72, o.bCheckHash);
    putU32(block + 76, o.dwHashFailAction);
    putU16(block + 84, o.wHashFunction);
    putU16(block + 86, o.wHashVariant);
    for (size_t i = 0; i < kOptionTextCount; ++i)
        putU32(block + kOptionTexts[i].lengthAt, static_cast<DWORD>(texts[i].GetLength()));
}

void decodeOptions(const BYTE* block, DownloadOptions& o, OptionLengths& lengths) {
    o.wSize = getU16(block + 0);
    o.dwSpeedLimit = static_cast<LONG>(getU32(block + 4));
    o.dwMaxTries = static_cast<LONG>(getU32(block + 8));
    o.dwRetryDelay = getU32(block + 12);
    o.dwTimeOut = getU32(block + 16);
    o.dwSectMinSize = getU32(block + 20);
    o.nMaxSections = static_cast<LONG>(getU32(block + 24));
    o.bResOnSlow = getU32(block + 28);
    o.bReserveSpace = getU32(block + 36);
    o.bFullSpeed = getU32(block + 40);
    o.dwRetryNotFound = getU32(block + 44);
    o.dwRetryDenied = getU32(block + 48);
    o.dwIfExists = getU32(block + 52);
    o.dwIfModified = getU32(block + 56);
    o.dwFlags = getU32(block + 64);
    o.bCheckHash = getU32(block + 72);
    o.dwHashFailAction = getU32(block + 76);
    o.wHashFunction = getU16(block + 84);
    o.wHashVariant = getU16(block + 86);
    for (size_t i = 0; i < kOptionTextCount; ++i) lengths[i] = getU32(block + kOptionTexts[i].lengthAt);
}

void encodeSource(const SourceInfo& s, const SourceTexts& texts, BYTE* block) {
    std::memset(block, 0, kBlockBytes);
    putU16(block + 0, s.wRollback);
    putU32(block + 8, s.dwAccessType);
    putU32(block + 24, s.dwProtocol);
    putU16(block + 32, s.wPort);
    putU32(block + 48, s.bHttp11);
    putU32(block + 56, s.bCookies);
    putU32(block + 60, s.dwFtpFlags);
    putU32(block + 64, s.dwFtpType);
    putU32(block + 80, s.dwSourceFlags);
    putU16(block + 84, s.wSlowRatio);
    putU16(block + 86, s.wSlowMinutes);
    for (size_t i = 0; i < kSourceTextCount; ++i)
        putU32(block + kSourceTexts[i].lengthAt, static_cast<DWORD>(texts[i].GetLength()));
}

void decodeSource(const BYTE* block, SourceInfo& s, SourceLengths& lengths) {
    s.wRollback = getU16(block + 0);
    s.dwAccessType = getU32(block + 8);
    s.dwProtocol = getU32(block + 24);
    s.wPort = getU16(block + 32);
    s.bHttp11 = getU32(block + 48);
    s.bCookies = getU32(block + 56);
    s.dwFtpFlags = getU32(block + 60);
    s.dwFtpType = getU32(block + 64);
    s.dwSourceFlags = getU32(block + 80);
    s.wSlowRatio = getU16(block + 84);
    s.wSlowMinutes = getU16(block + 86);
    for (size_t i = 0; i < kSourceTextCount; ++i) lengths[i] = getU32(block + kSourceTexts[i].lengthAt);
}

// The texts as they are written: secrets sealed.
SourceTexts storedTexts(const SourceInfo& s) {
    SourceTexts texts;
    for (size_t i = 0; i < kSourceTextCount; ++i) {
        const CString clear = (s.*kSourceTexts[i].field).ToCString();
        if (kSourceTexts[i].secret) SealText(clear, texts[i]);  // a secret that cannot be sealed is not saved
        else texts[i] = clear;
    }
    return texts;
}

void writeText(CArchive& ar, const CString& text) {
    std::vector<BYTE> bytes(static_cast<size_t>(text.GetLength()) * 2);
    for (int i = 0; i < text.GetLength(); ++i) putU16(&bytes[2 * static_cast<size_t>(i)], text[i]);
    if (!bytes.empty()) ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

void writeSource(CArchive& ar, const SourceInfo& s, const SourceTexts& texts) {
    BYTE block[kBlockBytes];
    encodeSource(s, texts, block);
    ar.Write(block, kBlockBytes);
}

void writeSourceTexts(CArchive& ar, const SourceTexts& texts) {
    for (const CString& text : texts) writeText(ar, text);
}

void encodeSection(const SectionInfo& s, BYTE* entry) {
    putU32(entry + 0, static_cast<DWORD>(s.index));
    putU32(entry + 4, static_cast<DWORD>(s.lastResult));
    putU32(entry + 8, static_cast<DWORD>(s.mirrorIndex));
    putU32(entry + 12, s.state);
    putU64(entry + 16, s.start);
    putU64(entry + 24, s.current);
    putU64(entry + 32, s.end);
    putU64(entry + 40, s.savedStart);
    putU64(entry + 48, s.savedCurrent);
    putU64(entry + 56, s.savedEnd);
}

// A stored section comes back idle unless it was finished; what only a running worker has starts at 0.
SectionInfo decodeSection(const BYTE* entry) {
    SectionInfo s;
    s.index = static_cast<LONG>(getU32(entry + 0));
    s.lastResult = static_cast<InetResult>(getU32(entry + 4));
    s.mirrorIndex = static_cast<LONG>(getU32(entry + 8));
    s.state = getU32(entry + 12) == SECTION_STATE_FINISHED ? SECTION_STATE_FINISHED : SECTION_STATE_IDLE;
    s.start = getU64(entry + 16);
    s.current = getU64(entry + 24);
    s.end = getU64(entry + 32);
    s.savedStart = getU64(entry + 40);
    s.savedCurrent = getU64(entry + 48);
    s.savedEnd = getU64(entry + 56);
    return s;
}

// Where a record is read from.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // false when the data ends first.
    virtual bool read(BYTE* out, size_t count) = 0;
    // Whether a stored text length can be taken at all.
    virtual bool acceptsLength(DWORD) const { return true; }

    bool readU32(DWORD& value) {
        BYTE bytes[4];
        if (!read(bytes, sizeof bytes)) return false;
        value = getU32(bytes);
        return true;
    }

    // Read in chunks, so that memory grows only with the characters that are really there.
    bool readText(DWORD length, CString& out) {
        if (!acceptsLength(length)) return false;
        plat::wstring text;
        BYTE chunk[kTextChunkChars * 2];
        while (length > 0) {
            const DWORD chars = length < kTextChunkChars ? length : kTextChunkChars;
            if (!read(chunk, chars * 2)) return false;
            for (DWORD i = 0; i < chars; ++i) text.push_back(static_cast<char16_t>(getU16(chunk + 2 * i)));
            length -= chars;
        }
        out = CString(std::move(text));
        return true;
    }
};

// The current form. A short read leaves the archive in its error state: the caller's sign of a bad record.
class ArchiveSource : public RecordSource {
public:
    explicit ArchiveSource(CArchive& ar) : m_ar(ar) {}
    bool read(BYTE* out, size_t count) override {
        if (m_ar.IsError()) return false;
        if (m_ar.Read(out, static_cast<UINT>(count)) == count) return true;
        // The data ended: one more extraction puts the archive in its error state.
        BYTE past;
        m_ar >> past;
        return false;
    }

private:
    CArchive& m_ar;
};

// The raw form in a memory block.
class BlockSource : public RecordSource {
public:
    BlockSource(const BYTE* block, size_t size) : m_block(block), m_size(size) {}
    bool read(BYTE* out, size_t count) override {
        if (m_size - m_used < count) return false;
        std::memcpy(out, m_block + m_used, count);
        m_used += count;
        return true;
    }
    bool acceptsLength(DWORD length) const override { return static_cast<LONG>(length) >= 0; }
    size_t used() const { return m_used; }

private:
    const BYTE* m_block;
    size_t m_size;
    size_t m_used = 0;
};

bool readSourceBlock(RecordSource& in, SourceInfo& source, SourceLengths& lengths) {
    BYTE block[kBlockBytes];
    if (!in.read(block, kBlockBytes)) return false;
    decodeSource(block, source, lengths);
    return true;
}

bool readSourceTexts(RecordSource& in, const SourceLengths& lengths, SourceInfo& source) {
    for (size_t i = 0; i < kSourceTextCount; ++i) {
        CString text;
        if (!in.readText(lengths[i], text)) return false;
        (source.*kSourceTexts[i].field).Assign(kSourceTexts[i].secret ? OpenSealedText(text) : text);
    }
    return true;
}

// A path made with "%sdrive%" follows the program to the drive it runs from now.
void followProgramDrive(COwnedString& path) {
    const WCHAR drive = GetProgramDriveLetter();
    const bool driveIsLetter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
    CString text = path.ToCString();
    if (!driveIsLetter || text.GetLength() < 2 || text[1] != u':') return;
    text.SetAt(0, drive);
    path.Assign(text);
}

}  // namespace

struct SavedJobRecord {
    DownloadOptions options;
    SourceInfo primary;
    DWORD flags = 0;
    DWORD fileState = 0;
    std::vector<SourceInfo> mirrors;
    std::vector<LONG> mirrorRtts;
    LONG hostRtt = -1;
};

namespace {

// Items 6 to 14 of the current form, which the raw form holds in the same order.
bool readJobRecord(RecordSource& in, bool rawForm, SavedJobRecord& record) {
    BYTE block[kBlockBytes];
    OptionLengths optionLengths;
    if (!in.read(block, kBlockBytes)) return false;
    decodeOptions(block, record.options, optionLengths);
    SourceLengths primaryLengths;
    DWORD mirrorCount = 0;
    if (!readSourceBlock(in, record.primary, primaryLengths) || !in.readU32(record.flags) ||
        !in.readU32(record.fileState) || !in.readU32(mirrorCount))
        return false;
    for (size_t i = 0; i < kOptionTextCount; ++i) {
        CString text;
        if (!in.readText(optionLengths[i], text)) return false;
        (record.options.*kOptionTexts[i].field).Assign(text);
    }
    if (rawForm && (record.fileState & kFilePathFromDrive)) followProgramDrive(record.options.strLocalPath);
    if (!readSourceTexts(in, primaryLengths, record.primary)) return false;
    for (DWORD m = 0; m < mirrorCount; ++m) {
        SourceInfo mirror;
        SourceLengths lengths;
        DWORD enabled = 0;  // the current form's enabled flag; 4 bytes not interpreted in the raw form
        if (!readSourceBlock(in, mirror, lengths) || !in.readU32(enabled) || !readSourceTexts(in, lengths, mirror))
            return false;
        record.mirrors.push_back(std::move(mirror));
    }
    if (mirrorCount == 0) return true;
    for (DWORD m = 0; m < mirrorCount; ++m) {
        DWORD rtt = 0;
        if (!in.readU32(rtt)) return false;
        record.mirrorRtts.push_back(static_cast<LONG>(rtt));
    }
    DWORD hostRtt = 0;
    if (!in.readU32(hostRtt)) return false;
    record.hostRtt = static_cast<LONG>(hostRtt);
    return true;
}

}  // namespace

void CDownloadEngine::Serialize(CArchive& ar) {
    if (ar.IsStoring()) storeSections(ar);
    else loadSections(ar);
}

void CDownloadEngine::storeSections(CArchive& ar) {
    std::vector<SectionInfo> sections;
    {
        CMutexLockGuard list(m_sections.GetLock());
        m_sectionLock.Enter();
        for (int i = 0; i < m_sections.GetCount(); ++i) sections.push_back(m_sections.GetAt(i)->value);
        m_sectionLock.Leave();
    }
    ar << static_cast<DWORD>(sections.size());
    for (const SectionInfo& section : sections) {
        BYTE entry[kSectionEntryBytes];
        encodeSection(section, entry);
        ar.Write(entry, kSectionEntryBytes);
    }
    ar << GetLocalPath();
    ar << GetEngineFlags();
    ar << GetServerSize();
    ar << GetTotalSize();
}

void CDownloadEngine::loadSections(CArchive& ar) {
    ArchiveSource in(ar);
    DWORD count = 0;
    if (!in.readU32(count)) return;
    std::vector<SectionInfo> sections;
    for (DWORD i = 0; i < count; ++i) {
        BYTE entry[kSectionEntryBytes];
        if (!in.read(entry, kSectionEntryBytes)) return;
        sections.push_back(decodeSection(entry));
    }
    CString outputPath;
    DWORD flags = 0;
    ULONGLONG serverSize = 0;
    ULONGLONG totalSize = 0;
    ar >> outputPath >> flags >> serverSize >> totalSize;
    if (ar.IsError()) return;
    m_sections.RemoveAll();
    for (const SectionInfo& section : sections) AppendSection(section);
    SetOutputPath(outputPath);
    SetEngineFlags(flags);
    SetServerSize(serverSize);
    SetTotalSize(totalSize);
}

void vxD::Serialize(CArchive& ar) {
    if (ar.IsStoring()) storeRecord(ar);
    else loadRecord(ar);
}

void vxD::storeRecord(CArchive& ar) {
    m_engine.Serialize(ar);
    OptionTexts optionTexts;
    for (size_t i = 0; i < kOptionTextCount; ++i)
        optionTexts[i] = i == 0 ? savedLocalPath() : (m_options.*kOptionTexts[i].field).ToCString();
    const SourceTexts primaryTexts = storedTexts(GetSource());
    std::vector<MirrorInfo> mirrors;
    m_engine.CopyMirrors(mirrors);

    BYTE block[kBlockBytes];
    encodeOptions(m_options, optionTexts, block);
    ar.Write(block, kBlockBytes);
    writeSource(ar, GetSource(), primaryTexts);
    ar << static_cast<DWORD>(m_dwFlags & kJobComplete);
    ar << static_cast<DWORD>(m_dwFileState);
    ar << static_cast<DWORD>(mirrors.size());
    for (const CString& text : optionTexts) writeText(ar, text);
    writeSourceTexts(ar, primaryTexts);
    for (const MirrorInfo& mirror : mirrors) {
        const SourceTexts texts = storedTexts(mirror);
        writeSource(ar, mirror, texts);
        ar << mirror.bEnabled;
        writeSourceTexts(ar, texts);
    }
    if (mirrors.empty()) return;
    for (const MirrorInfo& mirror : mirrors) ar << mirror.nRtt;
    ar << m_engine.GetHostRtt();
}

void vxD::loadRecord(CArchive& ar) {
    m_engine.Serialize(ar);
    if (ar.IsError()) return;
    ArchiveSource in(ar);
    SavedJobRecord record;
    if (!readJobRecord(in, false, record)) return;
    adoptRecord(record);
    m_engine.ValidateLoadedSections();
    noteLoadedCompletion();
}

BOOL vxD::LoadFromBuffer(const BYTE* block, DWORD* length) {
    if (!block || !length || *length < kRawLeadBytes + kBlockBytes) return FALSE;
    const DWORD available = *length;
    const DWORD declared = getU32(block + kRawLeadBytes);
    if (static_cast<LONG>(declared) < 0 || declared > available - kRawLeadBytes) return FALSE;
    BlockSource in(block, available);
    BYTE lead[kRawLeadBytes];
    in.read(lead, kRawLeadBytes);
    SavedJobRecord record;
    if (!readJobRecord(in, true, record)) return FALSE;
    adoptRecord(record);
    *length = static_cast<DWORD>(in.used());
    return TRUE;
}

void vxD::adoptRecord(SavedJobRecord& record) {
    {
        std::lock_guard hold(m_fileLock);
        m_options = std::move(record.options);
    }
    GetSource() = std::move(record.primary);
    // Only completion survives a save; any other flag would belong to a job that no longer runs.
    m_dwFlags = record.flags & kJobComplete;
    m_dwFileState = record.fileState;
    for (const SourceInfo& mirror : record.mirrors) m_engine.AddMirror(mirror, 1, TRUE);
    for (size_t i = 0; i < record.mirrorRtts.size(); ++i) m_engine.SetMirrorRtt(static_cast<int>(i), record.mirrorRtts[i]);
    if (!record.mirrors.empty()) m_engine.SetHostRtt(record.hostRtt);
}
