// Secrets inside data files (passwords, log-in cookies, POST bodies): sealed with the user's data protection
// and stored as text, so that no secret is ever written in the clear. The saved download record and
// "sites.dat" both store their secrets this way.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

// The mark that opens a sealed text; the hexadecimal digits of the sealed blob follow it.
constexpr const WCHAR* kSealedTextMark = u"\x01vxp1:";

// The stored form of a secret: the mark and the sealed blob in hexadecimal digits. An empty secret is stored
// empty. FALSE when sealing fails: sealed is then empty and a log line says so, so that the caller stores
// nothing rather than the secret.
BOOL SealText(const CString& clear, CString& sealed);

// The secret behind a stored text, whichever form a file holds:
// - a marked text gives its secret; one that does not open (another user's key, damage) gives an empty text
//   and a log line, never the marked text itself;
// - an unmarked base64 text of a sealed blob of this user (how "sites.dat" stored its passwords) gives its
//   secret;
// - any other text is a clear text written before secrets were sealed and comes back as it is. A base64 text
//   that does not open is one of these, since it cannot be told from a clear password.
CString OpenSealedText(const CString& stored);
