// The rules for the local folder and file name of a new download: a plain name that can only land inside its
// folder, and a folder text without the characters no file name may hold.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

// The file part of an address path (decoded unless wholePath), as GetUrlFileName gives it into a buffer of
// kUrlFileNameChars; empty when there is none or it does not fit.
CString UrlFileNameOf(LPCWSTR urlPath, BOOL wholePath);

// The name an address proposes: its path decoded, the last component taken and reduced to a plain name; empty
// when nothing usable remains.
CString SaveAsNameFromAddress(LPCWSTR urlPath);

// The folder rule of the dialogs: a drive prefix (a letter and ':' before more text) is allowed; otherwise no
// ':', '*', '?', '"', '<', '>', '|' or control character.
bool IsAllowedFolderText(LPCWSTR folder);

// True unless the path, with the temporary extension a running download adds to it, is longer than the file
// system takes.
bool FitsPathLength(LPCWSTR path, LPCWSTR tempExtension);
