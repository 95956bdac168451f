// Which browser navigations the add-on takes.
#include "UrlFilter.h"

#include "AddOnSettings.h"
#include "Url.h"

#include "plat/Text.h"

#include <cwctype>
#include <memory>
#include <new>
#include <string>

namespace {

// Decides from the address alone, and from the user's list, whether a navigation is one to take.
// IsUrlExcluded joins most of the pieces: CUrl splits the address, ExtractUrlFileName cuts the
// name out of its path, and the text after the last dot is tried against each pattern in the list.
// A step that finds nothing to test answers false, so such an address counts as not excluded. No
// state is kept between calls, and the list is read again each time.
constexpr int kSchemeFtp = 1;

bool StartsWithNoCase(LPCWSTR text, plat::wstring_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The test for the terminator comes first, so a text shorter than the prefix is not read
        // past its end.
        if (!text[i] || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    }
    return true;
}

bool IsNameEnd(WCHAR c) { return c == u'?' || c == u'=' || c == u'#'; }

// A final '*' that needs one character is the same as "?*" with an ordinary '*', so the usual linear matcher
// (back to the last '*' on a mismatch) does the rest.
plat::wstring WithOrdinaryStars(plat::wstring_view pattern) {
    // For example "m*" becomes "m?*", which matches "mp3" but not "m".
    plat::wstring result(pattern);
    if (!result.empty() && result.back() == u'*') {
        result.back() = u'?';
        result.push_back(u'*');
    }
    return result;
}

bool MatchOrdinaryStars(plat::wstring_view text, plat::wstring_view pattern) {
    size_t ti = 0, pi = 0;
    size_t starPattern = plat::wstring_view::npos, starText = 0;
    while (ti < text.size()) {
        if (pi < pattern.size() && pattern[pi] == u'*') {
            starPattern = pi++;
            starText = ti;
        } else if (pi < pattern.size() && (pattern[pi] == u'?' || pattern[pi] == text[ti])) {
            ++pi;
            ++ti;
        } else if (starPattern != plat::wstring_view::npos) {
            // The last star takes in one more character and matching resumes after it. With "*3"
            // on "a3b3", the first 3 uses up the pattern too early, so the star grows until it
            // holds "a3b" and the final 3 matches.
            pi = starPattern + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == u'*') ++pi;
    // Pattern left over here means the text ended too soon.
    return pi == pattern.size();
}

plat::wstring Lowered(LPCWSTR text) {
    plat::wstring lower(text);
    for (auto& c : lower) c = static_cast<WCHAR>(std::towlower(c));
    return lower;
}

}  // namespace

bool IsHandledUrlScheme(LPCWSTR url) {
    if (!url) return false;
    return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"ftp://") ||
           StartsWithNoCase(url, u"https://");
}

bool ExtractUrlFileName(LPCWSTR path, bool isFtp, LPWSTR output, DWORD capacity) {
    if (capacity == 0) return false;
    output[0] = 0;
    size_t length = plat::wlen(path);
    if (length == 0) return true;
    size_t end = length;
    if (!isFtp) {
        for (size_t i = 0; i < length; ++i) {
            if (IsNameEnd(path[i])) {
                end = i;
                break;
            }
        }
        if (end == 0) return false;
    }
    // The search runs back from the cut, so a slash inside a query does not count: "/a/b.mp3?x=/c"
    // gives "b.mp3".
    size_t separator = end;
    while (separator > 0 && path[separator - 1] != u'/' && path[separator - 1] != u'\\') --separator;
    if (separator == 0) return false;
    --separator;
    // Room is required for everything from the separator to the end of the path, query included,
    // which covers the name and its terminator. "/b.mp3?x=1" needs a capacity of 10.
    if (capacity < length - separator) return false;
    size_t nameLength = end - separator - 1;
    std::copy(path + separator + 1, path + end, output);
    output[nameLength] = 0;
    return true;
}

bool WildcardMatch(LPCWSTR text, LPCWSTR pattern) {
    // The rewritten pattern is a temporary that lives until the call returns, so the view of it
    // stays valid throughout.
    return MatchOrdinaryStars(text, WithOrdinaryStars(pattern));
}

bool WildcardMatchNoCase(LPCWSTR text, LPCWSTR pattern) {
    return WildcardMatch(Lowered(text).c_str(), Lowered(pattern).c_str());
}

bool IsExtensionInList(LPCWSTR list, LPCWSTR extension) {
    // An empty extension has to stop here, since the empty token between two blanks would match
    // it.
    if (!extension || !*extension) return false;
    plat::wstring_view rest(list);
    while (true) {
        size_t blank = rest.find(u' ');
        // Without a further blank, the position is npos and the token takes the whole rest.
        plat::wstring token(rest.substr(0, blank));
        if (WildcardMatchNoCase(extension, token.c_str())) return true;
        if (blank == plat::wstring_view::npos) return false;
        rest.remove_prefix(blank + 1);
    }
}

bool IsUrlExcluded(LPCWSTR url) {
    auto parsed = std::make_unique<CUrl>();
    // An address that cannot be parsed is not excluded.
    if (parsed->Parse(url, TRUE) != 0) return false;
    auto fileName = std::make_unique<WCHAR[]>(kUrlFilterBufferChars);
    if (!ExtractUrlFileName(parsed->GetUrlPath(), parsed->GetScheme() == kSchemeFtp, fileName.get(),
                            kUrlFilterBufferChars) ||
        !fileName[0])
        return false;
    plat::wstring_view name(fileName.get());
    // The last dot decides, so "a.tar.gz" is tested as "gz".
    size_t dot = name.rfind(u'.');
    if (dot == plat::wstring_view::npos) return false;
    auto list = std::make_unique<WCHAR[]>(kUrlFilterBufferChars);
    ReadExcludedExtensions(list.get(), kUrlFilterBufferChars);
    return IsExtensionInList(list.get(), fileName.get() + dot + 1);
}

bool CanVexoTakeUrl(LPCWSTR url) {
    // A bare scheme is the dialogs' stand-in for a host called "url", not an address the browser was given.
    const plat::wstring_view text = plat::view(url);
    const size_t afterScheme = text.find(u"://");
    if (afterScheme == plat::wstring_view::npos || afterScheme + 3 >= text.size()) return false;
    auto parsed = std::make_unique<CUrl>();
    return parsed->Parse(url, TRUE) == 0 && parsed->GetHostName() && *parsed->GetHostName();
}
