// The rules that turn a name from outside (a server's file name, a Content-Disposition, a metalink entry, an
// address path, a comment) into a plain name that stays inside the folder chosen for it.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

// Every character a file name cannot hold (':', '*', '?', '"', '<', '>', '|', control characters) and every
// path separator becomes a blank.
CString ReplaceForbiddenNameChars(LPCWSTR text);

// True for a plain file name: not empty, no path separator, no ':', '*', '?', '"', '<', '>', '|' or control
// character, not made of dots and blanks only (".", ".."), and no device name ("CON", "nul.txt", "LPT1" ...).
bool IsPlainFileName(LPCWSTR name);

// The last component of name (after its last '/' or '\'), its forbidden characters blanked; empty when that
// leaves nothing but "." or ".." (or blanks), or a device name: the rule of IsPlainFileName.
CString MakePlainFileName(LPCWSTR name);

// The folder part of an address path (up to and including its last separator) as "\a\b\", each folder a plain
// name and "." and ".." (and device names) dropped; empty when the folder part has fewer than 2 characters or
// nothing remains.
CString MakePlainFolderPath(LPCWSTR urlPath);
