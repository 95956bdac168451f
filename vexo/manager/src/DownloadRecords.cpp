// Download records: recording, purging and "dldsrecords.dat".
#include "DownloadRecords.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "Helpers.h"
#include "SavedDataFile.h"
#include "Settings.h"
#include "UnreadableFile.h"

#include "plat/FileTimeMath.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

DownloadRecordSource DownloadRecordSource::FromHandle(CDownloadHandle& handle, const FILETIME& added,
                                                      LPCTSTR comment, LPCTSTR displayName) {
    DownloadRecordSource source;
    source.fileName = displayName;
    handle.GetUrl(source.address, FALSE);
    handle.GetLocalPath(source.localPath);
    source.comment = comment;
    source.added = added;
    source.complete = handle.IsComplete();
    source.totalSize = handle.GetTotalSize();
    source.sectionCount = handle.GetSectionCount();
    return source;
}

void CDownloadRecords::SetCallback(RecordChangeFunc callback, void* context) {
    m_pfnCallback = callback;
    m_pCallbackContext = context;
}

void CDownloadRecords::announce(int kind, const DownloadRecord* record) {
    if (m_pfnCallback) m_pfnCallback(kind, record, m_pCallbackContext);
}

void CDownloadRecords::Reload() {
    m_bEnabled = g_Settings.DRecords.bDRUse.load();
    m_dwKeepDays = g_Settings.DRecords.dwDRKeep.load();
    m_bOnlyCompleted = g_Settings.DRecords.bDRComplete.load();
    Purge();
}

void CDownloadRecords::Purge() {
    if (!m_bEnabled.load()) {
        Clear();
        return;
    }
    const FILETIME now = plat::toFileTime(LocalTimeNow());
    const DWORD keepDays = m_dwKeepDays.load();
    CMutexLockGuard hold(m_records.GetLock());
    // From the oldest on; the first young record ends the purge, even with older ones before it.
    for (int i = m_records.GetCount() - 1; i >= 0; --i) {
        const ULONGLONG age = FileTimeDiffDays(now, plat::toFileTime(m_records.GetAt(i)->value.recorded));
        if (age < keepDays) break;
        RemoveAt(i);
    }
}

void CDownloadRecords::Clear() {
    {
        CMutexLockGuard hold(m_records.GetLock());
        m_records.RemoveAll();
        m_nUnsavedFront = 0;
        noteRewrite();
    }
    announce(RECORD_CLEARED, nullptr);
}

void CDownloadRecords::AddRecord(const DownloadRecordSource& source) {
    if (!m_bEnabled.load() || (m_bOnlyCompleted.load() && !source.complete)) return;
    DownloadRecord record;
    record.address = source.address;
    record.added = plat::toU64(source.added);
    record.recorded = LocalTimeNow();
    record.completed = source.complete ? record.recorded : 0;
    record.fileName = source.fileName;
    record.localPath = source.localPath;
    record.size = KnownTotalSize(source.totalSize, source.sectionCount);
    record.comment = source.comment;
    CMutexLockGuard hold(m_records.GetLock());
    m_records.InsertAt(0, std::move(record));
    ++m_nUnsavedFront;
    announce(RECORD_ADDED, &m_records.GetAt(0)->value);
}

BOOL CDownloadRecords::GetAt(int index, DownloadRecord& record) {
    CMutexLockGuard hold(m_records.GetLock());
    auto* node = m_records.GetAt(index);
    if (!node) return FALSE;
    record = node->value;
    return TRUE;
}

void CDownloadRecords::InsertAt(int index, const DownloadRecord& record) {
    CMutexLockGuard hold(m_records.GetLock());
    m_records.InsertAt(index, record);
    if (index <= 0) ++m_nUnsavedFront;
    else noteRewrite();
}

void CDownloadRecords::RemoveAt(int index) {
    CMutexLockGuard hold(m_records.GetLock());
    auto* node = m_records.GetAt(index);
    if (!node) return;
    announce(RECORD_REMOVING, &node->value);
    m_records.RemoveAt(index);
    if (index < m_nUnsavedFront) --m_nUnsavedFront;
    noteRewrite();
}

void CDownloadRecords::noteRewrite() {
    CMutexLockGuard hold(m_records.GetLock());
    ++m_nRewrites;
}

namespace {

BOOL appendRecord(std::vector<BYTE>& out, const DownloadRecord& record) {
    if (!AppendLenCString(out, record.fileName) || !AppendLenCString(out, record.localPath) ||
        !AppendLenCString(out, record.address) || !AppendLenCString(out, record.comment))
        return FALSE;
    for (ULONGLONG value : {record.added, record.completed, record.recorded, record.size}) AppendU64(out, value);
    return TRUE;
}

BOOL readRecord(HANDLE file, DownloadRecord& record) {
    return ReadLenCString(record.fileName, file) && ReadLenCString(record.localPath, file) &&
           ReadLenCString(record.address, file) && ReadLenCString(record.comment, file) &&
           ReadU64(file, record.added) && ReadU64(file, record.completed) && ReadU64(file, record.recorded) &&
           ReadU64(file, record.size);
}

enum class Header { Accepted, Damaged, Refused };

// The header is accepted with version 2 and the name's 22 characters in any letter case; one damaged in a few bits
// still fronts whole records.
Header acceptHeader(HANDLE file) {
    BYTE header[kRecordsHeaderBytes];
    if (!ReadExact(file, header, sizeof header)) return Header::Refused;
    WORD version = 0;
    std::memcpy(&version, header + kRecordsHeaderBytes - 2, sizeof version);
    const int nameChars = static_cast<int>(plat::wlen(kRecordsHeaderName));
    WCHAR name[32] = {};
    std::memcpy(name, header, static_cast<size_t>(nameChars) * sizeof(WCHAR));
    if (version == kRecordsVersion && CompareTextNoCaseN(name, kRecordsHeaderName, nameChars) == 0)
        return Header::Accepted;
    if (IsDamagedDataFileHeader(header, kRecordsHeaderName, kRecordsHeaderBytes, kRecordsVersion))
        return Header::Damaged;
    return Header::Refused;
}

ListFileStamp stampOf(const std::vector<BYTE>& bytes) {
    return ListFileStamp{bytes.size(), HashBytes(bytes.data(), bytes.size())};
}

// "<records file without its extension>.add".
CString journalPathOf(const CString& path) {
    CString journal = path;
    const int dot = journal.ReverseFind(u'.');
    const int separator = std::max(journal.ReverseFind(u'\\'), journal.ReverseFind(u'/'));
    if (dot > separator + 1) journal = journal.Left(dot);
    return journal + kRecordsJournalExtension;
}

// A file too large to load is moved aside, so the next save does not destroy the records it holds.
void setAside(const CString& path) {
    const CString aside = path + kRecordsSetAsideSuffix;
    if (MoveFileEx(path, aside, MOVEFILE_REPLACE_EXISTING))
        AppLog().Log(LOG_ERROR, u"Records: %s is too large to load; it was kept as %s", path, aside);
    else
        AppLog().Log(LOG_ERROR, u"Records: %s is too large to load (error %u)", path, GetLastError());
}

}  // namespace

BOOL CDownloadRecords::Save(LPCTSTR path) {
    std::lock_guard file(m_fileLock);
    const CString target = path ? CString(path) : CatalogueFilePath(kRecordsFileName);
    if (heldUnread(target)) return TRUE;
    std::vector<BYTE> bytes;
    BOOL written = AppendDataFileHeader(bytes, kRecordsHeaderName, kRecordsHeaderBytes, kRecordsVersion);
    int front = 0;
    ULONGLONG rewrites = 0;
    {
        CMutexLockGuard hold(m_records.GetLock());
        front = m_nUnsavedFront;
        rewrites = m_nRewrites;
        const int count = m_records.GetCount();
        AppendU32(bytes, static_cast<DWORD>(count));
        for (int i = 0; written && i < count; ++i) written = appendRecord(bytes, m_records.GetAt(i)->value);
    }
    if (!written) {
        AppLog().Log(LOG_ERROR, u"Records: a record cannot be stored; the old file %s stays", target);
        return FALSE;
    }
    const ListFileStamp stamp = stampOf(bytes);
    // The journal restarted below continues the file as this save leaves it.
    const CFileLooksNow looks;
    if (!SaveDataFileIfChanged(u"Records", target, std::move(bytes), FILE_ATTRIBUTE_HIDDEN)) return FALSE;
    // A journal that could not be removed names the file it continued, which is gone: it is not read again.
    m_journal.Restart(journalPathOf(target), stamp);
    m_strBasePath = target;
    noteBaseFile();
    CMutexLockGuard hold(m_records.GetLock());
    m_nUnsavedFront -= front;
    m_nRewritesSaved = rewrites;
    return TRUE;
}

BOOL CDownloadRecords::SaveChanges(bool endsBurst) {
    std::lock_guard file(m_fileLock);
    const CString target = CatalogueFilePath(kRecordsFileName);
    if (heldUnread(target)) return TRUE;
    bool pending = false;
    bool rewritten = false;
    {
        CMutexLockGuard hold(m_records.GetLock());
        pending = m_nUnsavedFront > 0;
        rewritten = m_nRewrites != m_nRewritesSaved;
    }
    // Without a records file every save would have to prove it still absent, a look through the folder's names:
    // the first record to write makes the file, and from then on one look says it is as left.
    const bool makesFile = pending && !m_baseFacts;
    const bool whole = target != m_strBasePath || m_journal.Bytes() >= kRecordsJournalFoldBytes || makesFile ||
                       !filesAsLeft() || rewritten;
    size_t appended = 0;
    if (whole) {
        if (Save()) return TRUE;
        // The whole file could not be written (a full disk, a folder in the way): the records added meanwhile still
        // go into the journal while it continues the file on disk, so that a kill before a whole write works loses
        // none of them. The save still failed; the next one tries the whole file again.
        if (target == m_strBasePath && m_baseFacts && filesAsLeft() && appendAdded(appended) && appended > 0)
            m_journal.Flush();
        return FALSE;
    }
    // A journal that cannot be written leaves the records to the whole file.
    if (!appendAdded(appended)) return Save();
    if (appended > 0) m_bAppendedSinceBurstEnd = true;
    const bool recordsStopped = endsBurst && !std::exchange(m_bAppendedSinceBurstEnd, false);
    return m_journal.Unflushed().Due(recordsStopped) ? flushJournal() : TRUE;
}

BOOL CDownloadRecords::Flush() {
    std::lock_guard file(m_fileLock);
    return flushJournal();
}

// Under m_fileLock. Records whose flush failed may be on no disk: the file is written whole until a save succeeds.
BOOL CDownloadRecords::flushJournal() {
    if (m_journal.Flush()) return TRUE;
    AppLog().Log(LOG_ERROR, u"Records: the journal could not be written to the disk (error %u)", GetLastError());
    noteRewrite();
    return Save();
}

void CDownloadRecords::SetFlushDelay(std::chrono::milliseconds delay) {
    std::lock_guard file(m_fileLock);
    m_journal.SetFlushDelay(delay);
}

bool CDownloadRecords::FilesWentOrChanged() {
    std::lock_guard file(m_fileLock);
    return !m_strBasePath.IsEmpty() && !filesAsLeft();
}

bool CDownloadRecords::HasUnflushedChanges() {
    std::lock_guard file(m_fileLock);
    return m_journal.Unflushed().Any();
}

// The records added in front, oldest first, in one append.
BOOL CDownloadRecords::appendAdded(size_t& appended) {
    std::vector<std::vector<BYTE>> entries;
    {
        CMutexLockGuard hold(m_records.GetLock());
        for (int i = m_nUnsavedFront - 1; i >= 0; --i) {
            std::vector<BYTE> entry;
            if (!appendRecord(entry, m_records.GetAt(i)->value)) return FALSE;
            entries.push_back(std::move(entry));
        }
    }
    appended = entries.size();
    const CString journal = journalPathOf(m_strBasePath);
    if (!m_journal.Append(journal, entries)) {
        AppLog().Log(LOG_ERROR, u"Records: the journal %s could not be written (error %u)", journal, GetLastError());
        return FALSE;
    }
    CMutexLockGuard hold(m_records.GetLock());
    m_nUnsavedFront -= static_cast<int>(entries.size());
    return TRUE;
}

BOOL CDownloadRecords::Load(LPCTSTR path) {
    std::lock_guard lock(m_fileLock);
    const CString source = path ? CString(path) : CatalogueFilePath(kRecordsFileName);
    ReleaseUnreadFile(source);
    ReleaseUnreadFile(journalPathOf(source));
    const int first = GetCount();
    ListFileStamp stamp = stampOf({});
    if (!CatalogueFileExists(source)) {
        m_journal.SetBase(stamp);
        readJournal(source, first);
        return TRUE;
    }
    HANDLE file = OpenCatalogueFile(source, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE) return unreadable(source, GetLastError());
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && static_cast<ULONGLONG>(size.QuadPart) > kMaxRecordsFileBytes) {
        CloseHandle(file);
        setAside(source);
        m_journal.SetBase(stamp);
        readJournal(source, first);
        return TRUE;
    }
    ClearReadFault();
    BOOL loaded = readFile(file, source);
    CloseHandle(file);
    if (!loaded) {
        // A read that fails once (the system's error, not the file's content) is no damage: read again first.
        while (GetCount() > first) m_records.RemoveAt(first);
        file = OpenCatalogueFile(source, FILE_SHARE_READ);
        if (file == INVALID_HANDLE_VALUE) return unreadable(source, GetLastError());
        ClearReadFault();
        loaded = readFile(file, source);
        CloseHandle(file);
        if (!loaded && ReadFaulted()) {
            while (GetCount() > first) m_records.RemoveAt(first);
            return unreadable(source, ERROR_READ_FAULT);
        }
    }
    if (!loaded) {
        // Kept as it was before anything is written; the journal continued the file as it was before the damage,
        // and its records count.
        const bool kept = CopyDamagedFileAside(source);
        NoteDamagedFile(source);
        m_journal.SetDamagedBase();
        readJournal(source, first);
        noteRewrite();
        if (kept) Save(source);
        return FALSE;
    }
    // Unreadable now, the file cannot be matched with the journal: every record the journal holds is taken, and
    // the records are written whole.
    const bool stamped = StampListFile(source, stamp) || StampListFile(source, stamp);
    if (stamped) m_journal.SetBase(stamp);
    else m_journal.SetDamagedBase();
    readJournal(source, first);
    if (!stamped) noteRewrite();
    return TRUE;
}

// The journal's records, oldest first, each in front of the file's records; the list then is what the file and
// its journal hold, or, when it held records before, is written whole next time.
void CDownloadRecords::readJournal(const CString& source, int first) {
    m_strBasePath = source;
    noteBaseFile();
    const CString journal = journalPathOf(source);
    // A folder in its place holds no records and would fail every append: it goes aside, and is told.
    SetFolderInFilesPlaceAside(journal);
    std::set<std::vector<BYTE>> fileRecords;  // as written, filled at the first question
    bool filled = false;
    const auto inFile = [&](const BYTE* record, size_t size) {
        if (!std::exchange(filled, true)) {
            CMutexLockGuard hold(m_records.GetLock());
            for (int i = first; i < m_records.GetCount(); ++i) {
                std::vector<BYTE> bytes;
                if (appendRecord(bytes, m_records.GetAt(i)->value)) fileRecords.insert(std::move(bytes));
            }
        }
        return fileRecords.count(std::vector<BYTE>(record, record + size)) != 0;
    };
    int taken = 0;
    const auto read = [&] {
        return m_journal.Read(
            journal,
            [&](HANDLE file) {
                DownloadRecord record;
                if (!readRecord(file, record)) return FALSE;
                m_records.InsertAt(first, std::move(record));
                ++taken;
                return TRUE;
            },
            inFile);
    };
    CRecordsJournal::Found found = read();
    if (found == CRecordsJournal::Found::Damaged || found == CRecordsJournal::Found::Foreign) {
        // A read that fails once (the system's error, not the file's content) is no damage: read again first.
        for (; taken > 0; --taken) m_records.RemoveAt(first);
        found = read();
    }
    {
        CMutexLockGuard hold(m_records.GetLock());
        if (first == 0 && found == CRecordsJournal::Found::Whole) {
            m_nUnsavedFront = 0;
            m_nRewritesSaved = m_nRewrites;
        } else {
            noteRewrite();
        }
    }
    if (found == CRecordsJournal::Found::Unreadable) {
        // Its records stay in it: neither file is written until both can be read.
        NoteUnreadableFile(journal);
        HoldUnreadFile(source);
    } else if (found == CRecordsJournal::Found::Foreign) {
        // Nothing of it was taken (another records file's, or none): kept aside and told; the next append starts a
        // journal of its own.
        SetDamagedFileAside(journal);
    } else if (found == CRecordsJournal::Found::OtherBase) {
        // The records file is not the one the journal continues: either may be what is damaged or came from
        // elsewhere. Both are kept as they were, the records file is named, and what both hold is written at once.
        NoteDamagedFile(source);
        CopyDamagedFileAside(source);
        CopyDamagedFileAside(journal);
        Save(source);
    } else if (found == CRecordsJournal::Found::Damaged) {
        // What the damage spared goes into the records file at once, which no later start can lose.
        KeepDamagedFile(journal, [&] { return Save(source); });
    }
}

BOOL CDownloadRecords::unreadable(const CString& source, DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FALSE;
    // Nothing of the file is known, so its journal cannot be matched with it: both stay as they are.
    NoteUnreadableFile(source);
    HoldUnreadFile(journalPathOf(source));
    return FALSE;
}

bool CDownloadRecords::heldUnread(const CString& target) {
    return IsUnreadFileHeld(target) || IsUnreadFileHeld(journalPathOf(target));
}

void CDownloadRecords::noteBaseFile() {
    DataFileFacts facts;
    m_baseFacts = ReadDataFileFacts(m_strBasePath, facts) ? std::optional(facts) : std::nullopt;
}

// One deleted, replaced or changed under the list would leave the next entries continuing a file that is not
// there: the whole file is written again instead.
bool CDownloadRecords::filesAsLeft() {
    DataFileFacts facts;
    const bool baseSame = m_baseFacts ? IsDataFileAsFacts(m_strBasePath, *m_baseFacts)
                                      : !ReadDataFileFacts(m_strBasePath, facts);
    const CString journal = journalPathOf(m_strBasePath);
    const bool journalSame = m_journal.Bytes() == 0 || m_journal.IsOnDisk(journal);
    if (baseSame && journalSame) return true;
    AppLog().Log(LOG_ERROR, u"Records: %s went or changed under Vexo; the records file is written whole",
                 baseSame ? journal : m_strBasePath);
    return false;
}

BOOL CDownloadRecords::readFile(HANDLE file, LPCTSTR source) {
    const Header header = acceptHeader(file);
    if (header == Header::Refused) {
        AppLog().Log(LOG_ERROR, u"Records: %s is not a records file of version %u", source,
                     static_cast<DWORD>(kRecordsVersion));
        return FALSE;
    }
    if (header == Header::Damaged)
        AppLog().Log(LOG_ERROR, u"Records: the header of %s is damaged; the records after it are read", source);
    DWORD count = 0;
    BOOL loaded = ReadU32(file, count);
    const LONG records = static_cast<LONG>(count);
    for (LONG i = 0; loaded && i < records; ++i) {
        DownloadRecord record;
        loaded = readRecord(file, record);
        if (loaded) m_records.AddTail(std::move(record));
    }
    if (!loaded) {
        AppLog().Log(LOG_ERROR, u"Records: %s is damaged or cut short; the records before the damage stay", source);
        return FALSE;
    }
    if (header == Header::Damaged) return FALSE;
    if (IsAtEndOfFile(file)) return TRUE;
    AppLog().Log(LOG_ERROR, u"Records: bytes follow the last record in %s", source);
    return FALSE;
}
