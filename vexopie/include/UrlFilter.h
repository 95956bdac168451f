// Which browser navigations the add-on takes: the address schemes it handles, and the file extensions the user
// keeps in the browser (a blank-separated list of '*' and '?' patterns).
#pragma once

#include "plat/Types.h"

// Text buffers of the filter, in characters.
inline constexpr DWORD kUrlFilterBufferChars = 20000;
// The excluded list when Vexo has never saved one.
inline constexpr LPCWSTR kDefaultExcludedExtensions = u"pls m3u";

// "http://", "https://" or "ftp://" at the start, in any case.
bool IsHandledUrlScheme(LPCWSTR url);
// True when the address's file name has an extension that the excluded list names.
bool IsUrlExcluded(LPCWSTR url);
// Whether Vexo's Add Download can take the address: Vexo's parser reads it whole and finds a host. An address
// longer than the parts Vexo keeps fails here; handed over, it would reach Vexo as nothing.
bool CanVexoTakeUrl(LPCWSTR url);
// The file name at the end of an address path: after the last '/' or '\', before any '?', '=' or '#' unless the
// path is FTP. An empty path gives an empty name; a path with no separator, or a name that does not fit, fails.
bool ExtractUrlFileName(LPCWSTR path, bool isFtp, LPWSTR output, DWORD capacity);
// Whether one of the list's blank-separated patterns matches the extension, ignoring case.
bool IsExtensionInList(LPCWSTR list, LPCWSTR extension);
// The whole text against the pattern: '?' is one character, '*' any run, but a final '*' needs at least one.
bool WildcardMatch(LPCWSTR text, LPCWSTR pattern);
bool WildcardMatchNoCase(LPCWSTR text, LPCWSTR pattern);
