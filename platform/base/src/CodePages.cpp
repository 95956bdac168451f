// MultiByteToWideChar and WideCharToMultiByte for the two code pages the layer knows: Windows-1252 and UTF-8.
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

// Converts text between UTF-16 and the two supported byte encodings under the platform's calling
// rules. Each entry point resolves the code page, checks arguments and then flags, converts the
// whole input into a temporary string, and hands that to storeResult, which measures or copies.
// Failures go through fail, which sets the last error and yields 0. Because the conversion
// finishes before anything is copied, a buffer that is too small is left untouched.
enum class CodePage { Ansi, Utf8 };

constexpr UINT kWindows1252 = 1252;

std::optional<CodePage> codePageOf(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
        case kWindows1252: return CodePage::Ansi;
        case CP_UTF8: return CodePage::Utf8;
        default: return std::nullopt;
    }
}

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Malformed UTF-8 is exactly what does not survive a round trip: every malformed part decodes to U+FFFD, whose
// encoding differs from the bytes it replaced.
bool isWellFormedUtf8(std::string_view bytes) { return plat::toUtf8(plat::fromUtf8(bytes)) == bytes; }

bool hasLoneSurrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A high half followed by a low half is skipped as one character, so D83D DE00 passes
        // while either unit alone, or the two reversed, is reported.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        else if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

// Windows-1252 with the given stand-in for characters it lacks (a surrogate pair is one character).
std::string toWindows1252(std::u16string_view text, char standIn, bool& usedStandIn) {
    // usedStandIn is only ever set to true here, so the caller must start it at false.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            out += standIn;
            usedStandIn = true;
            continue;
        }
        std::string mapped = plat::toAnsi(std::u16string_view(&c, 1));
        // toAnsi marks a missing character with '?', so a '?' that came from anything but a real
        // question mark means the character has no mapping.
        if (mapped == "?" && c != u'?') {
            out += standIn;
            usedStandIn = true;
        } else {
            out += mapped;
        }
    }
    return out;
}

// Sizes count units of Out: characters for UTF-16, bytes otherwise. A destSize of 0 asks for the
// needed size and never touches dest. No terminator is added; one is present only if the source
// text included it.
template <class Out, class Text>
int storeResult(const Text& result, Out* dest, int destSize) {
    // The count is returned as an int, so a larger result could not be reported.
    if (result.size() > static_cast<size_t>(INT32_MAX)) return fail(ERROR_ARITHMETIC_OVERFLOW);
    if (destSize == 0) return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(destSize)) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(dest, result.data(), result.size() * sizeof(Out));
    return static_cast<int>(result.size());
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dest, int destChars) {
    auto page = codePageOf(codePage);
    // A count of -1 means NUL-terminated, while 0 is an error and not an empty text. A null dest
    // is accepted only with a size of 0.
    if (!page || !src || srcBytes == 0 || srcBytes < -1 || destChars < 0 || (destChars > 0 && !dest) ||
        static_cast<const void*>(src) == static_cast<const void*>(dest))
        return fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = *page == CodePage::Utf8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
    if (flags & ~allowed) return fail(ERROR_INVALID_FLAGS);
    try {
        // With -1 the terminator is converted too, so "abc" yields 4; an explicit count of 3
        // yields 3 and no NUL.
        std::string_view bytes(src, srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes));
        if (*page == CodePage::Ansi) return storeResult(plat::fromAnsi(bytes), dest, destChars);
        // Checked before the size is reported, so a strict caller learns of malformed input from
        // the measuring call already.
        if ((flags & MB_ERR_INVALID_CHARS) && !isWellFormedUtf8(bytes)) return fail(ERROR_NO_UNICODE_TRANSLATION);
        return storeResult(plat::fromUtf8(bytes), dest, destChars);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dest, int destBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    auto page = codePageOf(codePage);
    if (!page || !src || srcChars == 0 || srcChars < -1 || destBytes < 0 || (destBytes > 0 && !dest) ||
        static_cast<const void*>(src) == static_cast<const void*>(dest))
        return fail(ERROR_INVALID_PARAMETER);
    if (*page == CodePage::Utf8 && (defaultChar || usedDefaultChar)) return fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = *page == CodePage::Utf8 ? WC_ERR_INVALID_CHARS
                                            : WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK | WC_DEFAULTCHAR;
    if (flags & ~allowed) return fail(ERROR_INVALID_FLAGS);
    try {
        std::u16string_view text(src, srcChars == -1 ? plat::wlen(src) + 1 : static_cast<size_t>(srcChars));
        if (*page == CodePage::Utf8) {
            if ((flags & WC_ERR_INVALID_CHARS) && hasLoneSurrogate(text)) return fail(ERROR_NO_UNICODE_TRANSLATION);
            return storeResult(plat::toUtf8(text), dest, destBytes);
        }
        bool usedStandIn = false;
        // Only the first byte of defaultChar is used.
        std::string bytes = toWindows1252(text, defaultChar ? defaultChar[0] : '?', usedStandIn);
        int n = storeResult(bytes, dest, destBytes);
        // Written even when storeResult fails or only measures, so the flag describes the
        // conversion, not the copy.
        if (usedDefaultChar) *usedDefaultChar = usedStandIn ? TRUE : FALSE;
        return n;
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
