// The downloads list files: the current archive form (written and read) and the older raw block form (read).
#include "DownloadListFile.h"

#include "AppLog.h"
#include "AppServices.h"
#include "CatalogueFile.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "Helpers.h"
#include "SavedDataFile.h"
#include "Settings.h"
#include "StoredDownload.h"
#include "UnreadableFile.h"

#include "plat/AfxMemFile.h"
#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The archive over a file that belongs to someone else: the CFile must not close the handle.
class CBorrowedFile : public CFile {
public:
    explicit CBorrowedFile(HANDLE file) : CFile(file) {}
    ~CBorrowedFile() override { m_hFile = hFileNull; }
};

// The same, hashing what is written: the stamp of the new list costs no second pass over it.
class CStampingFile : public CBorrowedFile {
public:
    explicit CStampingFile(HANDLE file) : CBorrowedFile(file) {}
    void Write(const void* buffer, UINT count) override {
        m_hash.Add(buffer, count);
        CBorrowedFile::Write(buffer, count);
    }
    ListFileStamp Stamp() const { return ListFileStamp{m_hash.Bytes(), m_hash.Value()}; }

private:
    CContentHash m_hash;
};

// A list of thousands of downloads is megabytes: written and read in large pieces, not a system call every 4 KiB.
constexpr int kListWriteBufferBytes = 256 * 1024;
constexpr int kListReadBufferBytes = 256 * 1024;

CString fileNameOf(LPCTSTR name, LPCTSTR extension) {
    CString fileName = name;
    fileName += extension;
    return fileName;
}

BOOL fileExists(LPCTSTR path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// A new entry with a handle whose download the record will fill; empty when no job can be made.
CRefPtr newLoadingEntry() {
    CRefPtr download;
    download.CreateDownloadEntry();
    EntryOf(download)->m_handle.CreateDownloadHandle();
    return download;
}

void storeDownload(CArchive& ar, CDownloadEntry* entry) {
    entry->GetHandle()->Serialize(ar);
    ar << static_cast<DWORD>(entry->m_dwWaiting.load()) << entry->m_dwFailure.load() << entry->m_dwId.load();
    ar << entry->GetComment();
    ar << entry->GetGroupId() << entry->GetFlags() << entry->m_dwReserved << entry->m_ftAdded.load();
    // The lines are counted and written from one snapshot, stored lines as they are kept: a save makes none.
    std::vector<EventLineView> lines;
    std::vector<CString> texts;
    entry->m_log.VisitLines([&](const EventLineView& line) {
        lines.push_back(line);
        texts.emplace_back(line.text ? line.text : u"");
    });
    ar << static_cast<DWORD>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const EventLineView& line = lines[i];
        ar << static_cast<DWORD>(line.bgColor) << static_cast<DWORD>(line.textColor) << line.time << line.icon;
        ar << texts[i];
    }
}

// The manager's fields as the archive holds them.
class CArchiveFieldReader : public CStoredFieldReader {
public:
    explicit CArchiveFieldReader(CArchive& ar) : m_ar(ar) {}
    bool u32(DWORD& value) override { return read(value); }
    bool u64(ULONGLONG& value) override { return read(value); }
    bool text(CString& value) override { return read(value); }
    bool textInto(plat::wstring& value) override { return m_ar.ReadStringInto(value) && !m_ar.IsError(); }
    bool spare(DWORD& value) override { return read(value); }

private:
    template <class T>
    bool read(T& value) {
        m_ar >> value;
        return !m_ar.IsError();
    }

    CArchive& m_ar;
};

// FALSE at the first damage; the entry then holds what was read so far and the caller drops it.
// storedLog, when given, keeps the log's lines stored until the log is first used.
BOOL loadDownload(CArchive& ar, CRefPtr& download, CGroupStore* groups, CStoredLogWriter* storedLog = nullptr) {
    download = newLoadingEntry();
    CDownloadEntry* entry = EntryOf(download);
    entry->GetHandle()->Serialize(ar);
    if (ar.IsError() || !entry->GetJob()) return FALSE;
    CArchiveFieldReader reader(ar);
    return ReadStoredDownload(reader, entry, groups, storedLog);
}

// Reads a whole list file into list: kListLoaded, or kListFailed keeping what was read before the damage.
// A read that fails once (the system's error, not the file's content) is tried again before the file is taken for
// missing or damaged; unreadable says it failed so twice, which tells nothing of what it holds.
int readListFile(LPCTSTR path, DownloadSet& list, BOOL sizeCheck, CGroupStore& groups, bool& opened,
                 bool& unreadable) {
    unreadable = false;
    for (int attempt = 0;; ++attempt) {
        opened = false;
        CFile file;
        if (!OpenFileForReading(file, path, FILE_SHARE_READ)) {
            const DWORD error = GetLastError();
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            if (attempt == 0 && !missing) continue;
            unreadable = !missing;
            return kListFailed;
        }
        opened = true;
        if (sizeCheck && file.GetLength() > kListSizeCheckBytes) return kListTooLarge;
        DownloadSet read;
        const int result = ReadDownloadList(file, read, groups);
        if (result != kListLoaded && file.GetError() != 0) {
            if (attempt == 0) continue;
            unreadable = true;
            return kListFailed;
        }
        list.insert(list.end(), read.begin(), read.end());
        return result;
    }
}

int readRawFile(LPCTSTR path, DownloadSet& list, BOOL sizeCheck, CGroupStore& groups) {
    CFile file;
    if (!OpenFileForReading(file, path, FILE_SHARE_READ)) {
        AppLog().Log(LOG_ERROR, u"Fail to open %s", path);
        return kListFailed;
    }
    if (sizeCheck && file.GetLength() > kListSizeCheckBytes) return kListTooLarge;
    return ReadRawDownloadList(file, list, groups);
}

// ".bak" in either form: the current reader first, then the older one.
int readBackup(LPCTSTR name, DownloadSet& list, BOOL sizeCheck, BOOL missingIsFailure, CGroupStore& groups) {
    const CString path = DownloadListPath(name, kListBackupExtension);
    if (!fileExists(path)) return missingIsFailure ? kListFailed : kListLoaded;
    DownloadSet current;
    bool opened = false;
    bool unreadable = false;
    const int result = readListFile(path, current, sizeCheck, groups, opened, unreadable);
    if (result != kListFailed) {
        list.insert(list.end(), current.begin(), current.end());
        return result;
    }
    DownloadSet raw;
    const int rawResult = LoadRawDownloadList(raw, name, sizeCheck, missingIsFailure, groups);
    if (rawResult != kListFailed) {
        list.insert(list.end(), raw.begin(), raw.end());
        return rawResult;
    }
    return kListFailed;
}

// Whether the header's name is the list's on its 16 characters, case ignored; then version receives the
// header's version.
bool listHeaderMatches(const BYTE (&header)[kListHeaderBytes], WORD& version) {
    WCHAR name[kListHeaderNameChars + 1] = {};
    std::memcpy(name, header, kListHeaderNameChars * sizeof(WCHAR));
    if (CompareTextNoCaseN(name, kListHeaderName, kListHeaderNameChars) != 0) return false;
    std::memcpy(&version, header + kListHeaderBytes - sizeof version, sizeof version);
    return true;
}

// Reads the manager's fields out of one raw block, each only when the block still holds it.
class CBlockReader : public CStoredFieldReader {
public:
    CBlockReader(const BYTE* data, DWORD size, DWORD offset) : m_data(data), m_size(size), m_offset(offset) {}

    bool u32(DWORD& value) override { return take(&value, sizeof value); }
    bool u64(ULONGLONG& value) override { return take(&value, sizeof value); }
    // A u32 count of characters (negative fails), then the characters.
    bool text(CString& value) override {
        LONG count = 0;
        if (!take(&count, sizeof count) || count < 0) return false;
        const DWORD bytes = static_cast<DWORD>(count) * sizeof(WCHAR);
        if (static_cast<DWORD>(count) > (m_size - m_offset) / sizeof(WCHAR)) return false;
        plat::wstring chars(static_cast<size_t>(count), u'\0');
        std::memcpy(chars.data(), m_data + m_offset, bytes);
        m_offset += bytes;
        value = CString(chars.c_str());
        return true;
    }
    // Older releases wrote zero there; it is stepped over, not taken for a failure number.
    bool spare(DWORD& value) override {
        DWORD ignored = 0;
        value = 0;
        return u32(ignored);
    }

private:
    bool take(void* out, DWORD bytes) {
        if (m_offset > m_size || m_size - m_offset < bytes) return false;
        std::memcpy(out, m_data + m_offset, bytes);
        m_offset += bytes;
        return true;
    }

    const BYTE* m_data;
    DWORD m_size;
    DWORD m_offset;
};

// The header's spare bytes after the name hold, in files of this release, the stamp of the list a journal named
// when this list was written whole: [u64 bytes][u64 hash][u32 mark]. Readers that know nothing of it skip it.
constexpr size_t kSupersedesAt = kListHeaderNameChars * sizeof(WCHAR) + 8;
constexpr DWORD kSupersedesMark = 0x31505553;  // "SUP1"

BOOL writeListHeader(CArchive& ar, const ListFileStamp* supersedes) {
    BYTE header[kListHeaderBytes] = {};
    std::memcpy(header, kListHeaderName, kListHeaderNameChars * sizeof(WCHAR));
    if (supersedes) {
        std::memcpy(header + kSupersedesAt, &supersedes->bytes, sizeof supersedes->bytes);
        std::memcpy(header + kSupersedesAt + 8, &supersedes->hash, sizeof supersedes->hash);
        std::memcpy(header + kSupersedesAt + 16, &kSupersedesMark, sizeof kSupersedesMark);
    }
    const WORD version = kListVersion;
    std::memcpy(header + kListHeaderBytes - sizeof version, &version, sizeof version);
    ar.Write(header, kListHeaderBytes);
    return !ar.IsError();
}

// The same hash of what follows the header as StampListFile's body.
class CBodyStampingFile : public CStampingFile {
public:
    using CStampingFile::CStampingFile;
    void Write(const void* buffer, UINT count) override {
        const auto* bytes = static_cast<const BYTE*>(buffer);
        const UINT skip = m_headerLeft < count ? m_headerLeft : count;
        m_headerLeft -= skip;
        m_body.Add(bytes + skip, count - skip);
        CStampingFile::Write(buffer, count);
    }
    uint64_t Body() const { return m_body.Value(); }

private:
    UINT m_headerLeft = kListHeaderBytes;
    CContentHash m_body;
};

}  // namespace

CString DownloadListPath(LPCTSTR name, LPCTSTR extension) {
    const CString fileName = fileNameOf(name, extension);
    const auto services = GetAppServices();
    if (services->dataFilePath) {
        const CString path = services->dataFilePath(fileName);
        if (!path.IsEmpty()) return path;
    }
    CString path = g_Settings.GetDataFolder();
    path += u"\\";
    path += fileName;
    return path;
}

// Saving --------------------------------------------------------------------------------------------------------

BOOL WriteListHeader(CArchive& ar) {
    return writeListHeader(ar, nullptr);
}

BOOL SaveDownloadList(const DownloadSet& list, LPCTSTR name, ListFileStamp* stamp) {
    ListFileWrite write;
    if (!SaveDownloadList(list, name, write)) return FALSE;
    if (stamp) *stamp = write.stamp;
    return TRUE;
}

BOOL SaveDownloadList(const DownloadSet& list, LPCTSTR name, ListFileWrite& write) {
    const CString path = DownloadListPath(name, kListFileExtension);
    const CString backup = DownloadListPath(name, kListBackupExtension);
    write.unchanged = false;
    if (IsUnreadFileHeld(path) || IsUnreadFileHeld(backup)) {
        AppLog().Log(LOG_INFO, u"%s could not be read at start and is left as it is", path);
        write.unchanged = true;
        return TRUE;
    }
    // A folder under either name would fail this write and every later one: it goes aside, kept as a damaged file
    // is, as a start does with it.
    SetFolderInFilesPlaceAside(path);
    SetFolderInFilesPlaceAside(backup);
    CSafeFileWriter writer;
    if (!OpenDataFileWriter(writer, path, FILE_ATTRIBUTE_HIDDEN)) {
        AppLog().Log(LOG_ERROR, u"Fail to open %s", path);
        return FALSE;
    }
    BOOL written;
    {
        CBodyStampingFile file(writer.GetHandle());
        CArchive ar(&file, CArchive::store, kListWriteBufferBytes);
        DownloadSet copy = list;
        written = writeListHeader(ar, write.supersedes) && SerializeDownloadList(ar, copy, kListVersion, nullptr);
        written = ar.Close() && written;
        written = written && file.GetError() == 0;
        write.stamp = file.Stamp();
        write.body = file.Body();
    }
    if (!written) {
        writer.Abandon();
        AppLog().Log(LOG_ERROR, u"Fail to write %s (%u)", path, GetLastError());
        return FALSE;
    }
    // The same downloads as the file there: rewriting it (and turning the one good older copy into a second copy
    // of it) costs the flash and leaves nothing to fall back on.
    if (write.keepBody && *write.keepBody == write.body) {
        writer.Abandon();
        write.unchanged = true;
        return TRUE;
    }
    // The previous good list becomes the ".bak", for a ".sav" that is later found damaged. Renamed, not copied:
    // a kill leaves either file whole, and a load that finds no ".sav" reads the ".bak".
    const bool rotated = fileExists(path) && MoveFileEx(path, backup, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!rotated && fileExists(path)) AppLog().Log(LOG_ERROR, u"Fail to keep %s (%u)", backup, GetLastError());
    if (!writer.Commit()) {
        AppLog().Log(LOG_ERROR, u"Fail to replace %s (%u)", path, GetLastError());
        // Only a rename that did not happen leaves the old list to put back.
        if (rotated && !fileExists(path)) MoveFileEx(backup, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadListSupersedes(LPCTSTR path, ListFileStamp& stamp) {
    CFile file;
    BYTE header[kListHeaderBytes];
    WORD version = 0;
    if (!OpenFileForReading(file, path, FILE_SHARE_READ) ||
        file.Read(header, kListHeaderBytes) != kListHeaderBytes || !listHeaderMatches(header, version))
        return FALSE;
    DWORD mark = 0;
    std::memcpy(&mark, header + kSupersedesAt + 16, sizeof mark);
    if (mark != kSupersedesMark) return FALSE;
    std::memcpy(&stamp.bytes, header + kSupersedesAt, sizeof stamp.bytes);
    std::memcpy(&stamp.hash, header + kSupersedesAt + 8, sizeof stamp.hash);
    return TRUE;
}

BOOL EncodeDownload(CDownloadEntry* entry, std::vector<BYTE>& bytes) {
    CMemFile memory(64 * 1024);
    {
        CArchive ar(&memory, CArchive::store);
        storeDownload(ar, entry);
        if (!ar.Close()) return FALSE;
    }
    const auto length = static_cast<UINT>(memory.GetLength());
    bytes.resize(length);
    memory.Seek(0, CFile::begin);
    return memory.Read(bytes.data(), length) == length;
}

BOOL DecodeDownload(const BYTE* bytes, UINT size, CRefPtr& download, CGroupStore& groups) {
    CMemFile memory(const_cast<BYTE*>(bytes), size);
    CArchive ar(&memory, CArchive::load);
    BOOL whole = loadDownload(ar, download, &groups);
    BYTE extra;
    whole = whole && ar.Read(&extra, 1) == 0;
    ar.Abort();
    return whole;
}

BOOL SerializeDownloadList(CArchive& ar, DownloadSet& list, WORD version, CGroupStore* groups) {
    if (ar.IsStoring()) {
        // Placeholders of a deletion in progress (no handle) are not downloads.
        DWORD count = 0;
        for (const CRefPtr& download : list)
            if (EntryOf(download)->GetJob()) ++count;
        ar << count;
        for (const CRefPtr& download : list) {
            CDownloadEntry* entry = EntryOf(download);
            if (!entry->GetJob()) continue;
            storeDownload(ar, entry);
            if (ar.IsError()) return FALSE;
        }
        return TRUE;
    }
    if (version > kListVersion) {
        AppLog().Log(LOG_ERROR, u"Wrong file version");
        return FALSE;
    }
    DWORD count = 0;
    ar >> count;
    if (ar.IsError()) return FALSE;
    // A list's logs are read by few of its users: they stay stored, a few large blocks for the whole list.
    CStoredLogWriter storedLogs;
    for (DWORD i = 0; i < count; ++i) {
        CRefPtr download;
        if (!loadDownload(ar, download, groups, &storedLogs)) {
            AppLog().Log(LOG_ERROR, u"Downloads list: download %u of %u is damaged", i + 1, count);
            return FALSE;
        }
        list.push_back(std::move(download));
    }
    return TRUE;
}

// Loading -------------------------------------------------------------------------------------------------------

BOOL ReadListHeader(CArchive& ar, WORD& version, BOOL& nameMatched) {
    BYTE header[kListHeaderBytes];
    if (ar.Read(header, kListHeaderBytes) != kListHeaderBytes) return FALSE;
    version = kListVersion;
    nameMatched = listHeaderMatches(header, version);
    return TRUE;
}

int ReadDownloadList(CFile& file, DownloadSet& list, CGroupStore& groups) {
    CArchive ar(&file, CArchive::load, kListReadBufferBytes);
    WORD version = kListVersion;
    BOOL nameMatched = FALSE;
    if (!ReadListHeader(ar, version, nameMatched)) {
        AppLog().Log(LOG_ERROR, u"Downloads list: the header is short");
        return kListFailed;
    }
    const BOOL read = SerializeDownloadList(ar, list, version, &groups);
    // Nothing follows the last download: bytes after it mean a file of another form, or damage.
    BYTE extra;
    const bool whole = read && ar.Read(&extra, 1) == 0;
    ar.Abort();
    if (read && !whole) AppLog().Log(LOG_ERROR, u"Downloads list: bytes follow the last download");
    return whole ? kListLoaded : kListFailed;
}

int LoadDownloadList(DownloadSet& list, LPCTSTR name, BOOL sizeCheck, int whichFile, BOOL missingIsFailure,
                     CGroupStore& groups) {
    if (whichFile == kListFileBak) return readBackup(name, list, sizeCheck, missingIsFailure, groups);
    const CString path = DownloadListPath(name, kListFileExtension);
    if (!fileExists(path)) return readBackup(name, list, sizeCheck, missingIsFailure, groups);
    const CString backup = DownloadListPath(name, kListBackupExtension);
    ReleaseUnreadFile(path);
    ReleaseUnreadFile(backup);
    // A folder under a list file's name holds no list and would fail every save: it goes aside, and is told.
    SetFolderInFilesPlaceAside(path);
    SetFolderInFilesPlaceAside(backup);
    DownloadSet fromSav;
    bool opened = false;
    bool unreadable = false;
    const int result = readListFile(path, fromSav, sizeCheck, groups, opened, unreadable);
    if (result != kListFailed) {
        list.insert(list.end(), fromSav.begin(), fromSav.end());
        return result;
    }
    if (unreadable) {
        // Nothing is known of what it holds: it stays as it is, and neither it nor its backup is written in this
        // run. The backup shows what it can.
        NoteUnreadableFile(path);
        HoldUnreadFile(backup);
        readBackup(name, list, sizeCheck, FALSE, groups);
        return kListFailed;
    }
    if (!opened) return readBackup(name, list, sizeCheck, TRUE, groups);
    AppLog().Log(LOG_ERROR, u"%s is damaged; reading the backup", path);
    // The next save would replace it with what could be read: the file itself is kept aside as it was, for
    // whatever the damage spared beyond the readable part.
    SetDamagedFileAside(path);
    DownloadSet fromBackup;
    if (readBackup(name, fromBackup, sizeCheck, TRUE, groups) == kListLoaded) {
        list.insert(list.end(), fromBackup.begin(), fromBackup.end());
        return kListLoaded;
    }
    list.insert(list.end(), fromSav.begin(), fromSav.end());
    return kListFailed;
}

int LoadRawDownloadList(DownloadSet& list, LPCTSTR name, BOOL sizeCheck, BOOL missingIsFailure, CGroupStore& groups) {
    const CString path = DownloadListPath(name, kListBackupExtension);
    if (!fileExists(path)) return missingIsFailure ? kListFailed : kListLoaded;
    return readRawFile(path, list, sizeCheck, groups);
}

int ReadRawDownloadList(CFile& file, DownloadSet& list, CGroupStore& groups) {
    const ULONGLONG length = file.GetLength();
    BYTE header[kListHeaderBytes];
    ULONGLONG position = 0;
    WORD version = 0;
    if (file.Read(header, kListHeaderBytes) == kListHeaderBytes && listHeaderMatches(header, version)) {
        if (version > kListVersion) {
            AppLog().Log(LOG_ERROR, u"Wrong file version");
            return kListFailed;
        }
        position = kListHeaderBytes;
    }
    file.Seek(static_cast<LONGLONG>(position), CFile::begin);
    list.clear();
    std::vector<BYTE> block;
    while (position < length) {
        DWORD size = 0;
        if (file.Read(&size, sizeof size) != sizeof size) return kListFailed;
        position += sizeof size;
        if (size > length - position || size > kMaxRawBlockBytes) {
            AppLog().Log(LOG_ERROR, u"Downloads list: a block of %u bytes does not fit", size);
            return kListFailed;
        }
        block.resize(size);
        if (size && file.Read(block.data(), size) != size) return kListFailed;
        position += size;
        CRefPtr download;
        if (!ParseRawDownloadEntry(block.data(), size, download, groups)) {
            AppLog().Log(LOG_ERROR, u"Downloads list: a download of the older form is damaged");
            return kListFailed;
        }
        list.push_back(std::move(download));
    }
    return kListLoaded;
}

BOOL ParseRawDownloadEntry(const BYTE* block, DWORD size, CRefPtr& download, CGroupStore& groups) {
    download = newLoadingEntry();
    CDownloadEntry* entry = EntryOf(download);
    // The handle steps over the byte that follows the job's record: the manager's fields start after it.
    DWORD used = size;
    if (!entry->GetHandle()->LoadFromBuffer(block, &used) || used > size) return FALSE;

    CBlockReader reader(block, size, used);
    return ReadStoredDownload(reader, entry, &groups);
}
