// Secrets inside saved records (passwords, log-in cookies, POST bodies): sealed with the user's data protection
// in the core's sealed text form, so that no secret is ever written in the clear.
#pragma once

#include "plat/AfxString.h"

// The sealed form of text; an empty text stays empty. When sealing fails the secret is not kept at all: the
// result is empty (and a log line says so).
CString ProtectRecordText(const CString& text);

// The clear text of a stored text. A text without the mark is clear text written before secrets were sealed
// and comes back as it is, unless it is the base64 form of a sealed blob of this user; a marked text that does
// not open (another user's key, damage) comes back empty, never as the marked text itself.
CString UnprotectRecordText(const CString& stored);
