// The program's user-interface texts. Menu, label, title and caption texts are kept in the string table
// base64-encoded twice and are loaded only through LoadText; messages and prompts are plain (CString::LoadString).
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

// The decoded text of a string-table entry stored in the encoded form; empty when missing or empty.
CString LoadText(UINT id);
