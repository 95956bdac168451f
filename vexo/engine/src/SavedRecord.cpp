// The saved download record: every section, the output path and sizes, the option block, the primary source
// and the mirrors, written through the framework's archive; and the older raw form, which is only read. A
// finished download's engine part waits as read until its engine is first needed.
//
// Readers take nothing on trust: a count or a length is never used to allocate ahead, texts grow only with the
// bytes that are really there, and a record that ends early leaves the archive in its error state (or makes
// LoadFromBuffer return 0) before the download takes anything over.
#include "vxD.h"

#include "AppLog.h"
#include "FileHelpers.h"
#include "OutOfMemory.h"
#include "SealedText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr UINT kBlockBytes = 88;
constexpr UINT kSectionEntryBytes = 64;
// Room made for the sections of a record before they are read.
constexpr DWORD kSectionsReservedAtLoad = 32;
// The raw form begins with 4 bytes that are not interpreted.
constexpr DWORD kRawLeadBytes = 4;
constexpr DWORD kTextChunkChars = 4096;
// Bytes 2-3 of the option block, zero in every older record: the form of the tail after the record's last item.
constexpr UINT kTailFormAt = 2;
constexpr WORD kNoTail = 0;
constexpr WORD kTailForm = 1;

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

// One number of a saved block: where it lies and its width, which its member's type gives. Writing and reading
// use the same table, so the two cannot disagree on the layout.
template <class Owner>
struct BlockField {
    UINT at;
    void (*put)(const Owner&, BYTE*);
    void (*get)(const BYTE*, Owner&);
};

template <class Value>
void putValue(BYTE* at, Value value) {
    if constexpr (sizeof(Value) == 2) putU16(at, static_cast<WORD>(value));
    else if constexpr (sizeof(Value) == 8) putU64(at, static_cast<ULONGLONG>(value));
    else putU32(at, static_cast<DWORD>(value));
}

template <class Value>
Value getValue(const BYTE* at) {
    if constexpr (sizeof(Value) == 2) return static_cast<Value>(getU16(at));
    else if constexpr (sizeof(Value) == 8) return static_cast<Value>(getU64(at));
    else return static_cast<Value>(getU32(at));
}

template <class Owner, class Value>
Owner ownerOf(Value Owner::*);

template <auto Member>
constexpr auto field(UINT at) {
    using Owner = decltype(ownerOf(Member));
    using Value = std::remove_cvref_t<decltype(std::declval<Owner&>().*Member)>;
    return BlockField<Owner>{at, [](const Owner& o, BYTE* to) { putValue<Value>(to, o.*Member); },
                             [](const BYTE* from, Owner& o) { o.*Member = getValue<Value>(from); }};
}

constexpr BlockField<DownloadOptions> kOptionFields[] = {
    field<&DownloadOptions::wSize>(0),
    field<&DownloadOptions::dwSpeedLimit>(4),
    field<&DownloadOptions::dwMaxTries>(8),
    field<&DownloadOptions::dwRetryDelay>(12),
    field<&DownloadOptions::dwTimeOut>(16),
    field<&DownloadOptions::dwSectMinSize>(20),
    field<&DownloadOptions::nMaxSections>(24),
    field<&DownloadOptions::bResOnSlow>(28),
    field<&DownloadOptions::bReserveSpace>(36),
    field<&DownloadOptions::bFullSpeed>(40),
    field<&DownloadOptions::dwRetryNotFound>(44),
    field<&DownloadOptions::dwRetryDenied>(48),
    field<&DownloadOptions::dwIfExists>(52),
    field<&DownloadOptions::dwIfModified>(56),
    field<&DownloadOptions::dwFlags>(64),
    field<&DownloadOptions::bCheckHash>(72),
    field<&DownloadOptions::dwHashFailAction>(76),
    field<&DownloadOptions::wHashFunction>(84),
    field<&DownloadOptions::wHashVariant>(86),
};

constexpr BlockField<SourceInfo> kSourceFields[] = {
    field<&SourceInfo::wRollback>(0),     field<&SourceInfo::dwAccessType>(8), field<&SourceInfo::dwProtocol>(24),
    field<&SourceInfo::wPort>(32),        field<&SourceInfo::bHttp11>(48),     field<&SourceInfo::bCookies>(56),
    field<&SourceInfo::dwFtpFlags>(60),   field<&SourceInfo::dwFtpType>(64),   field<&SourceInfo::dwSourceFlags>(80),
    field<&SourceInfo::wSlowRatio>(84),   field<&SourceInfo::wSlowMinutes>(86),
};

constexpr BlockField<SectionInfo> kSectionFields[] = {
    field<&SectionInfo::index>(0),       field<&SectionInfo::lastResult>(4),    field<&SectionInfo::mirrorIndex>(8),
    field<&SectionInfo::state>(12),      field<&SectionInfo::start>(16),        field<&SectionInfo::current>(24),
    field<&SectionInfo::end>(32),        field<&SectionInfo::savedStart>(40),   field<&SectionInfo::savedCurrent>(48),
    field<&SectionInfo::savedEnd>(56),
};

// A block: its numbers, then the lengths of the texts that follow it.
template <class Owner, size_t Fields, class Texts, size_t Count>
void encodeBlock(const Owner& owner, const BlockField<Owner> (&fields)[Fields], const Texts (&texts)[Count],
                 const std::array<CString, Count>& values, BYTE* block) {
    std::memset(block, 0, kBlockBytes);
    for (const auto& f : fields) f.put(owner, block + f.at);
    for (size_t i = 0; i < Count; ++i) putU32(block + texts[i].lengthAt, static_cast<DWORD>(values[i].GetLength()));
}

template <class Owner, size_t Fields, class Texts, size_t Count>
void decodeBlock(const BYTE* block, const BlockField<Owner> (&fields)[Fields], const Texts (&texts)[Count], Owner& owner,
                 std::array<DWORD, Count>& lengths) {
    for (const auto& f : fields) f.get(block + f.at, owner);
    for (size_t i = 0; i < Count; ++i) lengths[i] = getU32(block + texts[i].lengthAt);
}

void encodeOptions(const DownloadOptions& o, const OptionTexts& texts, BYTE* block) {
    encodeBlock(o, kOptionFields, kOptionTexts, texts, block);
}

void decodeOptions(const BYTE* block, DownloadOptions& o, OptionLengths& lengths) {
    decodeBlock(block, kOptionFields, kOptionTexts, o, lengths);
}

void encodeSource(const SourceInfo& s, const SourceTexts& texts, BYTE* block) {
    encodeBlock(s, kSourceFields, kSourceTexts, texts, block);
}

void decodeSource(const BYTE* block, SourceInfo& s, SourceLengths& lengths) {
    decodeBlock(block, kSourceFields, kSourceTexts, s, lengths);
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
    for (const auto& f : kSectionFields) f.put(s, entry + f.at);
}

// A stored section comes back idle unless it was finished; what only a running worker has starts at 0.
SectionInfo decodeSection(const BYTE* entry) {
    SectionInfo s;
    for (const auto& f : kSectionFields) f.get(entry + f.at, s);
    s.state = s.state == SECTION_STATE_FINISHED ? SECTION_STATE_FINISHED : SECTION_STATE_IDLE;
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
            // Grown once a chunk, by what was read: a text of a record is made in one step.
            text.reserve(text.size() + chars);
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

// A resting record: the header, then the sections, their positions when kept, then the texts.

namespace {

constexpr size_t kRestingSectionsAt = (sizeof(RestingEngineRecord) + alignof(RestingEngineRecord::Section) - 1) /
                                      alignof(RestingEngineRecord::Section) * alignof(RestingEngineRecord::Section);
static_assert(RestingEngineRecord::kSourceBlockBytes == kBlockBytes);

// The primary source's texts read in place from the record, or copied out of it.
template <class Take>
void takeRestingTexts(const BYTE* block, const WCHAR* text, SourceInfo& source, Take take) {
    SourceLengths lengths;
    decodeSource(block, source, lengths);
    for (size_t i = 0; i < kSourceTextCount; ++i) {
        take(source.*kSourceTexts[i].field, text, lengths[i]);
        text += lengths[i] + 1;
    }
}

}  // namespace

RestingEngineRecord::Ptr RestingEngineRecord::Make(const std::vector<Section>& sections,
                                                   const std::vector<ULONGLONG>& currents, const CString& outputPath,
                                                   DWORD flags, ULONGLONG serverSize, ULONGLONG totalSize,
                                                   const SourceInfo& primary, const CString& versionTag,
                                                   const CString& versionModified) {
    const bool version = !versionTag.IsEmpty() || !versionModified.IsEmpty();
    size_t chars = static_cast<size_t>(outputPath.GetLength()) + 1;
    for (const SourceText& text : kSourceTexts) chars += (primary.*text.field).GetLength() + 1;
    if (version) chars += static_cast<size_t>(versionTag.GetLength() + versionModified.GetLength()) + 2;
    void* memory = AllocWithRetry(kRestingSectionsAt + sections.size() * sizeof(Section) +
                                  currents.size() * sizeof(ULONGLONG) + chars * sizeof(WCHAR));
    Ptr record(new (memory) RestingEngineRecord);
    record->m_serverSize = serverSize;
    record->m_totalSize = totalSize;
    record->m_flags = flags;
    record->m_sectionCount = static_cast<DWORD>(sections.size());
    record->m_outputPathChars = static_cast<DWORD>(outputPath.GetLength());
    record->m_parts = (currents.empty() ? 0 : kCurrentsPart) | (version ? kVersionPart : 0);
    for (const auto& f : kSourceFields) f.put(primary, record->m_primaryBlock + f.at);
    std::uninitialized_copy(sections.begin(), sections.end(), const_cast<Section*>(record->sections()));
    std::uninitialized_copy(currents.begin(), currents.end(), const_cast<ULONGLONG*>(record->currents()));

    auto* text = const_cast<WCHAR*>(record->texts());
    const auto append = [&text](LPCWSTR from, size_t length) {
        std::copy_n(from, length, text);
        text += length;
        *text++ = 0;
    };
    append(outputPath.GetString(), static_cast<size_t>(outputPath.GetLength()));
    for (const SourceText& source : kSourceTexts) {
        const COwnedString& field = primary.*source.field;
        putU32(record->m_primaryBlock + source.lengthAt, static_cast<DWORD>(field.GetLength()));
        append(field.GetOrEmpty(), field.GetLength());
    }
    if (version) {
        append(versionTag.GetString(), static_cast<size_t>(versionTag.GetLength()));
        append(versionModified.GetString(), static_cast<size_t>(versionModified.GetLength()));
    }
    return record;
}

void RestingEngineRecord::Free::operator()(RestingEngineRecord* record) const {
    record->~RestingEngineRecord();
    std::free(record);
}

const RestingEngineRecord::Section* RestingEngineRecord::sections() const {
    return reinterpret_cast<const Section*>(reinterpret_cast<const BYTE*>(this) + kRestingSectionsAt);
}

const WCHAR* RestingEngineRecord::texts() const {
    return reinterpret_cast<const WCHAR*>(currents() + ((m_parts & kCurrentsPart) ? m_sectionCount : 0));
}

void RestingEngineRecord::CopyFileVersion(CString& entityTag, CString& lastModified) const {
    entityTag.Empty();
    lastModified.Empty();
    if (!(m_parts & kVersionPart)) return;
    const WCHAR* text = texts() + m_outputPathChars + 1;
    for (const SourceText& source : kSourceTexts) text += getU32(m_primaryBlock + source.lengthAt) + 1;
    // Validators come from reply headers, which hold no NUL: each text ends at its own.
    entityTag = text;
    lastModified = text + entityTag.GetLength() + 1;
}

ULONGLONG RestingEngineRecord::Remaining() const {
    ULONGLONG remaining = 0;
    for (size_t i = 0; i < m_sectionCount; ++i) remaining += sections()[i].end - Current(i);
    return remaining;
}

bool RestingEngineRecord::IsComplete() const {
    return m_sectionCount > 0 && std::all_of(sections(), sections() + m_sectionCount, [](const Section& section) {
               return section.state == SECTION_STATE_FINISHED;
           });
}

SourceInfo RestingEngineRecord::Primary() const {
    SourceInfo primary;
    takeRestingTexts(m_primaryBlock, texts() + m_outputPathChars + 1, primary,
                     [](COwnedString& field, LPCWSTR text, size_t length) { field.Assign(text, length); });
    return primary;
}

void RestingEngineRecord::ReadPrimary(const std::function<void(const SourceInfo&)>& read) const {
    SourceInfo lent;
    struct GiveBack {
        SourceInfo& source;
        ~GiveBack() {
            for (const SourceText& text : kSourceTexts) (source.*text.field).Unlend();
        }
    } giveBack{lent};
    takeRestingTexts(m_primaryBlock, texts() + m_outputPathChars + 1, lent,
                     [](COwnedString& field, LPCWSTR text, size_t length) { field.Lend(text, length); });
    read(lent);
}

struct SavedJobRecord {
    DownloadOptions options;
    SourceInfo primary;
    DWORD flags = 0;
    DWORD fileState = 0;
    std::vector<SourceInfo> mirrors;
    std::vector<LONG> mirrorRtts;
    LONG hostRtt = -1;
    WORD tailForm = kNoTail;
    CString versionTag;
    CString versionModified;
};

namespace {

// The tail: its byte count, then the validators of the version of the server's file the download holds (ETag,
// Last-Modified), each as a character count and the characters. What a later form adds after them is stepped over.
// Damage inside the tail costs the download only its version: its resume then compares sizes, as an older record's.
bool readTail(RecordSource& in, SavedJobRecord& record) {
    DWORD count = 0;
    if (!in.readU32(count)) return false;
    std::vector<BYTE> tail;
    BYTE chunk[kTextChunkChars];
    while (tail.size() < count) {
        const size_t part = std::min<size_t>(count - tail.size(), sizeof chunk);
        if (!in.read(chunk, part)) return false;
        tail.insert(tail.end(), chunk, chunk + part);
    }
    BlockSource items(tail.data(), tail.size());
    DWORD tagChars = 0, modifiedChars = 0;
    CString tag, modified;
    if (items.readU32(tagChars) && items.readText(tagChars, tag) && items.readU32(modifiedChars) &&
        items.readText(modifiedChars, modified)) {
        record.versionTag = tag;
        record.versionModified = modified;
    }
    return true;
}

void writeTail(CArchive& ar, const CString& versionTag, const CString& versionModified) {
    ar << static_cast<DWORD>(8 + 2 * (versionTag.GetLength() + versionModified.GetLength()));
    for (const CString* text : {&versionTag, &versionModified}) {
        ar << static_cast<DWORD>(text->GetLength());
        writeText(ar, *text);
    }
}

// Items 6 to 14 of the current form, which the raw form holds in the same order.
bool readJobRecord(RecordSource& in, bool rawForm, SavedJobRecord& record) {
    BYTE block[kBlockBytes];
    OptionLengths optionLengths;
    if (!in.read(block, kBlockBytes)) return false;
    decodeOptions(block, record.options, optionLengths);
    // The raw form's spare bytes were never promised to be zero.
    record.tailForm = rawForm ? kNoTail : getU16(block + kTailFormAt);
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
    if (mirrorCount > 0) {
        for (DWORD m = 0; m < mirrorCount; ++m) {
            DWORD rtt = 0;
            if (!in.readU32(rtt)) return false;
            record.mirrorRtts.push_back(static_cast<LONG>(rtt));
        }
        DWORD hostRtt = 0;
        if (!in.readU32(hostRtt)) return false;
        record.hostRtt = static_cast<LONG>(hostRtt);
    }
    return record.tailForm == kNoTail || readTail(in, record);
}


// The engine's part of a record as read.
struct SavedEngineRecord {
    std::vector<SectionInfo> sections;
    CString outputPath;
    DWORD flags = 0;
    ULONGLONG serverSize = 0;
    ULONGLONG totalSize = 0;
};

bool readEngineRecord(CArchive& ar, SavedEngineRecord& record) {
    ArchiveSource in(ar);
    DWORD count = 0;
    if (!in.readU32(count)) return false;
    // The count is not trusted, but a real one is small: the sections are made in one step as read.
    record.sections.reserve(std::min<DWORD>(count, kSectionsReservedAtLoad));
    for (DWORD i = 0; i < count; ++i) {
        BYTE entry[kSectionEntryBytes];
        if (!in.read(entry, kSectionEntryBytes)) return false;
        record.sections.push_back(decodeSection(entry));
    }
    ar >> record.outputPath >> record.flags >> record.serverSize >> record.totalSize;
    return !ar.IsError();
}

void writeEngineRecord(CArchive& ar, const std::vector<SectionInfo>& sections, const CString& outputPath, DWORD flags,
                       ULONGLONG serverSize, ULONGLONG totalSize) {
    ar << static_cast<DWORD>(sections.size());
    for (const SectionInfo& section : sections) {
        BYTE entry[kSectionEntryBytes];
        encodeSection(section, entry);
        ar.Write(entry, kSectionEntryBytes);
    }
    ar << outputPath << flags << serverSize << totalSize;
}

// The engine's part as the engine built from the record would write it; a new engine's without a record.
void writeRestingRecord(CArchive& ar, const RestingEngineRecord* record) {
    std::vector<SectionInfo> sections;
    if (!record) return writeEngineRecord(ar, sections, CString(), 0, 0, 0);
    for (const RestingEngineRecord::Section& resting : record->Sections()) {
        SectionInfo section;
        section.index = static_cast<LONG>(sections.size());
        section.start = section.savedStart = resting.start;
        section.end = section.savedEnd = resting.end;
        section.current = section.savedCurrent = record->Current(sections.size());
        section.lastResult = resting.lastResult;
        section.state = resting.state;
        sections.push_back(section);
    }
    writeEngineRecord(ar, sections, record->OutputPath(), record->Flags(), record->ServerSize(), record->TotalSize());
}

// Into a new engine, or one whose sections were removed.
void applyEngineRecord(CDownloadEngine& engine, const SavedEngineRecord& record) {
    for (const SectionInfo& section : record.sections) engine.AppendSection(section);
    engine.SetOutputPath(record.outputPath);
    engine.SetEngineFlags(record.flags);
    engine.SetServerSize(record.serverSize);
    engine.SetTotalSize(record.totalSize);
}

// The sections as the engine would hold them once loaded: a section counted as finished short of its end goes on
// (as ValidateLoadedSections has it).
RestingEngineRecord::Ptr restingRecordOf(const SavedEngineRecord& engineRecord, const SavedJobRecord& job) {
    std::vector<RestingEngineRecord::Section> sections;
    std::vector<ULONGLONG> currents;
    sections.reserve(engineRecord.sections.size());
    for (const SectionInfo& section : engineRecord.sections) {
        const bool finished = section.state == SECTION_STATE_FINISHED && section.current == section.end;
        sections.push_back({section.start, section.end, section.lastResult,
                            finished ? DWORD{SECTION_STATE_FINISHED} : DWORD{SECTION_STATE_IDLE}});
        currents.push_back(section.current);
    }
    const bool allAtTheirEnds = std::all_of(engineRecord.sections.begin(), engineRecord.sections.end(),
                                            [](const SectionInfo& section) { return section.current == section.end; });
    if (allAtTheirEnds) currents.clear();
    // A download with nothing left to resume keeps no version.
    const bool resumable = std::any_of(sections.begin(), sections.end(), [](const RestingEngineRecord::Section& s) {
        return s.state != SECTION_STATE_FINISHED;
    });
    const CString none;
    return RestingEngineRecord::Make(sections, currents, engineRecord.outputPath, engineRecord.flags,
                                     engineRecord.serverSize, engineRecord.totalSize, job.primary,
                                     resumable ? job.versionTag : none, resumable ? job.versionModified : none);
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
    writeEngineRecord(ar, sections, GetLocalPath(), GetEngineFlags(), GetServerSize(), GetTotalSize());
}

void CDownloadEngine::loadSections(CArchive& ar) {
    SavedEngineRecord record;
    if (!readEngineRecord(ar, record)) return;
    m_sections.RemoveAll();
    applyEngineRecord(*this, record);
}

void vxD::Serialize(CArchive& ar) {
    if (ar.IsStoring()) storeRecord(ar);
    else loadRecord(ar);
}

void vxD::storeRecord(CArchive& ar) {
    // A waiting record keeps its version only while it has something left to resume.
    CString versionTag, versionModified;
    m_engine.Answer(
        [&](CDownloadEngine& engine) {
            engine.Serialize(ar);
            engine.CopyFileVersion(versionTag, versionModified);
        },
        [&](const RestingEngineRecord* record) {
            writeRestingRecord(ar, record);
            if (record) record->CopyFileVersion(versionTag, versionModified);
        });
    // Only a record with something in its tail has one: the others stay as older releases wrote them.
    const bool tail = !versionTag.IsEmpty() || !versionModified.IsEmpty();
    OptionTexts optionTexts;
    for (size_t i = 0; i < kOptionTextCount; ++i)
        optionTexts[i] = i == 0 ? savedLocalPath() : (m_options.*kOptionTexts[i].field).ToCString();
    SourceInfo primary;
    m_engine.ReadSourceRecord(kPrimarySource, [&](const SourceInfo& source) { primary = source; });
    const SourceTexts primaryTexts = storedTexts(primary);
    std::vector<MirrorInfo> mirrors;
    m_engine.CopyMirrors(mirrors);

    BYTE block[kBlockBytes];
    encodeOptions(m_options, optionTexts, block);
    putU16(block + kTailFormAt, tail ? kTailForm : kNoTail);
    ar.Write(block, kBlockBytes);
    writeSource(ar, primary, primaryTexts);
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
    if (!mirrors.empty()) {
        for (const MirrorInfo& mirror : mirrors) ar << mirror.nRtt;
        ar << m_engine.GetHostRtt();
    }
    if (tail) writeTail(ar, versionTag, versionModified);
}

void vxD::loadRecord(CArchive& ar) {
    SavedEngineRecord engineRecord;
    if (!readEngineRecord(ar, engineRecord)) return;
    ArchiveSource in(ar);
    SavedJobRecord record;
    if (!readJobRecord(in, false, record)) return;
    adoptRecord(record);
    if (canRest(record, engineRecord.sections)) {
        m_engine.Rest(restingRecordOf(engineRecord, record));
    } else {
        CDownloadEngine& built = engine();
        applyEngineRecord(built, engineRecord);
        adoptSources(record);
        built.ValidateLoadedSections();
    }
    noteLoadedCompletion();
}

// A record the loaded engine would take as it is (no mirror to check, no damage to drop, a known end for each
// section), with every section finished when the job is flagged complete.
bool vxD::canRest(const SavedJobRecord& job, const std::vector<SectionInfo>& sections) {
    if (!job.mirrors.empty() || sections.empty()) return false;
    const bool complete = (job.flags & kJobComplete) != 0;
    return std::all_of(sections.begin(), sections.end(), [complete](const SectionInfo& s) {
        const bool inPlace = s.end != kUnknownBytes && s.start <= s.current && s.current <= s.end;
        return inPlace && (!complete || (s.state == SECTION_STATE_FINISHED && s.current == s.end));
    });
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
    adoptSources(record);
    *length = static_cast<DWORD>(in.used());
    return TRUE;
}

void vxD::adoptRecord(SavedJobRecord& record) {
    {
        std::lock_guard hold(m_fileLock);
        m_options = std::move(record.options);
    }
    notifyPathChanged();
    // Only completion survives a save; any other flag would belong to a job that no longer runs.
    m_dwFlags = record.flags & kJobComplete;
    m_dwFileState = record.fileState;
}

void vxD::adoptSources(SavedJobRecord& record) {
    CDownloadEngine& built = engine();
    built.GetPrimarySource() = std::move(record.primary);
    built.SetFileVersion(record.versionTag, record.versionModified);
    for (const SourceInfo& mirror : record.mirrors) built.AddMirror(mirror, 1, TRUE);
    for (size_t i = 0; i < record.mirrorRtts.size(); ++i) built.SetMirrorRtt(static_cast<int>(i), record.mirrorRtts[i]);
    if (!record.mirrors.empty()) built.SetHostRtt(record.hostRtt);
}
