// Telling the user why Vexo's data folder takes no writes.
#include "DataFolderFault.h"

#include "Settings.h"

#include "plat/Files.h"
#include "plat/LastError.h"

namespace {

constexpr UINT kDataFolderFullText = 6396;
constexpr UINT kDataFolderReadOnlyText = 6397;
constexpr UINT kDataFolderUnwritableText = 6398;
// Less room than this holds no list file or journal batch worth writing.
constexpr ULONGLONG kFullBelowBytes = 64 * 1024;
constexpr LPCTSTR kProbeName = u"\\write-check.tmp";

}  // namespace

DataFolderFault FindDataFolderFault(LPCTSTR folder) {
    const CString probe = CString(folder) + kProbeName;
    const HANDLE file = CreateFile(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) return DataFolderFault::ReadOnly;
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return DataFolderFault::Full;
    } else {
        // A file can often be made on a full disk; its first block cannot.
        static const BYTE block[4096] = {};
        DWORD written = 0;
        const bool refused = !WriteFile(file, block, sizeof block, &written, nullptr) || !FlushFileBuffers(file);
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (refused && (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)) return DataFolderFault::Full;
    }
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceEx(folder, &available, nullptr, nullptr) && available.QuadPart < kFullBelowBytes)
        return DataFolderFault::Full;
    return DataFolderFault::Unwritable;
}

CString DescribeDataFolderFault() {
    const CString folder = g_Settings.GetDataFolder();
    UINT id = kDataFolderUnwritableText;
    switch (FindDataFolderFault(folder)) {
    case DataFolderFault::Full: id = kDataFolderFullText; break;
    case DataFolderFault::ReadOnly: id = kDataFolderReadOnlyText; break;
    case DataFolderFault::Unwritable: break;
    }
    CString format, text;
    format.LoadString(id);
    text.Format(format, static_cast<LPCTSTR>(folder));
    return text;
}
