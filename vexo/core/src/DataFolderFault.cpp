// Telling the user why Vexo's data folder takes no writes.
#include "DataFolderFault.h"

#include "AppLog.h"
#include "Settings.h"
#include "TextIds.h"
#include "UnreadableFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <mutex>
#include <utility>

namespace {

// Less room than this holds no list file or journal batch worth writing.
constexpr ULONGLONG kFullBelowBytes = 64 * 1024;
constexpr LPCTSTR kProbeName = u"\\write-check.tmp";

}  // namespace

bool FindDataFolderPlaceFault(LPCTSTR folder, DataFolderFault& fault) {
    const DWORD attributes = GetFileAttributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_ACCESS_DENIED) return false;
        fault = DataFolderFault::OutOfReach;
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    fault = DataFolderFault::NotAFolder;
    return true;
}

DataFolderFault FindDataFolderFault(LPCTSTR folder) {
    DataFolderFault place = DataFolderFault::Unwritable;
    if (FindDataFolderPlaceFault(folder, place)) return place;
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

namespace {

std::mutex g_startFaultLock;  // guards g_startFault
CString g_startFault;

CString describe(LPCTSTR folder, DataFolderFault fault) {
    UINT id = IDS_DATA_FOLDER_UNWRITABLE;
    switch (fault) {
    case DataFolderFault::Full: id = IDS_DATA_FOLDER_FULL; break;
    case DataFolderFault::ReadOnly: id = IDS_DATA_FOLDER_READ_ONLY; break;
    case DataFolderFault::OutOfReach: id = IDS_DATA_FOLDER_OUT_OF_REACH; break;
    case DataFolderFault::NotAFolder: id = IDS_DATA_FOLDER_NOT_A_FOLDER; break;
    case DataFolderFault::Unwritable: break;
    }
    CString format, text;
    format.LoadString(id);
    text.Format(format, folder);
    return text;
}

}  // namespace

void CheckDataFolderAtStart(LPCTSTR folder) {
    DataFolderFault fault = DataFolderFault::Unwritable;
    const bool faulty = FindDataFolderPlaceFault(folder, fault);
    std::lock_guard hold(g_startFaultLock);
    if (!faulty) {
        ReleaseUnreadFolder(folder);
        g_startFault.Empty();
        return;
    }
    HoldUnreadFolder(folder);
    g_startFault = describe(folder, fault);
    AppLog().Log(LOG_ERROR, u"%s: nothing is read or written there in this run", g_startFault);
}

CString TakeDataFolderStartFault() {
    std::lock_guard hold(g_startFaultLock);
    return std::exchange(g_startFault, CString());
}

CString DescribeDataFolderFault() {
    const CString folder = g_Settings.GetDataFolder();
    return describe(folder, FindDataFolderFault(folder));
}
