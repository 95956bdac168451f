// CFile over the layer's file handles, with failures kept in a sticky error instead of raised.
#include "plat/AfxFile.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <limits>

// Passes file operations to handle calls and keeps the first failure in m_error. Open turns the
// mode flags into CreateFile arguments, and on success stores the handle and clears the old error.
// After a failure Read, Write, Seek, SetLength and Flush leave the file alone, so a caller can run
// a series of calls and check once at the end, for example with the result of Close. Open and the
// two name-based operations report through an optional CFileException instead.
IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

struct OpenRequest {
    DWORD access;
    DWORD share;
    DWORD disposition;
};

// Access sits in the two lowest flag bits and sharing in the bits under 0x70, so each group is
// masked and matched as a whole value. Share flags name what others are denied, while the request
// lists what they are still allowed: shareDenyWrite becomes FILE_SHARE_READ.
OpenRequest openRequestFor(UINT flags) {
    OpenRequest request{};
    switch (flags & 0x3) {
        case CFile::modeWrite: request.access = GENERIC_WRITE; break;
        case CFile::modeReadWrite: request.access = GENERIC_READ | GENERIC_WRITE; break;
        default: request.access = GENERIC_READ; break;
    }
    switch (flags & 0x70) {
        case CFile::shareDenyWrite: request.share = FILE_SHARE_READ; break;
        case CFile::shareDenyRead: request.share = FILE_SHARE_WRITE; break;
        case CFile::shareDenyNone: request.share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        default: request.share = 0; break;  // shareExclusive and shareCompat
    }
    // modeNoTruncate counts only together with modeCreate: the pair opens an existing file with
    // its contents kept, modeCreate alone empties it, and without modeCreate a missing file is an
    // error.
    if (flags & CFile::modeCreate) {
        request.disposition = (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    } else {
        request.disposition = OPEN_EXISTING;
    }
    return request;
}

void fillException(CFileException* exception, DWORD osError, LPCTSTR fileName) {
    if (!exception) return;
    exception->m_lOsError = static_cast<LONG>(osError);
    exception->m_cause = CFileException::OsErrorToException(static_cast<LONG>(osError));
    exception->m_strFileName = fileName;
}

}  // namespace

// Several system codes fold into one cause, so the exact reason survives only in m_lOsError, which
// fillException stores beside it.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
        case ERROR_SUCCESS: return none;
        case ERROR_FILE_NOT_FOUND: return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return badPath;
        case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return accessDenied;
        case ERROR_INVALID_HANDLE: return invalidFile;
        case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
        case ERROR_CANNOT_MAKE: return directoryFull;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK_ON_DEVICE: return badSeek;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE: return hardIO;
        case ERROR_SHARING_VIOLATION: return sharingViolation;
        case ERROR_LOCK_VIOLATION: return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return diskFull;
        case ERROR_HANDLE_EOF: return endOfFile;
        default: return genericException;
    }
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    // A second Open on an open object is refused, because overwriting m_hFile would lose the first
    // handle without closing it.
    if (m_hFile != hFileNull || !fileName) {
        DWORD code = fileName ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER;
        SetLastError(code);
        fillException(error, code, fileName);
        return FALSE;
    }
    OpenRequest request = openRequestFor(openFlags);
    HANDLE file = CreateFile(fileName, request.access, request.share, nullptr, request.disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The code is fetched before anything else runs and set again after the exception is
        // filled, so work in between cannot replace it for the caller.
        DWORD code = GetLastError();
        fillException(error, code, fileName);
        SetLastError(code);
        return FALSE;
    }
    m_hFile = file;
    m_strFileName = fileName;
    m_error = 0;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (failed() || count == 0) return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) {
        setError(GetLastError());
        return 0;
    }
    // Reaching the end of the file is no failure: the count is then smaller than asked, or zero,
    // and m_error stays clear.
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (failed() || count == 0) return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) {
        setError(GetLastError());
    } else if (written != count) {
        // A call that succeeds but stores fewer bytes than asked is recorded as a full disk, since
        // Write has no return value to show it.
        setError(ERROR_DISK_FULL);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (failed()) return GetPosition();
    // The origin goes to SetFilePointerEx unchanged, so begin, current and end must keep the
    // values of the matching FILE_ constants.
    if (from > end) {
        setError(ERROR_INVALID_PARAMETER);
        return GetPosition();
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(m_hFile, distance, &position, from)) {
        setError(GetLastError());
        return GetPosition();
    }
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER position{};
    // Moving by zero from the current place only reports the position. A failure here yields 0 and
    // is not recorded in m_error.
    if (!SetFilePointerEx(m_hFile, LARGE_INTEGER{}, &position, FILE_CURRENT)) return 0;
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength) {
    if (failed()) return;
    // Seek takes a signed offset, so a larger length would turn negative in the cast.
    if (newLength > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
        setError(ERROR_INVALID_PARAMETER);
        return;
    }
    // SetEndOfFile cuts or extends the file at the current position, so the seek has to come
    // first. The position stays at the new length afterwards.
    Seek(static_cast<LONGLONG>(newLength), begin);
    if (!failed() && !SetEndOfFile(m_hFile)) setError(GetLastError());
}

void CFile::Flush() {
    if (failed() || m_hFile == hFileNull) return;
    if (!FlushFileBuffers(m_hFile)) setError(GetLastError());
}

BOOL CFile::Close() {
    if (m_hFile != hFileNull && !CloseHandle(m_hFile)) setError(GetLastError());
    // The handle is dropped even when closing it failed, so a repeated Close does not touch it
    // again and returns the same result from m_error.
    m_hFile = hFileNull;
    m_strFileName.Empty();
    if (failed()) SetLastError(m_error);
    return !failed();
}

void CFile::Abort() {
    if (m_hFile != hFileNull) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    // ReverseFind gives -1 when the separator is absent, so a bare name starts at index 0. For
    // C:\a/b.txt the finds give 2 and 4, and the name starts at 5.
    int slash = std::max(m_strFileName.ReverseFind(u'\\'), m_strFileName.ReverseFind(u'/'));
    return m_strFileName.Mid(slash + 1);
}

BOOL CFile::Remove(LPCTSTR fileName, CFileException* error) {
    if (DeleteFile(fileName)) return TRUE;
    DWORD code = GetLastError();
    fillException(error, code, fileName);
    SetLastError(code);
    return FALSE;
}

BOOL CFile::Rename(LPCTSTR oldName, LPCTSTR newName, CFileException* error) {
    if (MoveFile(oldName, newName)) return TRUE;
    DWORD code = GetLastError();
    fillException(error, code, oldName);
    SetLastError(code);
    return FALSE;
}

void CFile::setError(DWORD error) {
    // m_error equal to zero means no failure, so a failed call that left no code is given a
    // general one.
    if (error == 0) error = ERROR_GEN_FAILURE;
    // The first error is kept because later ones are often its consequences; the thread's last
    // error still gets the newest.
    if (m_error == 0) m_error = error;
    SetLastError(error);
}
