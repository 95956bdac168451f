// Saving a data file only when its content changed since its last successful save.
#include "SavedDataFile.h"

#include "AppLog.h"
#include "DataFile.h"
#include "FileHelpers.h"
#include "UnreadableFile.h"

#include "plat/AfxString.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// What a successful save left at a path: its bytes, and the file's facts right after.
struct SavedFile {
    std::vector<BYTE> bytes;
    DataFileFacts facts;
};

// What each path (RootedPathKey) last held after a successful save.
struct SavedFiles {
    std::mutex writing;  // serialises the saves; taken before lock
    std::mutex lock;     // guards bytesOf
    std::map<plat::wstring, SavedFile> bytesOf;
};

SavedFiles& savedFiles() {
    static SavedFiles files;
    return files;
}

thread_local CDeferredFileLooks* t_deferredLooks = nullptr;

// Whether the last successful save of path wrote exactly these bytes; the file itself is not looked at.
bool lastSavedWith(LPCWSTR path, const std::vector<BYTE>& bytes) {
    SavedFiles& saved = savedFiles();
    std::lock_guard hold(saved.lock);
    const auto kept = saved.bytesOf.find(RootedPathKey(path));
    return kept != saved.bytesOf.end() && kept->second.bytes == bytes;
}

// The file as the last save of it left it; with bytes, also holding these bytes.
bool asSaved(LPCWSTR path, const std::vector<BYTE>* bytes) {
    DataFileFacts facts;
    {
        SavedFiles& saved = savedFiles();
        std::lock_guard hold(saved.lock);
        const auto kept = saved.bytesOf.find(RootedPathKey(path));
        if (kept == saved.bytesOf.end() || (bytes && kept->second.bytes != *bytes)) return false;
        facts = kept->second.facts;
    }
    return IsDataFileAsFacts(path, facts);
}

// Without facts (the file could not be looked at) nothing is kept: the next save writes.
void keep(LPCWSTR path, std::vector<BYTE>* bytes) {
    const plat::wstring key = RootedPathKey(path);
    SavedFile file;
    const bool known = bytes && ReadDataFileFacts(path, file.facts);
    SavedFiles& saved = savedFiles();
    std::lock_guard hold(saved.lock);
    if (known) {
        file.bytes = std::move(*bytes);
        saved.bytesOf.insert_or_assign(key, std::move(file));
    } else {
        saved.bytesOf.erase(key);
    }
}

// Files up to this size are compared with what a save would write, the first time it is saved in this run: a
// start and an exit that change nothing write nothing, not even a temporary file.
constexpr ULONGLONG kLargestComparedBytes = 4u * 1024 * 1024;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// The file there already holds exactly these bytes, with the attributes a save would give it.
bool holdsAlready(LPCWSTR path, const std::vector<BYTE>& bytes, DWORD attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesEx(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.dwFileAttributes & kKeptAttributes) != (attributes & kKeptAttributes) || bytes.size() > kLargestComparedBytes ||
        ((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) != bytes.size())
        return false;
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<BYTE> held(bytes.size());
    const bool same = ReadUpTo(file, held.data(), static_cast<DWORD>(held.size())) == held.size() &&
                      IsAtEndOfFile(file) && held == bytes;
    CloseHandle(file);
    return same;
}

BOOL writeWhole(LPCWSTR what, LPCWSTR path, const std::vector<BYTE>& bytes, DWORD attributes) {
    CSafeFileWriter writer;
    if (!OpenDataFileWriter(writer, path, attributes)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"%s: cannot create %s (error %u)", what, path, error);
        SetLastError(error);
        return FALSE;
    }
    if (!WriteExact(writer.GetHandle(), bytes.data(), static_cast<DWORD>(bytes.size()))) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"%s: writing %s failed (error %u); the old file stays", what, path, error);
        SetLastError(error);
        return FALSE;
    }
    return writer.Commit();
}

}  // namespace

BOOL OpenDataFileWriter(CSafeFileWriter& writer, LPCWSTR path, DWORD attributes) {
    if (writer.Open(path, attributes)) return TRUE;
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return FALSE;
    CString folder;
    GetDirectoryPart(path, folder);
    if (!CreateDirectoryPath(folder)) return FALSE;
    AppLog().Log(LOG_ERROR, u"The folder %s was gone; it was made again and its files are written anew", folder);
    {
        SavedFiles& saved = savedFiles();
        std::lock_guard hold(saved.lock);
        saved.bytesOf.clear();
    }
    return writer.Open(path, attributes);
}

BOOL SaveDataFileIfChanged(LPCWSTR what, LPCWSTR path, std::vector<BYTE> bytes, DWORD attributes) {
    std::lock_guard serial(savedFiles().writing);
    if (IsUnreadFileHeld(path)) {
        AppLog().Log(LOG_INFO, u"%s: %s could not be read at start and is left as it is", what, path);
        return TRUE;
    }
    if (CDeferredFileLooks* looks = CDeferredFileLooks::Held(); looks && lastSavedWith(path, bytes)) {
        looks->Defer();
        return TRUE;
    }
    if (asSaved(path, &bytes)) return TRUE;
    // Forgotten first: a failed write may have left anything behind.
    keep(path, nullptr);
    if (!holdsAlready(path, bytes, attributes) && !writeWhole(what, path, bytes, attributes)) return FALSE;
    keep(path, &bytes);
    return TRUE;
}

bool ReadDataFileFacts(LPCWSTR path, DataFileFacts& facts) { return plat::GetFileStamp(path, &facts.stamp); }

bool IsDataFileAsFacts(LPCWSTR path, const DataFileFacts& facts) { return plat::IsFileStampCurrent(path, facts.stamp); }

bool CAppendedFileLook::Holds(LPCWSTR path, ULONGLONG bytes) {
    if (!m_known) return false;
    plat::FileStamp expected = m_file;
    expected.bytes = bytes;
    m_known = plat::IsFileStampCurrent(path, expected, plat::StampParts::FileAndSize);
    return m_known;
}

bool IsDataFileAsSaved(LPCWSTR path) {
    std::lock_guard serial(savedFiles().writing);
    return asSaved(path, nullptr);
}

void ForgetSavedDataFile(LPCWSTR path) {
    keep(path, nullptr);
}

CDeferredFileLooks::CDeferredFileLooks() {
    if (t_deferredLooks) return;
    t_deferredLooks = this;
    m_owner = true;
}

CDeferredFileLooks::~CDeferredFileLooks() {
    if (m_owner) t_deferredLooks = nullptr;
}

CDeferredFileLooks* CDeferredFileLooks::Held() { return t_deferredLooks; }

CFileLooksNow::CFileLooksNow() : m_held(std::exchange(t_deferredLooks, nullptr)) {}

CFileLooksNow::~CFileLooksNow() { t_deferredLooks = m_held; }
