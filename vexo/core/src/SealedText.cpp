// Sealing the secrets of data files, and reading every text form they have been stored in.
#include "SealedText.h"

#include "AppLog.h"
#include "Base64.h"

#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <vector>

namespace {

const int kSealedTextMarkChars = static_cast<int>(plat::wlen(kSealedTextMark));

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

void wipe(BYTE* data, size_t size) {
    volatile BYTE* bytes = data;
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// The clear bytes of a sealed blob belong to LocalAlloc; they are cleared before the block goes back.
struct ClearBlob {
    DATA_BLOB blob{0, nullptr};
    ClearBlob() = default;
    ClearBlob(const ClearBlob&) = delete;
    ClearBlob& operator=(const ClearBlob&) = delete;
    ~ClearBlob() {
        if (!blob.pbData) return;
        wipe(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
};

int hexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool invalidData() {
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

// Fails with ERROR_INVALID_DATA when the digits are not whole bytes.
bool decodeHex(const CString& text, int first, std::vector<BYTE>& bytes) {
    const int digits = text.GetLength() - first;
    if (digits <= 0 || digits % 2 != 0) return invalidData();
    bytes.resize(static_cast<size_t>(digits / 2));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[first + static_cast<int>(2 * i)]);
        const int low = hexValue(text[first + static_cast<int>(2 * i) + 1]);
        if (high < 0 || low < 0) return invalidData();
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    return true;
}

bool isBase64Char(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

// Strict decoding: the codec is lenient, so the text is checked first and the fill bytes are cut off.
bool decodeBase64(const CString& text, std::vector<BYTE>& bytes) {
    const int length = text.GetLength();
    if (length == 0 || length % 4 != 0) return false;
    int fill = 0;
    if (text[length - 1] == u'=') fill = text[length - 2] == u'=' ? 2 : 1;
    for (int i = 0; i < length - fill; ++i)
        if (!isBase64Char(text[i])) return false;
    CBase64 codec;
    codec.DecodeText(text);
    const DWORD expected = static_cast<DWORD>(length / 4 * 3 - fill);
    if (codec.GetDataLength() < expected) return false;
    bytes.assign(codec.GetData(), codec.GetData() + expected);
    return true;
}

// The UTF-16 text of an opened blob (little-endian); false for a blob that cannot be one.
bool openBlob(std::vector<BYTE>& sealedBytes, CString& clear) {
    DATA_BLOB in{static_cast<DWORD>(sealedBytes.size()), sealedBytes.data()};
    ClearBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return false;
    if (out.blob.cbData % sizeof(WCHAR) != 0) return invalidData();
    plat::wstring text;
    text.reserve(out.blob.cbData / sizeof(WCHAR));
    for (DWORD i = 0; i < out.blob.cbData; i += 2)
        text.push_back(static_cast<WCHAR>(out.blob.pbData[i] | out.blob.pbData[i + 1] << 8));
    clear = CString(std::move(text));
    return true;
}

}  // namespace

// New saves take the marked form: a clear text of an older file never starts with a control character, so a
// sealed text that does not open is known for what it is (a base64 text cannot be told from a password).
BOOL SealText(const CString& clear, CString& sealed) {
    sealed.Empty();
    if (clear.IsEmpty()) return TRUE;
    std::vector<BYTE> bytes;
    bytes.reserve(static_cast<size_t>(clear.GetLength()) * sizeof(WCHAR));
    for (int i = 0; i < clear.GetLength(); ++i) {
        bytes.push_back(static_cast<BYTE>(clear[i] & 0xFF));
        bytes.push_back(static_cast<BYTE>(clear[i] >> 8));
    }
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out{0, nullptr};
    const BOOL done = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    const DWORD error = GetLastError();
    wipe(bytes.data(), bytes.size());
    if (!done) {
        AppLog().Log(LOG_ERROR, u"A secret could not be sealed (error %u); it is not saved", error);
        return FALSE;
    }
    plat::wstring text(kSealedTextMark);
    text.reserve(text.size() + 2 * static_cast<size_t>(out.cbData));
    for (DWORD i = 0; i < out.cbData; ++i) {
        text.push_back(kHexDigits[out.pbData[i] >> 4]);
        text.push_back(kHexDigits[out.pbData[i] & 0xF]);
    }
    LocalFree(out.pbData);
    sealed = CString(std::move(text));
    return TRUE;
}

CString OpenSealedText(const CString& stored) {
    CString clear;
    std::vector<BYTE> blob;
    if (stored.Left(kSealedTextMarkChars) == kSealedTextMark) {
        if (decodeHex(stored, kSealedTextMarkChars, blob) && openBlob(blob, clear)) return clear;
        AppLog().Log(LOG_ERROR, u"A sealed secret does not open (error %u); it is left empty", GetLastError());
        return CString();
    }
    if (decodeBase64(stored, blob) && openBlob(blob, clear)) return clear;
    return stored;
}
