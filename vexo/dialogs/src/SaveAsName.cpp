// A new download's folder and file name: a plain name that stays inside its folder, a folder text a file name
// may hold.
#include "SaveAsName.h"

#include "Helpers.h"
#include "LocalFileName.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <vector>

CString SaveAsNameFromAddress(LPCWSTR urlPath) {
    if (!urlPath) return CString();
    std::vector<WCHAR> name(20000);
    if (!GetUrlFileName(urlPath, FALSE, TRUE, name.data(), name.size())) return CString();
    // The decoded name may hold separators ("..%5C..%5Cx.exe"): only its last component counts.
    CString plain = MakePlainFileName(name.data());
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
