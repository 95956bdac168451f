// Data-file paths and file steps of the catalogue.
#include "CatalogueFile.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "AppServices.h"
#include "SavedDataFile.h"
#include "Settings.h"
#include "UnreadableFile.h"

#include "plat/FileTimeMath.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Time.h"

// Resolves the paths of data files, then opens and reads them so that callers can tell a missing
// file, one the system would not read and one with bad content apart. ReadCatalogueFile drives the
// steps: it opens through OpenCatalogueFile, hands the handle to the caller's reader and sorts the
// outcome by the last error and the read-fault state. That state is cleared right before the
// reader runs and is consulted only when the reader reports failure.
CString CatalogueFilePath(LPCTSTR fileName) {
    const auto services = GetAppServices();
    if (services && services->dataFilePath) {
        CString path = services->dataFilePath(fileName);
        if (!path.IsEmpty()) return path;
    }
    return g_Settings.GetDataFolder() + u"\\" + fileName;
}

BOOL CatalogueFileExists(LPCTSTR path) {
    return !SetFolderInFilesPlaceAside(path) && GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

namespace {

HANDLE openForReading(LPCTSTR path, DWORD shareMode) {
    return CreateFile(path, GENERIC_READ, shareMode | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
}

}  // namespace

BOOL OpenFileForReading(CFile& file, LPCTSTR path, DWORD shareMode) {
    // An object that already holds a handle is refused: overwriting m_hFile would lose the open
    // one.
    if (file.m_hFile != CFile::hFileNull) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    file.m_hFile = openForReading(path, shareMode);
    if (file.m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    file.SetFilePath(path);
    return TRUE;
}

HANDLE OpenCatalogueFile(LPCTSTR path, DWORD shareMode) {
    // What is read may differ from what was last saved: the next save writes whatever it holds.
    ForgetSavedDataFile(path);
    HANDLE file = openForReading(path, shareMode);
    // An open that fails once (not a file that is missing) says nothing of the file: it is tried again.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        file = openForReading(path, shareMode);
    if (file == INVALID_HANDLE_VALUE) {
        // Taken before logging and set again after it, because ReadCatalogueFile tells a missing
        // file from a failed open by this value.
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Cannot open %s (error %u)", path, error);
        SetLastError(error);
    }
    return file;
}

CatalogueRead ReadCatalogueFile(LPCTSTR path, DWORD shareMode, const std::function<BOOL(HANDLE)>& read) {
    CatalogueRead result = CatalogueRead::NotOpened;
    // Whole and Damaged end the loop at once; the starting NotOpened only lets the first round in.
    // As OpenCatalogueFile itself opens twice, a file that stays locked is tried four times.
    for (int attempt = 0; attempt < 2 && (result == CatalogueRead::NotOpened || result == CatalogueRead::Unreadable);
         ++attempt) {
        HANDLE file = OpenCatalogueFile(path, shareMode);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return CatalogueRead::NotOpened;
            result = CatalogueRead::Unreadable;
            continue;
        }
        ClearReadFault();
        const BOOL whole = read(file);
        // Without a noted read fault the reader stopped at the content itself, which a second
        // round would not change.
        result = whole ? CatalogueRead::Whole : ReadFaulted() ? CatalogueRead::Unreadable : CatalogueRead::Damaged;
        CloseHandle(file);
    }
    if (result == CatalogueRead::Unreadable) NoteUnreadableFile(path);
    if (result == CatalogueRead::Whole) ReleaseUnreadFile(path);
    return result;
}

ULONGLONG LocalTimeNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    return plat::toU64(ft);
}
