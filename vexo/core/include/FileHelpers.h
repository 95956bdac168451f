// Small file-system and path helpers shared by the subsystems.
#pragma once

#include "plat/AfxString.h"
#include "plat/GuiTypes.h"
#include "plat/Types.h"

// Creates every folder of the path up to its last "\" or "/" (a file path gives its folders; the last
// component is not created). A drive prefix ("C:") is not created; existing folders are fine. 1 when every
// folder exists afterwards, 0 (last error of the failed creation) otherwise.
BOOL CreateDirectoryPath(LPCWSTR path);

// The device path with the host folder of the current device root in front: a key for what the process remembers
// of a device file, which the same path in another root (a test's, a child's) never matches.
plat::wstring RootedPathKey(LPCWSTR path);

// The path up to and including its last "\" or "/"; empty when it has neither.
void GetDirectoryPart(LPCWSTR path, CString& out);
// The rest of the path after that separator; the whole path when it has none.
void GetFileNamePart(LPCWSTR path, CString& out);
// Replaces every "/" by "\" in place.
void SlashesToBackslashes(LPWSTR text);
void SlashesToBackslashes(CString& text);
// The character's last occurrence, or null (also for a null text).
LPCWSTR ReverseFindChar(LPCWSTR text, WCHAR ch);
LPWSTR ReverseFindChar(LPWSTR text, WCHAR ch);
// The first character of the program's own file path (the "%sdrive%" folder template).
WCHAR GetProgramDriveLetter();
// Makes the window the foreground window.
void BringWindowToForeground(HWND window);
