// Files, folders, searches and folder change notifications, with the names, flags and error codes the programs use.
// Paths map into the device or desktop root (DevicePath.h). File handles live in the handle table and are closed
// with CloseHandle; find handles with FindClose; change notifications with FindCloseChangeNotification.
#pragma once

#include "plat/KernelObject.h"
#include "plat/Types.h"

#include <vector>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_OFFLINE 0x00001000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020u
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u
#define FILE_NOTIFY_CHANGE_CEGETINFO 0x80000000u

#define FILE_ACTION_ADDED 0x00000001u
#define FILE_ACTION_REMOVED 0x00000002u
#define FILE_ACTION_MODIFIED 0x00000003u
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004u
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005u

// Asks the file system to keep unwritten ranges unallocated. Host files are sparse already.
#define FSCTL_SET_SPARSE 0x000900C4u

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATA;

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

// One record of CeGetFileNotificationInfo's buffer; records start on 4-byte boundaries.
struct FILE_NOTIFY_INFORMATION {
    DWORD NextEntryOffset;
    DWORD Action;
    DWORD FileNameLength;  // bytes, without a terminating NUL
    WCHAR FileName[1];
};
typedef FILE_NOTIFY_INFORMATION* PFILE_NOTIFY_INFORMATION;

// Opening, reading and writing.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
// Only the sparse-file request is known; it succeeds and leaves the last error alone.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// Attributes and times by name.
DWORD GetFileAttributesW(LPCWSTR fileName);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);

// Searches.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE find);

// Names and folders.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);
BOOL RemoveDirectoryA(LPCSTR pathName);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL DeleteFileA(LPCSTR fileName);
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);
BOOL MoveFileA(LPCSTR existingName, LPCSTR newName);
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);
BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists);
BOOL CopyFileA(LPCSTR existingName, LPCSTR newName, BOOL failIfExists);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);

// The current folder of a desktop program (relative names start there). The device has none: its
// current folder reads as "\" and cannot be changed (ERROR_NOT_SUPPORTED).
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);
BOOL SetCurrentDirectoryA(LPCSTR pathName);

// Folder change notifications: the handle is signalled after a change that the filter names and stays
// signalled until FindNextChangeNotification. With FILE_NOTIFY_CHANGE_CEGETINFO the changes are also kept as
// FILE_NOTIFY_INFORMATION records for CeGetFileNotificationInfo.
HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter);
BOOL FindNextChangeNotification(HANDLE changeHandle);
BOOL FindCloseChangeNotification(HANDLE changeHandle);
// With no buffer: *bytesAvailable = the size of the records kept. With one: moves as many whole records as fit.
BOOL CeGetFileNotificationInfo(HANDLE changeHandle, DWORD flags, LPVOID buffer, DWORD bufferLength,
                               LPDWORD bytesReturned, LPDWORD bytesAvailable);

// The programs are built for wide characters: the plain names are the wide functions.
inline HANDLE CreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                         DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return CreateFileW(fileName, desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes,
                       templateFile);
}
inline DWORD GetFileAttributes(LPCWSTR fileName) { return GetFileAttributesW(fileName); }
inline BOOL SetFileAttributes(LPCWSTR fileName, DWORD attributes) { return SetFileAttributesW(fileName, attributes); }
inline BOOL GetFileAttributesEx(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    return GetFileAttributesExW(fileName, level, info);
}
inline HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW findData) { return FindFirstFileW(pattern, findData); }
inline BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAW findData) { return FindNextFileW(find, findData); }
inline BOOL CreateDirectory(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
    return CreateDirectoryW(pathName, security);
}
inline BOOL RemoveDirectory(LPCWSTR pathName) { return RemoveDirectoryW(pathName); }
inline BOOL DeleteFile(LPCWSTR fileName) { return DeleteFileW(fileName); }
inline BOOL MoveFile(LPCWSTR existingName, LPCWSTR newName) { return MoveFileW(existingName, newName); }
inline BOOL MoveFileEx(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    return MoveFileExW(existingName, newName, flags);
}
inline BOOL CopyFile(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
    return CopyFileW(existingName, newName, failIfExists);
}
inline BOOL GetDiskFreeSpaceEx(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                               PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    return GetDiskFreeSpaceExW(directoryName, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
}
inline DWORD GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer) { return GetCurrentDirectoryW(bufferLength, buffer); }
inline BOOL SetCurrentDirectory(LPCWSTR pathName) { return SetCurrentDirectoryW(pathName); }
inline HANDLE FindFirstChangeNotification(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
    return FindFirstChangeNotificationW(pathName, watchSubtree, notifyFilter);
}

namespace plat {

// Which file an entry is and the state it is in. A write, a change of its attributes, a replacement (even by a file
// of the same size and times), a rename over it or a link put in its place gives another stamp.
struct FileStamp {
    ULONGLONG volume = 0;
    ULONGLONG file = 0;
    ULONGLONG bytes = 0;
    FILETIME lastWrite{};
    ULONGLONG changed = 0;  // the entry's own last change, in nanoseconds
    bool operator==(const FileStamp& other) const;
};
// The stamp of the file fileName names, resolved as GetFileAttributesEx resolves it (a link that leads out of the
// root is refused); a link in the entry's place is stamped itself, not followed. FALSE with the error set when
// nothing is there, ERROR_ACCESS_DENIED for a folder.
BOOL GetFileStamp(LPCWSTR fileName, FileStamp* stamp);
enum class StampParts {
    All,
    FileAndSize,  // the same file with this many bytes, whatever its times: one the program appends to itself
};
// Whether fileName still names the very file an earlier GetFileStamp stamped, unchanged in the given parts. Where
// the names exist as written this is a single look at the entry, which answers only whether it is that file: it
// never tells anything of another one.
bool IsFileStampCurrent(LPCWSTR fileName, const FileStamp& stamp, StampParts parts = StampParts::All);

// A find handle over results gathered elsewhere (storage cards, for instance): fills *first with the first
// result and keeps the rest for FindNextFile. INVALID_HANDLE_VALUE with ERROR_NO_MORE_FILES when there is none.
HANDLE openFindHandle(std::vector<WIN32_FIND_DATAW> results, LPWIN32_FIND_DATAW first);

}  // namespace plat
