// Addresses in texts meant for reading: names written in other scripts shown as their characters.
#pragma once

#include "plat/AfxString.h"

// The text with every run of %XX escapes that spells characters beyond ASCII in UTF-8 replaced by those
// characters. Escapes of ASCII characters (%20, %2F ...) and runs that are no valid UTF-8 stay as they are, so
// that the address stays the same address.
CString DecodeEscapedNames(LPCTSTR text);
