// The journal of download records added since the records file was last written whole.
#include "RecordsJournal.h"

#include "AppLog.h"
#include "DataFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'X', 'R', 'E', 'C', 'J', 'N', '1'};
constexpr ULONGLONG kHeaderBytes = sizeof kMagic + 2 * sizeof(ULONGLONG);
// An entry is one record: anything larger is damage.
constexpr DWORD kMaxEntryBytes = 4 * 1024 * 1024;

}  // namespace

std::vector<BYTE> CRecordsJournal::header() const {
    std::vector<BYTE> bytes(kMagic, kMagic + sizeof kMagic);
    AppendU64(bytes, m_base.bytes);
    AppendU64(bytes, m_base.hash);
    return bytes;
}

void CRecordsJournal::Read(LPCTSTR path, const std::function<BOOL(HANDLE)>& readEntry) {
    close();
    m_bytes = 0;
    // Another records list may hold the journal open for appending.
    const HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    if (readHeader(file)) {
        m_bytes = kHeaderBytes;
        while (readEntryAt(file, readEntry)) {
        }
    }
    CloseHandle(file);
}

bool CRecordsJournal::readHeader(HANDLE file) {
    std::vector<BYTE> read(kHeaderBytes);
    if (!ReadExact(file, read.data(), static_cast<DWORD>(read.size()))) return false;
    if (read == header()) return true;
    AppLog().Log(LOG_INFO, u"Records: the journal of added records belongs to an earlier records file; not read");
    return false;
}

// The entry's bytes are checked against its hash before it is read: a torn entry is never half taken.
bool CRecordsJournal::readEntryAt(HANDLE file, const std::function<BOOL(HANDLE)>& readEntry) {
    DWORD size = 0;
    ULONGLONG hash = 0;
    if (!ReadU32(file, size) || !ReadU64(file, hash) || size > kMaxEntryBytes) return false;
    std::vector<BYTE> entry(size);
    if (!ReadExact(file, entry.data(), size) || HashBytes(entry.data(), entry.size()) != hash) return false;
    const ULONGLONG start = m_bytes + sizeof size + sizeof hash;
    if (!SeekFile64(file, start, FILE_BEGIN) || !readEntry(file)) return false;
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT) ||
        static_cast<ULONGLONG>(at.QuadPart) != start + size)
        return false;
    m_bytes = start + size;
    return true;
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
    m_base = base;
    m_bytes = 0;
    return DeleteFile(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
