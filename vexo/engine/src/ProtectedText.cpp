// The saved record's secrets go through the core's sealed texts, like every other data file's.
#include "ProtectedText.h"

#include "SealedText.h"

CString ProtectRecordText(const CString& text) {
    CString sealed;
    SealText(text, sealed);
    return sealed;
}

CString UnprotectRecordText(const CString& stored) {
    return OpenSealedText(stored);
}
