// Sealing secrets for data files with the user's data protection, and their base64 text form.
#include "ProtectedText.h"

#include "AppLog.h"
#include "Base64.h"

#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <cstring>
#include <vector>

namespace {

// The fill character '=' does not pass: decodeBase64 leaves the one or two trailing fills out of
// its scan, so a '=' anywhere else fails the text.
bool isBase64Char(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

// Strict decoding: the codec is lenient, so the text is checked first and the fill bytes are cut off.
bool decodeBase64(const CString& text, std::vector<BYTE>& bytes) {
    const int length = text.GetLength();
    if (length == 0 || length % 4 != 0) return false;
    int fill = 0;
    // The length is at least 4 here, so looking two characters back stays inside the text.
    if (text[length - 1] == u'=') fill = text[length - 2] == u'=' ? 2 : 1;
    for (int i = 0; i < length - fill; ++i)
        if (!isBase64Char(text[i])) return false;
    CBase64 codec;
    codec.DecodeText(text);
    // Eight characters with one '=' at the end give 8 / 4 * 3 - 1 = 5 bytes; whatever the codec
    // decoded beyond that is left off.
    const DWORD expected = static_cast<DWORD>(length / 4 * 3 - fill);
    if (codec.GetDataLength() < expected) return false;
    bytes.assign(codec.GetData(), codec.GetData() + expected);
    return true;
}

// Writing through a volatile pointer keeps the compiler from dropping the stores to a buffer that
// is freed right after.
void wipe(void* data, size_t size) {
    volatile auto* bytes = static_cast<volatile BYTE*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace

// An empty text is not sealed: it is stored as an empty string and counts as success, while
// UnprotectText answers FALSE to an empty string. After a failure stored is empty too.
BOOL ProtectText(const CString& clear, CString& stored) {
    stored.Empty();
    const size_t length = static_cast<size_t>(clear.GetLength());
    if (length == 0) return TRUE;
    DATA_BLOB in{static_cast<DWORD>(length * sizeof(WCHAR)),
                 reinterpret_cast<BYTE*>(const_cast<LPTSTR>(clear.GetString()))};
    DATA_BLOB sealed{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
        AppLog().Log(LOG_ERROR, u"A password could not be protected (error %u); it is not stored", GetLastError());
        return FALSE;
    }
    CBase64 codec;
    codec.Encode(sealed.pbData, sealed.cbData);
    LocalFree(sealed.pbData);
    stored = CString(codec.GetText(), static_cast<int>(codec.GetTextLength()));
    return TRUE;
}

// On each failure clear is left empty, so the result must be checked to tell a failure from a
// sealed text of no characters.
BOOL UnprotectText(LPCTSTR stored, CString& clear) {
    clear.Empty();
    std::vector<BYTE> blob;
    if (!stored || !decodeBase64(CString(stored), blob)) return FALSE;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return FALSE;
    // The sealed bytes were UTF-16 units, so an odd byte count cannot be such a text.
    const BOOL valid = out.cbData % sizeof(WCHAR) == 0;
    if (valid) {
        plat::wstring text(out.cbData / sizeof(WCHAR), u'\0');
        if (out.cbData) std::memcpy(text.data(), out.pbData, out.cbData);
        clear = CString(std::move(text));
    }
    // The system's buffer holds the clear text, so it is zeroed before it goes back to the heap,
    // also when its size was refused.
    wipe(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return valid;
}
