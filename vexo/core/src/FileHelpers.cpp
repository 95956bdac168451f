// Folder creation, path parts and other small file helpers.
#include "FileHelpers.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <string>

namespace {

bool isSeparator(WCHAR ch) { return ch == u'\\' || ch == u'/'; }

bool isDrivePrefix(plat::wstring_view prefix) {
    return prefix.size() == 2 && prefix[1] == u':';
}

// The position of the last separator, or npos.
size_t lastSeparator(plat::wstring_view path) {
    return path.find_last_of(u"\\/");
}

// The deepest folder the walk below would make: the path up to its last separator that follows a name.
plat::wstring_view deepestFolder(plat::wstring_view path) {
    for (size_t end = path.size(); end-- > 1;)
        if (isSeparator(path[end]) && !isSeparator(path[end - 1])) return path.substr(0, end);
    return {};
}

// "." and ".." step through folders that the walk makes on the way although the deepest one does not hold them.
bool hasDotNames(plat::wstring_view path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == plat::wstring_view::npos) end = path.size();
        const plat::wstring_view name = path.substr(start, end - start);
        if (name == u"." || name == u"..") return true;
        start = end + 1;
    }
    return false;
}

// The common case: every folder of the path is there already, which one look at the deepest one shows.
bool foldersExist(plat::wstring_view path) {
    const plat::wstring_view deepest = deepestFolder(path);
    if (deepest.empty() || isDrivePrefix(deepest) || hasDotNames(deepest)) return false;
    const DWORD attributes = GetFileAttributes(plat::wstring(deepest).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

plat::wstring RootedPathKey(LPCWSTR path) {
    return plat::fromUtf8(plat::deviceRoot().string()) + u"|" + path;
}

BOOL CreateDirectoryPath(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::wstring_view full(path);
    if (foldersExist(full)) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // The first character is never the end of a prefix, so a leading "\" names no folder of its own.
    for (size_t end = 1; end < full.size(); ++end) {
        if (!isSeparator(full[end]) || isSeparator(full[end - 1])) continue;
        plat::wstring prefix(full.substr(0, end));
        if (isDrivePrefix(prefix)) continue;
        if (CreateDirectory(prefix.c_str(), nullptr)) continue;
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributes(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        SetLastError(error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void GetDirectoryPart(LPCWSTR path, CString& out) {
    plat::wstring_view text = plat::view(path);
    size_t separator = lastSeparator(text);
    out = separator == plat::wstring_view::npos ? CString() : CString(text.substr(0, separator + 1));
}

void GetFileNamePart(LPCWSTR path, CString& out) {
    plat::wstring_view text = plat::view(path);
    size_t separator = lastSeparator(text);
    out = CString(separator == plat::wstring_view::npos ? text : text.substr(separator + 1));
}

void SlashesToBackslashes(LPWSTR text) {
    if (!text) return;
    for (; *text; ++text) {
        if (*text == u'/') *text = u'\\';
    }
}

void SlashesToBackslashes(CString& text) {
    text.Replace(u'/', u'\\');
}

LPCWSTR ReverseFindChar(LPCWSTR text, WCHAR ch) {
    return text ? wcsrchr(text, ch) : nullptr;
}

LPWSTR ReverseFindChar(LPWSTR text, WCHAR ch) {
    return text ? wcsrchr(text, ch) : nullptr;
}

WCHAR GetProgramDriveLetter() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileName(nullptr, path, MAX_PATH);
    return path[0];
}

void BringWindowToForeground(HWND window) {
    SetForegroundWindow(window);
}
