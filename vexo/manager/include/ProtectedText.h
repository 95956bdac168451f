// Secrets in data files: a password is sealed with the user's data protection and stored as the base64 text of
// the sealed blob, so the file holds UTF-16 characters and never the password itself. The saved download record
// stores its protected texts the same way.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

// The stored form of a secret. An empty secret stays empty. FALSE (stored emptied, logged) when the protection
// fails: the caller then stores nothing rather than the clear text.
BOOL ProtectText(const CString& clear, CString& stored);

// The secret behind a stored form. FALSE when the text is not a sealed blob of this user (a clear text written
// before secrets were protected, another user's blob, damage); clear is then empty.
BOOL UnprotectText(LPCTSTR stored, CString& clear);
