// Saving a data file only when its content changed since its last successful save.
#include "SavedDataFile.h"

#include "AppLog.h"
#include "DataFile.h"
#include "FileHelpers.h"

#include "plat/AfxString.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// What each path (RootedPathKey) last held after a successful save.
struct SavedFiles {
    std::mutex writing;  // serialises the saves; taken before lock
    std::mutex lock;     // guards bytesOf
    std::map<plat::wstring, std::vector<BYTE>> bytesOf;
};

SavedFiles& savedFiles() {
    static SavedFiles files;
    return files;
}

bool unchanged(const plat::wstring& key, const std::vector<BYTE>& bytes) {
    SavedFiles& saved = savedFiles();
    std::lock_guard hold(saved.lock);
    const auto kept = saved.bytesOf.find(key);
    return kept != saved.bytesOf.end() && kept->second == bytes;
}

void keep(const plat::wstring& key, std::vector<BYTE>* bytes) {
    SavedFiles& saved = savedFiles();
    std::lock_guard hold(saved.lock);
    if (bytes) saved.bytesOf.insert_or_assign(key, std::move(*bytes));
    else saved.bytesOf.erase(key);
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
    const plat::wstring key = RootedPathKey(path);
    if (unchanged(key, bytes)) return TRUE;
    // Forgotten first: a failed write may have left anything behind.
    keep(key, nullptr);
    if (!writeWhole(what, path, bytes, attributes)) return FALSE;
    keep(key, &bytes);
    return TRUE;
}

void ForgetSavedDataFile(LPCWSTR path) {
    keep(RootedPathKey(path), nullptr);
}
