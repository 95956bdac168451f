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
    std::mutex lock;
    std::map<plat::wstring, std::vector<BYTE>> bytesOf;
};

SavedFiles& savedFiles() {
    static SavedFiles files;
    return files;
}

// The data folder is made once; it is made again only when it went away since.
BOOL openRemakingFolder(CSafeFileWriter& writer, LPCWSTR path, DWORD attributes) {
    if (writer.Open(path, attributes)) return TRUE;
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return FALSE;
    CString folder;
    GetDirectoryPart(path, folder);
    if (!CreateDirectoryPath(folder)) return FALSE;
    return writer.Open(path, attributes);
}

BOOL writeWhole(LPCWSTR what, LPCWSTR path, const std::vector<BYTE>& bytes, DWORD attributes) {
    CSafeFileWriter writer;
    if (!openRemakingFolder(writer, path, attributes)) {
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

BOOL SaveDataFileIfChanged(LPCWSTR what, LPCWSTR path, std::vector<BYTE> bytes, DWORD attributes) {
    SavedFiles& saved = savedFiles();
    const plat::wstring key = RootedPathKey(path);
    std::lock_guard hold(saved.lock);
    auto kept = saved.bytesOf.find(key);
    if (kept != saved.bytesOf.end() && kept->second == bytes) return TRUE;
    // Forgotten first: a failed write may have left anything behind.
    if (kept != saved.bytesOf.end()) saved.bytesOf.erase(kept);
    if (!writeWhole(what, path, bytes, attributes)) return FALSE;
    saved.bytesOf.emplace(key, std::move(bytes));
    return TRUE;
}

void ForgetSavedDataFile(LPCWSTR path) {
    SavedFiles& saved = savedFiles();
    const plat::wstring key = RootedPathKey(path);
    std::lock_guard hold(saved.lock);
    saved.bytesOf.erase(key);
}
