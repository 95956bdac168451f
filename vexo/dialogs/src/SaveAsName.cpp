// A new download's folder and file name: a plain name that stays inside its folder, a folder text a file name
// may hold.
#include "SaveAsName.h"

#include "Helpers.h"
#include "LocalFileName.h"
#include "vxD.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <vector>

CString UrlFileNameOf(LPCWSTR urlPath, BOOL wholePath) {
    if (!urlPath) return CString();
    // A name is part of its path and decoding shortens it, so the path's length is room enough: no buffer of the
    // whole limit is cleared for every address. Should a decoder ever lengthen one, the whole limit is tried.
    const size_t room = std::min(plat::view(urlPath).size() + 1, kUrlFileNameChars);
    std::vector<WCHAR> name(room);
    if (GetUrlFileName(urlPath, wholePath, TRUE, name.data(), name.size())) return CString(name.data());
    if (room == kUrlFileNameChars) return CString();
    name.assign(kUrlFileNameChars, 0);
    return GetUrlFileName(urlPath, wholePath, TRUE, name.data(), name.size()) ? CString(name.data()) : CString();
}

CString SaveAsNameFromAddress(LPCWSTR urlPath) {
    const CString name = UrlFileNameOf(urlPath, FALSE);
    if (name.IsEmpty()) return CString();
    // The decoded name may hold separators ("..%5C..%5Cx.exe"): only its last component counts.
    CString plain = MakePlainFileName(name);
    plain.Trim();
    return IsPlainFileName(plain) ? plain : CString();
}

bool IsAllowedFolderText(LPCWSTR folder) {
    CString rest = folder ? folder : u"";
    if (rest.GetLength() > 2 && rest[1] == u':') rest.Delete(1);
    for (int i = 0; i < rest.GetLength(); ++i) {
        const WCHAR c = rest[i];
        if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return false;
    }
    return true;
}

bool FitsPathLength(LPCWSTR path, LPCWSTR tempExtension) {
    CString longest = path ? path : u"";
    if (tempExtension && *tempExtension) longest += CString(u".") + tempExtension;
    SetLastError(ERROR_SUCCESS);
    return GetFileAttributes(longest) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILENAME_EXCED_RANGE;
}
