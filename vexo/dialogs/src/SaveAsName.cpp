#include "SaveAsName.h"

#include "Helpers.h"
#include "LocalFileName.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"

#include <vector>

namespace {

bool IsDeviceName(const CString& name) {
    // The device names stay devices with any extension.
    CString base = name;
    const int dot = base.Find(u'.');
    if (dot >= 0) base = base.Left(dot);
    base.TrimRight(u' ');
    base.MakeUpper();
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
    return base.GetLength() == 4 && (base.Left(3) == u"COM" || base.Left(3) == u"LPT") && base[3] >= u'1' &&
           base[3] <= u'9';
}

}  // namespace

bool IsPlainSaveAsName(LPCWSTR name) {
    if (!name || !*name) return false;
    bool onlyDotsAndBlanks = true;
    for (LPCWSTR c = name; *c; ++c) {
        if (*c < 0x20 || *c == 0x7f) return false;
        switch (*c) {
        case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            return false;
        default:
            break;
        }
        if (*c != u'.' && *c != u' ') onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks && !IsDeviceName(CString(name));
}

CString SaveAsNameFromAddress(LPCWSTR urlPath) {
    if (!urlPath) return CString();
    std::vector<WCHAR> name(20000);
    if (!GetUrlFileName(urlPath, FALSE, TRUE, name.data(), name.size())) return CString();
    // The decoded name may hold separators ("..%5C..%5Cx.exe"): only its last component counts.
    CString plain = MakePlainFileName(name.data());
    plain.Trim();
    return IsPlainSaveAsName(plain) ? plain : CString();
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
