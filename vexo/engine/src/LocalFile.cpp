// The download's local file: its path from templates and the server's name, what happens to a file that is
// already there, space reservation, the server's date, the hidden temporary name and the final rename, and the
// user's moves and deletes.
#include "vxD.h"

#include "AppLog.h"
#include "DataFile.h"
#include "EngineEvents.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "LocalFileMove.h"
#include "LocalFileName.h"
#include "ResultCodes.h"
#include "TextIds.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Time.h"

#include <algorithm>
#include <vector>

namespace {

// Lines of the per-download log (string table).

// Space reservation writes one byte in each hundredth of the file, or in each block of a file of fewer blocks:
// a byte a block is all that a reservation can place, and more writes only cost time in a queue of small files.
constexpr int kReserveSteps = 100;
constexpr ULONGLONG kReserveBlock = 4096;
constexpr BYTE kReserveByte = 1;

// A path and its temporary extension together must stay below this many characters.
constexpr int kMaxTempPathChars = 10000;

bool isSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool endsWithSeparator(const CString& path) {
    return !path.IsEmpty() && isSeparator(path[path.GetLength() - 1]);
}

bool endsWithNoCase(const CString& text, const CString& suffix) {
    const int length = text.GetLength();
    const int suffixLength = suffix.GetLength();
    return suffixLength <= length && text.Right(suffixLength).CompareNoCase(suffix) == 0;
}

bool fileExists(LPCWSTR path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// The line for a file found gone, right after the look that missed it: its folder may have gone with it.
UINT lostFileText() {
    return GetLastError() == ERROR_PATH_NOT_FOUND ? IDS_FOLDER_DELETED : IDS_FILE_DELETED;
}

// Whether something is at path, making its folders when they are missing: a file absent from a folder that is
// there, the usual case of a queue, costs the one look.
bool existsMakingFolders(const CString& path) {
    if (fileExists(path)) return true;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) CreateDirectoryPath(path);
    return false;
}

int lastSeparator(const CString& path) {
    return std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
}

// The last '.' of the file-name part, or -1.
int extensionDot(const CString& path) {
    const int dot = path.ReverseFind(u'.');
    return dot > lastSeparator(path) ? dot : -1;
}

CString formatNumber(int value, LPCWSTR format) {
    CString text;
    text.Format(format, value);
    return text;
}

// "%sdrive%": the program's drive. A device path has no drive letter: there it is the root itself.
CString programDrive() {
    const WCHAR letter = GetProgramDriveLetter();
    if ((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z')) return CString(letter) + u":";
    return CString();
}

// A base name that ends in "(digits)" loses that number.
CString withoutNumber(const CString& base) {
    const int length = base.GetLength();
    if (length < 2 || base[length - 1] != u')') return base;
    int i = length - 2;
    while (i >= 0 && base[i] >= u'0' && base[i] <= u'9') --i;
    return i >= 0 && base[i] == u'(' ? base.Left(i) : base;
}

bool fileSize(HANDLE file, ULONGLONG& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) return false;
    size = static_cast<ULONGLONG>(value.QuadPart);
    return true;
}

bool writeByteAt(HANDLE file, ULONGLONG offset) {
    DWORD written = 0;
    return SeekFile64(file, offset, FILE_BEGIN) && WriteFile(file, &kReserveByte, 1, &written, nullptr) &&
           written == 1;
}

bool truncateAt(HANDLE file, ULONGLONG size) { return SeekFile64(file, size, FILE_BEGIN) && SetEndOfFile(file); }

// Whether the volume of the file's folder has room for bytes more; unknown free space counts as room.
bool volumeHolds(const CString& path, ULONGLONG bytes) {
    const int separator = lastSeparator(path);
    const CString folder = separator >= 0 ? path.Left(separator + 1) : CString(u"\\");
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) return true;
    return bytes <= available.QuadPart;
}

// Holds g_FileNameLock: a path is checked against the other downloads and taken in one step.
class FileNameLockHold {
public:
    FileNameLockHold() { g_FileNameLock.Enter(); }
    ~FileNameLockHold() { g_FileNameLock.Leave(); }
    FileNameLockHold(const FileNameLockHold&) = delete;
    FileNameLockHold& operator=(const FileNameLockHold&) = delete;
};

// An extension from the options, or none when it is no plain name: whatever the stored text holds, the name it
// extends stays in its folder.
CString usableExtension(const COwnedString& stored) {
    const CString extension = stored.ToCString();
    return IsPlainFileName(extension) ? extension : CString();
}

}  // namespace

CString vxD::ExpandPathTemplates(LPCWSTR text) {
    CString result(text);
    if (result.Find(u'%') < 0) return result;
    if (result.Find(u"%sdrive%") >= 0) {
        result.Replace(u"%sdrive%", programDrive());
        m_dwFileState.fetch_or(kFilePathFromDrive);
    }
    const SourceInfo& source = GetSource();
    result.Replace(u"%server%", MakePlainFileName(source.strHost.GetOrEmpty()));
    result.Replace(u"%path_on_server%", MakePlainFolderPath(source.strPath.GetOrEmpty()));
    result.Replace(u'/', u'\\');
    result.Replace(u"\\\\", u"\\");
    result.Replace(u"%date%", u"%year%-%month%-%day%");
    SYSTEMTIME now;
    GetLocalTime(&now);
    result.Replace(u"%year%", formatNumber(now.wYear, u"%04d"));
    result.Replace(u"%month%", formatNumber(now.wMonth, u"%02d"));
    result.Replace(u"%day%", formatNumber(now.wDay, u"%02d"));
    return result;
}

void vxD::ExpandLocalPath() {
    const CString path = GetLocalPath();
    const CString expanded = ExpandPathTemplates(path);
    // The owner re-keys its index of paths at every change it hears of: a path without templates is no change.
    if (expanded != path) AssignLocalPath(expanded);
}

int vxD::MakeFileName() {
    const CString folder = GetLocalPath();
    if (!endsWithSeparator(folder)) return 1;
    // A server's name is only a hint: whatever path it carries, only a plain name is taken.
    CString name = MakePlainFileName(engine().GetServerFileName());
    if (name.IsEmpty()) {
        const SourceInfo& source = GetSource();
        std::vector<WCHAR> buffer(kUrlFileNameChars);
        if (!GetUrlFileName(source.strPath.GetOrEmpty(), source.dwProtocol == PROTOCOL_FTP, TRUE, buffer.data(),
                            buffer.size()))
            return 0;
        name = MakePlainFileName(buffer.data());
    }
    if (name.IsEmpty()) name = u"index.html";
    if (folder.GetLength() >= kMaxLocalPathChars) return 0;
    name = name.Left(kMaxLocalPathChars - folder.GetLength());
    const CString defaultExtension = usableExtension(m_options.strDefaultExt);
    if (name.Find(u'.') < 0 && !defaultExtension.IsEmpty()) name += u"." + defaultExtension;
    {
        FileNameLockHold hold;
        AssignLocalPath(UnownedPath(folder + name));
    }
    raiseEvent(DOWNLOAD_JOB_STATE, JOB_FILE_NAME_CHANGED);
    return 1;
}

void vxD::AppendTempExt() {
    const CString extension = usableExtension(m_options.strTempExt);
    if (extension.IsEmpty()) return;
    const CString path = GetLocalPath();
    if (path.GetLength() + extension.GetLength() >= kMaxTempPathChars) return;
    const CString suffix = u"." + extension;
    if (path.GetLength() > extension.GetLength() && endsWithNoCase(path, suffix)) return;
    AssignLocalPath(path + suffix);
}

int vxD::PrepareLocalFile() {
    ExpandLocalPath();
    if (!MakeFileName()) {
        addReasonLine(IDS_NAME_TOO_LONG);
        m_bFatal = 1;
        setFlags(kJobStopRequested);
        return 0;
    }
    AppendTempExt();
    if (existsMakingFolders(GetLocalPath())) {
        const int handled = HandleExistingFile(m_options.dwIfExists);
        if (handled == 0) {
            ReportFileError(GetLastError());
            m_bFatal = 1;
            setFlags(kJobStopRequested);
            return 0;
        }
        if (handled < 0) return 0;
    }
    m_dwFileState.fetch_and(~kFileNotPrepared);
    return 1;
}

int vxD::OpenLocalFile(BOOL checkDeleted, BOOL quiet) {
    if (fileHandle() != INVALID_HANDLE_VALUE) return 1;
    const CString path = GetLocalPath();
    // The engine's own state first: a download that has written nothing needs no look at the disk.
    if (checkDeleted && engineHasWrittenData() && !fileExists(path)) {
        if (!quiet) addReasonLine(lostFileText());
        setFlags(kJobStopRequested);
        if (!quiet) raiseEvent(DOWNLOAD_JOB_STATE, JOB_FILE_DELETED);
        return -1;
    }
    HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // Taken at once: the calls below may change the last error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (m_options.dwFlags & kOptionHiddenWhileDownloading) {
        const DWORD attributes = GetFileAttributes(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_HIDDEN))
            SetFileAttributes(path, (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN);
    }
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    if (!existed) ApplyServerDate(file);
    std::lock_guard hold(m_fileLock);
    m_hFile = file;
    return 1;
}

bool vxD::engineHasWrittenData() {
    const int count = engine().GetSectionCount();
    if (count > 1) return true;
    SectionInfo first;
    return count == 1 && engine().GetSectionInfo(0, first) && first.current != first.start;
}

void vxD::emptyFile(HANDLE file) { truncateAt(file, 0); }

int vxD::HandleExistingFile(DWORD mode) {
    switch (mode) {
    case IF_EXISTS_OVERWRITE:
        if (OpenLocalFile(TRUE, FALSE) != 1) return 0;
        addLine(LINE_WARNING, IDS_OVERWRITING);
        emptyFile(fileHandle());
        return 1;
    case IF_EXISTS_ASK:  // nobody is asked yet: the existing file must survive, so it is renamed
    case IF_EXISTS_RENAME:
    case IF_EXISTS_RENAME_AT_RESTART: RenameToUnique(TRUE); return 1;
    case IF_EXISTS_RESUME: {
        if (OpenLocalFile(TRUE, FALSE) != 1) return 0;
        ULONGLONG size = 0;
        fileSize(fileHandle(), size);
        m_qwResumeOffset = size;
        addLine(LINE_WARNING, IDS_RESUMING);
        setFlags(kJobResumeFromFile);
        return -1;
    }
    case IF_EXISTS_STOP:
        addReasonLine(IDS_ALREADY_EXIST);
        setFlags(kJobStopRequested);
        raiseEvent(DOWNLOAD_JOB_STATE, JOB_STOPPED_ON_FILE);
        return -1;
    default: return 0;
    }
}

void vxD::RenameToUnique(BOOL clashMessage) {
    CString path = GetLocalPath();
    const CString extension = usableExtension(m_options.strTempExt);
    if (!extension.IsEmpty() && path.GetLength() > extension.GetLength() && endsWithNoCase(path, u"." + extension))
        path = path.Left(path.GetLength() - extension.GetLength() - 1);
    const int dot = extensionDot(path);
    CString base = dot >= 0 ? path.Left(dot) : path;
    const CString suffix = dot >= 0 ? path.Mid(dot + 1) : CString();
    if (m_bRenumber) base = withoutNumber(base);

    CString candidate;
    g_FileNameLock.Enter();
    for (DWORD n = 1; n != 0; ++n) {
        if (dot >= 0) candidate.Format(u"%s(%d).%s", base, n, suffix);
        else candidate.Format(u"%s(%d)", base, n);
        if (fileExists(candidate)) continue;
        HANDLE claim = CreateFile(candidate, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (claim != INVALID_HANDLE_VALUE) CloseHandle(claim);
        // Another process took the name between the look and the claim.
        else if (GetLastError() == ERROR_FILE_EXISTS) continue;
        break;
    }
    AssignLocalPath(candidate);
    g_FileNameLock.Leave();

    CString name;
    GetFileNamePart(candidate, name);
    CString line;
    line.LoadString(clashMessage ? IDS_RENAMING : IDS_RENAME_TO);
    if (clashMessage) line += u" \"" + name + u"\"";
    else line += u" " + name;
    addLine(LINE_WARNING, line);
    raiseEvent(DOWNLOAD_JOB_STATE, JOB_FILE_NAME_CHANGED);
}

void vxD::ApplyServerDate(HANDLE file) {
    const ULONGLONG serverTime = engine().GetServerFileTime();
    if (!(m_options.dwFlags & kOptionServerDate) || serverTime == 0) return;
    FILETIME creation;
    creation.dwLowDateTime = static_cast<DWORD>(serverTime);
    creation.dwHighDateTime = static_cast<DWORD>(serverTime >> 32);
    SetFileTime(file, &creation, nullptr, nullptr);
}

int vxD::OpenFileForEngine() {
    const HANDLE open = fileHandle();
    if (open != INVALID_HANDLE_VALUE) {
        engine().SetFileHandle(open);
        return 1;
    }
    addLine(LINE_NORMAL, IDS_OPENING_FILE);
    while (m_dwFileState & kFileNotPrepared) {
        if (PrepareLocalFile()) continue;
        // Taking an existing file over for resuming refuses this first connection on purpose; the job starts
        // again at the resume offset, so that is no failure to report.
        if (!(m_dwFlags & kJobResumeFromFile)) raiseEvent(DOWNLOAD_JOB_STATE, JOB_FAILED);
        m_bFatal = 1;
        return 0;
    }
    switch (OpenLocalFile(TRUE, FALSE)) {
    case 1:
        engine().SetFileHandle(fileHandle());
        addLine(LINE_SUCCESS, IDS_SUCCESS);
        return 1;
    case -1: return 0;
    default: {
        const DWORD error = GetLastError();
        ReportFileError(error);
        failJob();
        return 0;
    }
    }
}

int vxD::PrepareFileSpace() {
    ApplyServerDate(fileHandle());
    if (ReserveSpace()) return 1;
    const DWORD error = GetLastError();
    if (m_dwFlags & kJobStopRequested) return 0;
    ReportFileError(error);
    failJob();
    return 0;
}

int vxD::ReserveSpace() {
    const HANDLE file = fileHandle();
    const ULONGLONG total = engine().GetTotalSize();
    ULONGLONG existing = 0;
    if (!fileSize(file, existing)) return 0;
    if (existing == total || total == kUnknownBytes) return 1;
    // A size the volume cannot hold is refused before a byte is reserved or written: a server's claim alone
    // never leaves a huge file behind.
    if (total > existing && !volumeHolds(GetLocalPath(), total - existing)) {
        SetLastError(ERROR_DISK_FULL);
        return 0;
    }
    if (!m_options.bReserveSpace) return 1;
    if (total == 0) return SetEndOfFile(file) ? 1 : 0;

    setFlags(kJobReserving);
    m_nReserveProgress = 0;
    addLine(LINE_NORMAL, IDS_RESERVING_SPACE);
    const int steps = static_cast<int>(std::clamp<ULONGLONG>(total / kReserveBlock, 1, kReserveSteps));
    const ULONGLONG step = total / static_cast<ULONGLONG>(steps);
    ULONGLONG position = 0;
    for (int i = 0; i < steps - 1; ++i) {
        m_nReserveProgress = i * kReserveSteps / steps;
        position += step;
        // Bytes the file already holds may be downloaded data: they are allocated and must stay as they are.
        if (position >= existing && !writeByteAt(file, position)) return 0;
        position += 1;
        if (m_dwFlags & kJobStopRequested) return 0;
    }
    if (total - 1 >= existing && !writeByteAt(file, total - 1)) return 0;
    m_nReserveProgress = kReserveSteps;
    clearFlags(kJobReserving);
    // The last byte's write gave a shorter file its whole size: only a longer one is cut.
    return existing < total || truncateAt(file, total) ? 1 : 0;
}

int vxD::OnSizeChanged(DWORD mode, bool versionChanged) {
    // Restarting empties the file; without the user's answer the non-destructive choice is to stop.
    if (mode == IF_MODIFIED_ASK) mode = IF_MODIFIED_STOP;
    if (versionChanged && mode == IF_MODIFIED_ADJUST) mode = IF_MODIFIED_RESTART;
    const int opened = OpenLocalFile(TRUE, FALSE);
    if (opened == 0) {
        const DWORD error = GetLastError();
        addLine(LINE_ERROR, IDS_FAIL_TO_OPEN);
        ReportFileError(error);
        setFlags(kJobStopRequested);
        return IF_MODIFIED_STOP;
    }
    if (opened < 0) return IF_MODIFIED_STOP;
    if (versionChanged) addLine(LINE_WARNING, GetResultReason(INET_FILE_CHANGED));
    else addLine(LINE_WARNING, IDS_SIZE_CHANGED);
    const HANDLE file = fileHandle();
    switch (mode) {
    case IF_MODIFIED_RESTART:
        addLine(LINE_WARNING, IDS_RESTARTING);
        emptyFile(file);
        break;
    case IF_MODIFIED_ADJUST: {
        addLine(LINE_WARNING, IDS_ADJUST_SIZE);
        ULONGLONG size = 0;
        const ULONGLONG serverSize = engine().GetServerSize();
        if (fileSize(file, size) && size > serverSize) truncateAt(file, serverSize);
        break;
    }
    case IF_MODIFIED_STOP:
        m_dwFailure = MakeFailure(FAILURE_NETWORK, INET_FILE_CHANGED);
        setFlags(kJobStopRequested);
        raiseEvent(DOWNLOAD_JOB_STATE, JOB_STOPPED_ON_FILE);
        break;
    default: break;
    }
    return static_cast<int>(mode);
}

void vxD::RestartFromFirstByte() {
    const HANDLE file = fileHandle();
    if (file != INVALID_HANDLE_VALUE) emptyFile(file);
    engine().ForgetProgressForRestart();
    m_qwResumeOffset = 0;
}

void vxD::OnFileChangedWhileRunning() {
    DWORD mode = m_options.dwIfModified;
    if (mode == IF_MODIFIED_ASK) mode = IF_MODIFIED_STOP;
    // The bytes held are another version's: nothing of them can be adjusted to the new one.
    if (mode == IF_MODIFIED_ADJUST) mode = IF_MODIFIED_RESTART;
    if (mode == IF_MODIFIED_RESTART) {
        addLine(LINE_WARNING, GetResultReason(INET_FILE_CHANGED));
        addLine(LINE_WARNING, IDS_RESTARTING);
        // The job thread empties the file once every worker has ended.
        m_bRestartFromFirstByte = 1;
        setFlags(kJobStartRequested);
        return;
    }
    m_dwFailure = MakeFailure(FAILURE_NETWORK, INET_FILE_CHANGED);
    addLine(LINE_ERROR, GetResultText(INET_FILE_CHANGED));
    failJob();
}

void vxD::FinishLocalFile() {
    CloseLocalFile();
    const CString path = GetLocalPath();
    if (m_options.dwFlags & kOptionHiddenWhileDownloading) {
        const DWORD attributes = GetFileAttributes(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN)) {
            const DWORD plain = attributes & ~FILE_ATTRIBUTE_HIDDEN;
            SetFileAttributes(path, plain ? plain : FILE_ATTRIBUTE_NORMAL);
        }
    }
    const CString extension = usableExtension(m_options.strTempExt);
    const CString suffix = u"." + extension;
    if (!extension.IsEmpty() && path.GetLength() > suffix.GetLength() && endsWithNoCase(path, suffix)) {
        FileMove move(*this);
        AssignLocalPath(path.Left(path.GetLength() - suffix.GetLength()));
        if (m_options.dwFlags & kOptionCommentInName) InsertCommentInName(FALSE);
        ResolveNameClash();
        const CString finalPath = GetLocalPath();
        if (fileExists(finalPath)) DeleteFile(finalPath);
        if (!move.Move(path, finalPath)) {
            const DWORD error = GetLastError();
            addLine(LINE_ERROR, IDS_CANT_RENAME_LINE);
            ReportFileError(error);
            AssignLocalPath(path);
        }
    } else if (m_options.dwFlags & kOptionCommentInName) {
        InsertCommentInName(TRUE);
    }
}

// A record saved between the last section's end and the completion step comes back complete, but without the
// complete flag and with its file perhaps still under the temporary name. Loading only notes that; the owner runs
// the step once the download belongs to its list, so that a list read and then dropped has touched no file.
void vxD::noteLoadedCompletion() {
    m_bCompletionPending = (m_dwFlags & kJobComplete) == 0 && HasLocalFile() && m_engine.IsComplete() ? 1 : 0;
}

BOOL vxD::FinishLoadedCompletion() {
    // A reset or a new source since the load leaves nothing to finish.
    if (m_bCompletionPending.exchange(0) == 0 || IsRunning() || (m_dwFlags & kJobComplete) || !m_engine.IsComplete())
        return FALSE;
    // Only a file that is there is renamed, so that clearing a name never removes a file another should replace.
    if (!fileExists(GetLocalPath())) {
        AppLog().LogText(LOG_INFO, u"A complete download whose completion was cut short has no local file left.");
        return FALSE;
    }
    finishCompleteDownload();
    m_dwFlags = kJobComplete;
    return TRUE;
}

void vxD::finishCompleteDownload() {
    FinishLocalFile();
    addLine(LINE_COMPLETE, IDS_DOWNLOAD_COMPLETE);
}

void vxD::ResolveNameClash() {
    const CString path = GetLocalPath();
    if (!fileExists(path)) return;
    switch (m_options.dwIfExists) {
    case IF_EXISTS_OVERWRITE:
        addLine(LINE_WARNING, IDS_OVERWRITING);
        if (!DeleteFile(path)) {
            const DWORD error = GetLastError();
            addLine(LINE_ERROR, IDS_CANT_REWRITE);
            ReportFileError(error);
            addLine(LINE_WARNING, IDS_WILL_RENAME);
            RenameToUnique(FALSE);
        }
        break;
    case IF_EXISTS_ASK:  // nobody is asked yet: the existing file must survive
    case IF_EXISTS_RENAME:
    case IF_EXISTS_RENAME_AT_RESTART:
    case IF_EXISTS_RESUME:
    case IF_EXISTS_STOP: RenameToUnique(TRUE); break;
    default: break;
    }
}

CString vxD::pathWithComment(const CString& path) {
    if (!m_pOwner) return CString();
    const CString comment = ReplaceForbiddenNameChars(m_pOwner->GetComment());
    const int dot = extensionDot(path);
    if (CString(comment).Trim().IsEmpty() || dot < 0) return CString();
    return path.Left(dot) + u" (" + comment + u")" + path.Mid(dot);
}

void vxD::InsertCommentInName(BOOL rename) {
    const CString oldPath = GetLocalPath();
    const CString newPath = pathWithComment(oldPath);
    if (newPath.IsEmpty()) return;
    if (!rename) {
        AssignLocalPath(newPath);
        return;
    }
    FileMove move(*this);
    AssignLocalPath(newPath);
    ResolveNameClash();
    const CString target = GetLocalPath();
    // A clash settled by numbering claimed the new name with an empty file, which the move replaces.
    if (target != newPath) DeleteFile(target);
    if (!move.Move(oldPath, target)) {
        const DWORD error = GetLastError();
        addLine(LINE_ERROR, IDS_CANT_RENAME_LINE);
        ReportFileError(error);
        // The file kept its old name, so the path does too.
        AssignLocalPath(oldPath);
    }
}

BOOL vxD::CloseLocalFile() {
    std::lock_guard hold(m_fileLock);
    if (m_hFile == INVALID_HANDLE_VALUE) return TRUE;
    engine().SetFileHandle(INVALID_HANDLE_VALUE);
    const BOOL closed = CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return closed;
}

BOOL vxD::CloseFinishedFile() {
    if (!CloseLocalFile()) {
        ReportFileError(GetLastError());
    } else if (!fileExists(GetLocalPath())) {
        addReasonLine(lostFileText());
    } else {
        return TRUE;
    }
    m_bFileLost = 1;
    failJob();
    return FALSE;
}

void vxD::forgetLostFile() {
    if (m_bFileLost.exchange(0) == 0) return;
    engine().ResetProgress();
    m_dwFileState.fetch_or(kFileNotPrepared);
}

int vxD::SetLocalPath(LPCWSTR wanted) {
    if (IsRunning()) {
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    FileNameLockHold hold;
    const CString path = UnownedPath(wanted);
    const CString oldPath = GetLocalPath();
    // Names match without regard to case: the same name is the same file, which stays where it is.
    if (HasLocalFile() && path.CompareNoCase(oldPath) != 0) {
        CreateDirectoryPath(path);
        if (fileExists(oldPath)) {
            FileMove move(*this);
            if (!move.Move(oldPath, path)) return 0;
            logRename(oldPath, path, wanted);
            return 1;
        }
    }
    AssignLocalPath(path);
    logRename(oldPath, path, wanted);
    return 1;
}

void vxD::logRename(const CString& oldPath, const CString& path, LPCWSTR wanted) {
    CString oldName, name;
    GetFileNamePart(oldPath, oldName);
    GetFileNamePart(path, name);
    // A numbered name has had its line from UnownedPath.
    if (name.IsEmpty() || name == oldName || path.CompareNoCase(wanted) != 0) return;
    CString line;
    line.LoadString(IDS_RENAME_TO);
    addLine(LINE_NORMAL, line + u" " + name);
}

void vxD::SetPathOwnedCheck(PathOwnedFunc check, void* context) {
    std::lock_guard hold(m_fileLock);
    m_pathOwned = {check, context};
}

bool vxD::ownedByOther(const CString& path) {
    ListHook<PathOwnedFunc> check;
    {
        std::lock_guard hold(m_fileLock);
        check = m_pathOwned;
    }
    return check.func && check.func(this, path, check.context);
}

CString vxD::UnownedPath(const CString& path) {
    if (path.IsEmpty() || endsWithSeparator(path) || !ownedByOther(path)) return path;
    const int dot = extensionDot(path);
    const CString base = dot >= 0 ? path.Left(dot) : path;
    const CString suffix = dot >= 0 ? path.Mid(dot + 1) : CString();
    const CString current = GetLocalPath();
    CString candidate;
    for (DWORD n = 1; n != 0; ++n) {
        if (dot >= 0) candidate.Format(u"%s(%d).%s", base, n, suffix);
        else candidate.Format(u"%s(%d)", base, n);
        if (candidate.CompareNoCase(current) == 0) return candidate;  // its own name already
        if (!fileExists(candidate) && !ownedByOther(candidate)) break;
    }
    CString name;
    GetFileNamePart(candidate, name);
    CString line;
    line.LoadString(IDS_RENAME_TO);
    addLine(LINE_WARNING, line + u" " + name);
    AppLog().Log(LOG_INFO, u"%s belongs to another download: %s instead", path, candidate);
    return candidate;
}

void vxD::ClaimLocalPath() {
    if (HasLocalFile() || IsRunning()) return;
    FileNameLockHold hold;
    AssignLocalPath(UnownedPath(GetLocalPath()));
}

CString vxD::FinalLocalPath() {
    CString path, extension;
    {
        // Other threads ask: the texts are read under their lock.
        std::lock_guard hold(m_fileLock);
        path = m_options.strLocalPath.ToCString();
        extension = usableExtension(m_options.strTempExt);
    }
    const CString suffix = u"." + extension;
    if (extension.IsEmpty() || path.GetLength() <= suffix.GetLength() || !endsWithNoCase(path, suffix)) return path;
    return path.Left(path.GetLength() - suffix.GetLength());
}

int vxD::ChangeFolder(LPCWSTR folder) {
    CString newPath = ExpandPathTemplates(folder);
    if (!endsWithSeparator(newPath)) newPath += u"\\";
    CString name;
    GetFileNamePart(GetLocalPath(), name);
    return SetLocalPath(newPath + name);
}

int vxD::DeleteLocalFile() {
    if (!HasLocalFile()) return 1;
    Stop();
    CloseLocalFile();
    const CString path = GetLocalPath();
    if (!fileExists(path)) return 1;
    DeleteFile(path + kDescriptionFileSuffix);
    return DeleteFile(path) ? 1 : 0;
}
