// Loading the user-interface texts that the string table keeps base64-encoded twice.
#include "Texts.h"

#include "Base64.h"
#include "StringTable.h"

CString LoadText(UINT id) {
    vexo::res::linkStringTable();
    CString stored;
    if (!stored.LoadString(id) || stored.IsEmpty()) return CString();
    CBase64 once;
    once.DecodeText(stored);
    CBase64 twice;
    twice.DecodeText(once.GetDecodedText());
    return twice.GetDecodedText();
}
