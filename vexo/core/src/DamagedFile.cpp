// Damaged data files: the copy kept beside each, the rewrite of what was read, and the notes for the user.
#include "DamagedFile.h"

#include "AppLog.h"
#include "DataFile.h"
#include "FileHelpers.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kCopyStepBytes = 64 * 1024;

std::mutex g_notesLock;        // guards g_notes
std::vector<CString> g_notes;  // file names, in the order noted

// Copies every byte of source into the writer's temporary file; FALSE at the first failed read or write.
BOOL copyInto(HANDLE source, CSafeFileWriter& writer) {
    std::vector<BYTE> step(kCopyStepBytes);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source, step.data(), kCopyStepBytes, &got, nullptr)) return FALSE;
        if (got == 0) return TRUE;
        if (!WriteExact(writer.GetHandle(), step.data(), got)) return FALSE;
    }
}

BOOL copyAside(LPCTSTR path, const CString& kept) {
    HANDLE source = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE) return FALSE;
    CSafeFileWriter writer;
    BOOL copied = writer.Open(kept) && copyInto(source, writer);
    const DWORD error = GetLastError();
    CloseHandle(source);
    if (!copied) {
        writer.Abandon();
        SetLastError(error);
        return FALSE;
    }
    return writer.Commit();
}

}  // namespace

CString DamagedFilePath(LPCTSTR path) {
    CString kept = path;
    const int dot = kept.ReverseFind(u'.');
    const int separator = std::max(kept.ReverseFind(u'\\'), kept.ReverseFind(u'/'));
    if (dot > separator + 1) kept = kept.Left(dot);
    return kept + kDamagedFileExtension;
}

CString UnusedDamagedFilePath(LPCTSTR path) {
    const CString first = DamagedFilePath(path);
    CString kept = first;
    for (int number = 2; GetFileAttributes(kept) != INVALID_FILE_ATTRIBUTES; ++number)
        kept.Format(u"%s(%d)", static_cast<LPCTSTR>(first), number);
    return kept;
}

BOOL KeepDamagedFile(LPCTSTR path, const std::function<BOOL()>& saveWhatWasRead) {
    NoteDamagedFile(path);
    const CString kept = UnusedDamagedFilePath(path);
    if (!copyAside(path, kept)) {
        AppLog().Log(LOG_ERROR, u"%s is damaged and could not be kept as %s (error %u)", path, kept, GetLastError());
        return FALSE;
    }
    AppLog().Log(LOG_ERROR, u"%s is damaged; it is kept as %s and what could be read is saved", path, kept);
    if (saveWhatWasRead()) return TRUE;
    AppLog().Log(LOG_ERROR, u"What could be read of %s was not saved (error %u)", path, GetLastError());
    return FALSE;
}

BOOL SetDamagedFileAside(LPCTSTR path) {
    NoteDamagedFile(path);
    const CString kept = UnusedDamagedFilePath(path);
    if (MoveFileEx(path, kept, 0)) {
        AppLog().Log(LOG_ERROR, u"%s is damaged; it is kept as %s", path, kept);
        return TRUE;
    }
    AppLog().Log(LOG_ERROR, u"%s is damaged and could not be kept as %s (error %u)", path, kept, GetLastError());
    return FALSE;
}

void NoteDamagedFile(LPCTSTR path) {
    CString name;
    GetFileNamePart(path, name);
    std::lock_guard<std::mutex> hold(g_notesLock);
    g_notes.push_back(name);
}

std::vector<CString> TakeDamagedFileNotes() {
    std::lock_guard<std::mutex> hold(g_notesLock);
    return std::exchange(g_notes, {});
}
