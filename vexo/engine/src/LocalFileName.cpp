// Names from outside reduced to plain names.
#include "LocalFileName.h"

#include "plat/Text.h"

namespace {

// Turns names that come from outside into single path components for the local disk, or checks
// that a name already is one. The two makers cut at either kind of slash, blank out forbidden
// characters and then drop a part that is only blanks, one or two dots, or a device name. An empty
// result means nothing usable was left, so callers have to test for it.
bool isSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool isForbidden(WCHAR c) {
    switch (c) {
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|': return true;
    default: return c < 0x20 || c == 0x7F || isSeparator(c);
    }
}

// Names the file system would take for the folder itself or its parent.
bool isDotsOrBlanks(const CString& name) {
    const CString trimmed = CString(name).Trim();
    return trimmed.IsEmpty() || trimmed == u"." || trimmed == u"..";
}

// The device names stay devices with any extension.
bool isDeviceName(const CString& name) {
    // Only the part before the first dot counts, without trailing spaces and in upper case: "nul
    // .tar.gz" is cut to "nul ", becomes "NUL" and is taken for a device.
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

bool IsPlainFileName(LPCWSTR name) {
    if (!name || !*name) return false;
    bool onlyDotsAndBlanks = true;
    for (LPCWSTR c = name; *c; ++c) {
        if (isForbidden(*c)) return false;
        if (*c != u'.' && *c != u' ') onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks && !isDeviceName(CString(name));
}

CString ReplaceForbiddenNameChars(LPCWSTR text) {
    plat::wstring result(plat::view(text));
    for (auto& c : result)
        if (isForbidden(c)) c = u' ';
    return CString(std::move(result));
}

CString MakePlainFileName(LPCWSTR name) {
    const plat::wstring_view text = plat::view(name);
    const size_t separator = text.find_last_of(u"\\/");
    const plat::wstring last(separator == plat::wstring_view::npos ? text : text.substr(separator + 1));
    CString plain = ReplaceForbiddenNameChars(last.c_str());
    // Tested after the replacement, because that can itself leave only blanks: "a/:*" is cut to
    // ":*", turns into two spaces and gives an empty string.
    return isDotsOrBlanks(plain) || isDeviceName(plain) ? CString() : plain;
}

CString MakePlainFolderPath(LPCWSTR urlPath) {
    const plat::wstring_view path = plat::view(urlPath);
    const size_t lastSeparator = path.find_last_of(u"\\/");
    if (lastSeparator == plat::wstring_view::npos || lastSeparator + 1 < 2) return CString();
    const plat::wstring_view folder = path.substr(0, lastSeparator + 1);
    CString result;
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = start;
        while (end < folder.size() && !isSeparator(folder[end])) ++end;
        const plat::wstring segment(folder.substr(start, end - start));
        start = end + 1;
        CString plain = ReplaceForbiddenNameChars(segment.c_str());
        // Parent steps are dropped, not resolved, and so are the empty segments between
        // neighbouring separators: "/pub/../a:b/f.zip" gives "\pub\a b\".
        if (isDotsOrBlanks(plain) || isDeviceName(plain)) continue;
        result += u"\\";
        result += plain;
    }
    if (!result.IsEmpty()) result += u"\\";
    return result;
}
