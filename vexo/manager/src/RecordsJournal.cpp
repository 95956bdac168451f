// The journal of download records added since the records file was last written whole.
#include "RecordsJournal.h"

#include "AppLog.h"
#include "DataFile.h"
#include "JournalEntries.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'X', 'R', 'E', 'C', 'J', 'N', '1'};
constexpr ULONGLONG kHeaderBytes = sizeof kMagic + 2 * sizeof(ULONGLONG);
// An entry is one record: anything larger is damage.
constexpr DWORD kMaxEntryBytes = 4 * 1024 * 1024;
// Far past the size at which a save writes the records file whole and starts the journal again.
constexpr ULONGLONG kMaxJournalBytes = 256ull * 1024 * 1024;

}  // namespace

std::vector<BYTE> CRecordsJournal::header() const {
    std::vector<BYTE> bytes(kMagic, kMagic + sizeof kMagic);
    AppendU64(bytes, m_base.bytes);
    AppendU64(bytes, m_base.hash);
    return bytes;
}

namespace {

enum class JournalRead { Missing, Read, Failed, TooLarge };

// The journal whole, with the handle left open at its end.
JournalRead readJournalFile(LPCTSTR path, HANDLE& file, std::vector<BYTE>& journal) {
    // Another records list may hold the journal open for appending.
    file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? JournalRead::Missing
                                                                               : JournalRead::Failed;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return JournalRead::Failed;
    if (static_cast<ULONGLONG>(size.QuadPart) > kMaxJournalBytes) return JournalRead::TooLarge;
    journal.resize(static_cast<size_t>(size.QuadPart));
    return ReadExact(file, journal.data(), static_cast<DWORD>(journal.size())) ? JournalRead::Read
                                                                                : JournalRead::Failed;
}

}  // namespace

CRecordsJournal::Found CRecordsJournal::Read(LPCTSTR path, const std::function<BOOL(HANDLE)>& readEntry,
                                             const std::function<bool(const BYTE*, size_t)>& inBase) {
    close();
    m_bytes = 0;
    // Read whole first: looking past a damaged entry needs the bytes after it. A read that fails once (not the
    // file's content) is tried again.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::vector<BYTE> journal;
    JournalRead read = readJournalFile(path, file, journal);
    if (read == JournalRead::Failed) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        read = readJournalFile(path, file, journal);
    }
    if (read == JournalRead::Missing) return Found::Whole;
    Found found = read == JournalRead::Failed ? Found::Unreadable : Found::Foreign;
    if (read == JournalRead::Read) found = readEntries(file, journal, readEntry, inBase);
    if (read == JournalRead::Read) m_look.Take(path);
    if (read == JournalRead::Failed)
        AppLog().Log(LOG_ERROR, u"Records: the journal %s could not be read (error %u)", path, GetLastError());
    else if (found == Found::Foreign)
        AppLog().Log(LOG_ERROR, u"Records: %s is not a journal of records", path);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return found;
}

namespace {

// Counts only: whether the bytes can be one record as the records list writes it (four counted texts, four
// numbers).
bool recordShapeFits(const BYTE* data, size_t size) {
    size_t at = 0;
    for (int text = 0; text < 4; ++text) {
        DWORD count = 0;
        if (size - at < sizeof count) return false;
        std::memcpy(&count, data + at, sizeof count);
        at += sizeof count;
        if (count == kNullTextCount) continue;
        if (count > kMaxTextCount || (size - at) / sizeof(WCHAR) < count) return false;
        at += count * sizeof(WCHAR);
    }
    return size - at == 4 * sizeof(ULONGLONG);
}

JournalEntryRules entryRules() {
    JournalEntryRules rules;
    rules.largestBody = kMaxEntryBytes;
    rules.shapeFits = recordShapeFits;
    return rules;
}

// A fold that a kill cut short before the journal went leaves every whole entry in the records file.
bool foldedInto(const std::vector<BYTE>& journal, size_t start,
                const std::function<bool(const BYTE*, size_t)>& inBase) {
    CJournalEntries entries(journal, start, entryRules());
    JournalEntry entry;
    while (entries.Next(entry))
        if (!inBase(journal.data() + entry.body, entry.end - entry.body)) return false;
    return true;
}

}  // namespace

// Each entry's bytes are checked against its hash before it is read: a torn entry is never half taken.
CRecordsJournal::Found CRecordsJournal::readEntries(HANDLE file, const std::vector<BYTE>& journal,
                                                    const std::function<BOOL(HANDLE)>& readEntry,
                                                    const std::function<bool(const BYTE*, size_t)>& inBase) {
    // A header cut short is a journal whose start a kill interrupted.
    if (journal.size() < kHeaderBytes) return Found::Whole;
    const std::vector<BYTE> ours = header();
    // A bit or two off ours is a damaged header (another file's stamp differs in about half its hash's bits): the
    // entries after it carry their own hashes and count.
    int bitsOff = 0;
    for (size_t i = 0; i < kHeaderBytes; ++i) bitsOff += std::popcount(static_cast<unsigned>(ours[i] ^ journal[i]));
    if (bitsOff > 2 && std::memcmp(journal.data(), kMagic, sizeof kMagic) != 0) return Found::Foreign;
    if (m_baseDamaged) bitsOff = 0;
    // With no records file there, what the journal adds is all there is of the history (told as damage).
    const bool baseGone = m_base.bytes == 0;
    // Naming another records file than the one there: that file is damaged or came from elsewhere (an earlier
    // file of ours has every entry in it). The entries whose record is not in it are taken.
    bool otherBase = false;
    if (bitsOff > 2 && !baseGone) {
        if (foldedInto(journal, kHeaderBytes, inBase)) {
            AppLog().Log(LOG_INFO, u"Records: the journal of added records belongs to an earlier records file; not read");
            return Found::Whole;
        }
        AppLog().Log(LOG_ERROR, u"Records: the journal of added records continues another records file; its records "
                     u"not in the file there are taken");
        otherBase = true;
        bitsOff = 0;
    }
    if (bitsOff > 0)
        AppLog().Log(LOG_ERROR, u"Records: the journal of added records does not name the records file there; its "
                     u"records are taken");
    bool damaged = bitsOff > 0;
    m_bytes = kHeaderBytes;
    CJournalEntries entries(journal, kHeaderBytes, entryRules());
    JournalEntry entry;
    while (entries.Next(entry)) {
        if (otherBase && inBase(journal.data() + entry.body, entry.end - entry.body)) {
            m_bytes = entry.end;
            continue;
        }
        if (entry.damagedAt)
            AppLog().Log(LOG_ERROR, u"Records: the journalled record at byte %I64u is damaged; the later ones are read",
                         static_cast<ULONGLONG>(entry.damagedAt));
        LARGE_INTEGER after{};
        if (!SeekFile64(file, entry.body, FILE_BEGIN) || !readEntry(file) ||
            !SetFilePointerEx(file, LARGE_INTEGER{}, &after, FILE_CURRENT) ||
            static_cast<ULONGLONG>(after.QuadPart) != entry.end) {
            AppLog().Log(LOG_ERROR, u"Records: the journalled record at byte %I64u cannot be read; the later ones are",
                         static_cast<ULONGLONG>(entry.at));
            damaged = true;
        }
        m_bytes = entry.end;
    }
    damaged = damaged || entries.SteppedOverDamage();
    if (otherBase) return Found::OtherBase;
    return damaged ? Found::Damaged : Found::Whole;
}

BOOL CRecordsJournal::Append(LPCTSTR path, const std::vector<std::vector<BYTE>>& entries) {
    if (entries.empty()) return TRUE;
    // A journal that is not whole on disk starts again, in place: until it holds an entry it adds nothing.
    const bool fresh = m_bytes == 0;
    std::vector<BYTE> bytes = fresh ? header() : std::vector<BYTE>();
    for (const std::vector<BYTE>& entry : entries) {
        AppendU32(bytes, static_cast<DWORD>(entry.size()));
        AppendU64(bytes, HashBytes(entry.data(), entry.size()));
        AppendBytes(bytes, entry.data(), entry.size());
    }
    if (!open(path, fresh)) return FALSE;
    if (SeekFile64(m_file, m_bytes, FILE_BEGIN) && WriteExact(m_file, bytes.data(), static_cast<DWORD>(bytes.size()))) {
        m_bytes += bytes.size();
        m_unflushed.Appended();
        return TRUE;
    }
    failed();
    return FALSE;
}

BOOL CRecordsJournal::Flush() {
    if (!m_unflushed.Any()) return TRUE;
    if (m_file != INVALID_HANDLE_VALUE && FlushFileBuffers(m_file)) {
        m_unflushed.Flushed();
        return TRUE;
    }
    failed();
    return FALSE;
}

// The next append opens the journal again, from the last whole entry on.
void CRecordsJournal::failed() {
    const DWORD error = GetLastError();
    close();
    SetLastError(error);
}

// Whatever lies after the last whole entry (an append cut short, one that failed) is cut off as the journal is
// opened: left there, its whole entries would be read after the next append's.
bool CRecordsJournal::open(LPCTSTR path, bool fresh) {
    if (m_file != INVALID_HANDLE_VALUE && !fresh && m_openPath == path) return true;
    close();
    m_file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, fresh ? CREATE_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return false;
    m_look.Take(path);
    m_openPath = path;
    if (fresh || (SeekFile64(m_file, m_bytes, FILE_BEGIN) && SetEndOfFile(m_file))) return true;
    failed();
    return false;
}

// Entries not yet flushed stay in the system's cache, which writes them in its own time.
void CRecordsJournal::close() {
    m_unflushed.Flushed();
    if (m_file == INVALID_HANDLE_VALUE) return;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_openPath.Empty();
}

BOOL CRecordsJournal::Restart(LPCTSTR path, const ListFileStamp& base) {
    close();
    SetBase(base);
    m_bytes = 0;
    return DeleteFile(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
