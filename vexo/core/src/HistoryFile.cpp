// "history.dat": both histories, loaded with the settings and saved with them.
#include "History.h"
#include "Settings.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "SaveHealth.h"
#include "SavedDataFile.h"
#include "UnreadableFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

namespace {

enum class HistoryRead { Whole, Damaged, Unreadable, Missing };

HistoryRead readHistoryOnce(LPCTSTR path, CHistoryList& urls, CHistoryList& folders) {
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_DEBUG, u"Loading failed (error %i )", static_cast<int>(error));
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? HistoryRead::Missing
                                                                               : HistoryRead::Unreadable;
    }
    ClearReadFault();
    bool urlsHeaderDamaged = false;
    bool foldersHeaderDamaged = false;
    const BOOL read = urls.Read(file, urlsHeaderDamaged) && folders.Read(file, foldersHeaderDamaged);
    const BOOL whole = read && !urlsHeaderDamaged && !foldersHeaderDamaged && IsAtEndOfFile(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (whole) return HistoryRead::Whole;
    if (ReadFaulted()) return HistoryRead::Unreadable;
    if (read && !urlsHeaderDamaged && !foldersHeaderDamaged)
        AppLog().Log(LOG_ERROR, u"History: bytes follow the folder history");
    AppLog().Log(LOG_DEBUG, u"Loading failed (error %i )", static_cast<int>(error));
    return HistoryRead::Damaged;
}

}  // namespace

BOOL LoadHistoryFile(LPCTSTR path, CHistoryList& urls, CHistoryList& folders) {
    AppLog().Log(LOG_DEBUG, u"Loading History data...");
    if (SetFolderInFilesPlaceAside(path)) return FALSE;
    // What is read may differ from what was last saved: the next save writes whatever it holds.
    ForgetSavedDataFile(path);
    HistoryRead read = readHistoryOnce(path, urls, folders);
    if (read == HistoryRead::Missing) {
        AppLog().Log(LOG_DEBUG, u"No history data file");
        return FALSE;
    }
    // A read that fails once (the system's error, not the file's content) says nothing of the file: read again.
    if (read == HistoryRead::Unreadable) {
        urls.Clear();
        folders.Clear();
        read = readHistoryOnce(path, urls, folders);
    }
    if (read == HistoryRead::Unreadable) {
        urls.Clear();
        folders.Clear();
        NoteUnreadableFile(path);
        return FALSE;
    }
    if (read != HistoryRead::Whole) {
        KeepDamagedFile(path, [&] { return SaveHistoryFile(path, urls, folders); });
        return FALSE;
    }
    ReleaseUnreadFile(path);
    AppLog().Log(LOG_DEBUG, u"done, history data loaded.");
    return TRUE;
}

BOOL SaveHistoryFile(LPCTSTR path, CHistoryList& urls, CHistoryList& folders) {
    AppLog().Log(LOG_DEBUG, u"saving history data to file...");
    std::vector<BYTE> bytes;
    if (!urls.AppendTo(bytes) || !folders.AppendTo(bytes)) {
        AppLog().Log(LOG_ERROR, u"History: a text cannot be stored; the old file %s stays", path);
        return FALSE;
    }
    if (!SaveDataFileIfChanged(u"History", path, std::move(bytes), FILE_ATTRIBUTE_HIDDEN)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_DEBUG, u"failed (error %i )", static_cast<int>(error));
        SetLastError(error);
        return FALSE;
    }
    AppLog().Log(LOG_DEBUG, u"done saving history data");
    return TRUE;
}

void CSettings::LoadHistory() {
    LoadHistoryFile(GetDataFolder() + u"\\" + kHistoryFileName, g_UrlHistory, g_FolderHistory);
}

void CSettings::SaveHistory() {
    const BOOL saved = SaveHistoryFile(GetDataFolder() + u"\\" + kHistoryFileName, g_UrlHistory, g_FolderHistory);
    NoteSaveResult(kSavedHistory, saved);
}
