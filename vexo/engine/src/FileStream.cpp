// The local-file stream: a device file opened for shared reading, positioned at the section's offset.
#include "FileStream.h"

#include "plat/Files.h"
#include "plat/LastError.h"

// Reads a local or network-share file through one Win32 handle kept in an atomic member. OpenFile
// opens the file and records its size; QuerySize closes that handle again, while Open keeps it and
// moves it to the start offset. Read then continues from wherever the handle stands.
CFileStream::CFileStream() {
    m_rangeSupport = RANGES_SUPPORTED;
}

CFileStream::~CFileStream() {
    Close();
}

void CFileStream::Close() {
    // The exchange gives the handle to one caller only, so a repeated or concurrent Close cannot
    // close it twice.
    const HANDLE file = m_file.exchange(INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

CString CFileStream::FullPath(LPCWSTR path) const {
    if (m_serverName.IsEmpty()) return CString(path);
    return u"\\\\" + m_serverName + CString(path);
}

InetResult CFileStream::OpenFile(LPCWSTR path, HANDLE* file) {
    *file = CreateFileW(FullPath(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (*file == INVALID_HANDLE_VALUE) return MapLastWin32Error();
    DWORD high = 0;
    const DWORD low = GetFileSize(*file, &high);
    // High half 1 and low half 5 make 4294967301.
    m_size = static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low);
    return INET_SUCCESS;
}

InetResult CFileStream::QuerySize(LPCWSTR path) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (InetResult result = OpenFile(path, &file)) return result;
    CloseHandle(file);
    return INET_SUCCESS;
}

InetResult CFileStream::Open(LPCWSTR path, LONGLONG start) {
    Close();
    HANDLE file = INVALID_HANDLE_VALUE;
    if (InetResult result = OpenFile(path, &file)) return result;
    m_file.store(file);
    if (start == 0) return INET_SUCCESS;
    LONG high = static_cast<LONG>(static_cast<ULONGLONG>(start) >> 32);
    // 0xFFFFFFFF can also be the low half of a valid position, so only an error set after this
    // reset means failure.
    SetLastError(0);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(start & 0xFFFFFFFF), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return INET_RANGE_NOT_AVAILABLE;
    const ULONGLONG reached = (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
    return reached == static_cast<ULONGLONG>(start) ? INET_SUCCESS : INET_RANGE_NOT_AVAILABLE;
}

InetResult CFileStream::OpenRange(LPCWSTR path, LONGLONG start, LONGLONG, LONGLONG total) {
    // A caller that already knows a total size is refused.
    return total == kUnknownSize ? Open(path, start) : INET_OTHER_ERROR;
}

InetResult CFileStream::Read(void* buffer, DWORD size, DWORD* count) {
    *count = 0;
    DWORD read = 0;
    if (!ReadFile(m_file.load(), buffer, size, &read, nullptr)) return MapLastWin32Error();
    *count = read;
    // At the end of the file this is success with a count of 0.
    return INET_SUCCESS;
}
