// Sealing and opening the secrets of saved records.
#include "ProtectedText.h"

#include "AppLog.h"

#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "plat/LastError.h"

#include <vector>

namespace {

// No typed text starts with a control character, so the mark cannot be mistaken for an old clear text.
constexpr const WCHAR* kSealedMark = u"\x01vxp1:";
constexpr int kSealedMarkChars = 6;

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

int hexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

bool fromHex(const CString& text, int first, std::vector<BYTE>& bytes) {
    const int digits = text.GetLength() - first;
    if (digits % 2 != 0) return false;
    bytes.resize(static_cast<size_t>(digits / 2));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[first + static_cast<int>(2 * i)]);
        const int low = hexValue(text[first + static_cast<int>(2 * i) + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    return true;
}

}  // namespace

CString ProtectRecordText(const CString& text) {
    if (text.IsEmpty()) return CString();
    std::vector<BYTE> clear;
    clear.reserve(static_cast<size_t>(text.GetLength()) * 2);
    for (int i = 0; i < text.GetLength(); ++i) {
        clear.push_back(static_cast<BYTE>(text[i] & 0xFF));
        clear.push_back(static_cast<BYTE>(text[i] >> 8));
    }
    DATA_BLOB in{static_cast<DWORD>(clear.size()), clear.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        AppLog().Log(LOG_ERROR, u"A secret of a download could not be sealed (error %lu); it is not saved.",
                     GetLastError());
        return CString();
    }
    CString sealed(kSealedMark);
    for (DWORD i = 0; i < out.cbData; ++i) {
        sealed += static_cast<WCHAR>(kHexDigits[out.pbData[i] >> 4]);
        sealed += static_cast<WCHAR>(kHexDigits[out.pbData[i] & 0xF]);
    }
    LocalFree(out.pbData);
    return sealed;
}

CString UnprotectRecordText(const CString& stored) {
    if (stored.Left(kSealedMarkChars) != kSealedMark) return stored;
    std::vector<BYTE> blob;
    DATA_BLOB out{0, nullptr};
    if (fromHex(stored, kSealedMarkChars, blob)) {
        DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
        if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            CString clear;
            for (DWORD i = 0; i + 1 < out.cbData; i += 2)
                clear += static_cast<WCHAR>(out.pbData[i] | out.pbData[i + 1] << 8);
            LocalFree(out.pbData);
            return clear;
        }
    }
    AppLog().Log(LOG_ERROR, u"A sealed secret of a download does not open; it is left empty.");
    return CString();
}
