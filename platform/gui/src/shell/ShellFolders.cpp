// The device's special folders as device paths, made on request.
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Shell.h"
#include "plat/Text.h"

#include <algorithm>

namespace {

// Gives null for an id outside the table, which SHGetSpecialFolderPath reports as
// ERROR_INVALID_PARAMETER. Each path begins with a backslash and ends without one, as createAlong
// needs.
const char16_t* folderPath(int folder) {
    switch (folder) {
        case CSIDL_DESKTOP: return u"\\Windows\\Desktop";
        case CSIDL_PROGRAMS: return u"\\Windows\\Start Menu\\Programs";
        case CSIDL_PERSONAL: return u"\\My Documents";
        case CSIDL_FAVORITES: return u"\\Windows\\Favorites";
        case CSIDL_STARTUP: return u"\\Windows\\StartUp";
        case CSIDL_RECENT: return u"\\Windows\\Recent";
        case CSIDL_STARTMENU: return u"\\Windows\\Start Menu";
        case CSIDL_FONTS: return u"\\Windows\\Fonts";
        case CSIDL_APPDATA: return u"\\Application Data";
        case CSIDL_WINDOWS: return u"\\Windows";
        case CSIDL_PROGRAM_FILES: return u"\\Program Files";
        default: return nullptr;
    }
}

// Makes every folder along the path that is missing.
bool createAlong(const plat::wstring& path) {
    // The search starts at 1 to step over the leading backslash, which would otherwise give an
    // empty first part. For \Windows\Start Menu\Programs the parts are \Windows, \Windows\Start
    // Menu and, once find gives npos, the whole path.
    for (size_t next = path.find(u'\\', 1);; next = path.find(u'\\', next + 1)) {
        const plat::wstring part = path.substr(0, next);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (next == plat::wstring::npos) return true;
    }
}

}  // namespace

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
    const char16_t* found = folderPath(folder);
    if (!path || !found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const plat::wstring text(found);
    // A failure here leaves the caller's buffer unwritten, though parents made before the failing
    // folder stay.
    if (create && !createAlong(text)) return FALSE;
    // No buffer size is passed in: the caller must have room for the path and the null added after
    // it.
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = 0;
    return TRUE;
}
