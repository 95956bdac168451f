// UTF-8, UTF-16 and Windows-1252 conversions. Malformed input is replaced, never trusted.
#include "plat/Text.h"

namespace plat {
namespace {

// Takes the place of a lone surrogate in toUtf8 and of a malformed sequence in fromUtf8. Neither
// conversion reports an error, so this character in the result is the sole sign of bad input.
constexpr char32_t kReplacement = 0xFFFD;

// The caller must pass a code point no higher than U+10FFFF that is not a surrogate, since nothing
// is checked here. U+20AC takes the three-byte branch and gives 0xE2 0x82 0xAC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(wstring& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The subtraction leaves a 20-bit number, ten bits for each half. U+1F600 becomes 0xF600,
        // which splits into 0x3D and 0x200 and gives 0xD83D 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Windows-1252 code points for bytes 0x80-0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string toUtf8(wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The length test must come before text[i + 1] is read. A high surrogate at the very end
        // fails it and is replaced in the next branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half; otherwise the next round would see it alone and add a
            // replacement character.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

wstring fromUtf8(std::string_view text) {
    wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // A malformed sequence becomes one U+FFFD for its longest well-formed start (at least one byte), as Unicode
        // recommends, so a cut character yields one replacement and the next character survives.
        int extra = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : 0;
        // The mask keeps the payload bits of the lead byte: 0x1F for one extra byte, 0x0F for two,
        // 0x07 for three.
        char32_t c = b & (0x3F >> extra);
        int taken = 0;
        while (taken < extra && i + 1 + taken < text.size()) {
            unsigned char cb = static_cast<unsigned char>(text[i + 1 + taken]);
            // The second byte has narrower limits where overlong forms, surrogates or values past U+10FFFF start.
            unsigned char low = 0x80, high = 0xBF;
            if (taken == 0) {
                if (b == 0xE0) low = 0xA0;
                if (b == 0xED) high = 0x9F;
                if (b == 0xF0) low = 0x90;
                if (b == 0xF4) high = 0x8F;
            }
            // The byte that breaks the sequence is not counted as taken, so the outer loop reads
            // it again as a possible start.
            if (cb < low || cb > high) break;
            c = (c << 6) | (cb & 0x3F);
            ++taken;
        }
        // For 0xE2 0x82 0x41 one extra byte was taken, so i moves by two and the 0x41 still comes
        // out as 'A'.
        if (extra == 0 || taken < extra) {
            appendUtf16(out, kReplacement);
            i += 1 + taken;
            continue;
        }
        appendUtf16(out, c);
        i += 1 + extra;
    }
    return out;
}

// Works unit by unit, so a character outside the BMP comes out as two question marks, one for each
// surrogate.
std::string toAnsi(wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // The five bytes Windows-1252 leaves unassigned read as U+0081, U+008D ... and must write back the same.
        bool unassignedByte = c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] == 0;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || unassignedByte) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            // The index gives the byte: U+2122 stands at position 25 and is written as 0x99.
            if (kCp1252High[k] == c && c != 0) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

// Gives exactly one unit for each byte, which formatChar relies on when it takes the first unit of
// the result.
wstring fromAnsi(std::string_view text) {
    wstring out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up could be negative and
        // miss the range test below.
        unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F) {
            char16_t m = kCp1252High[b - 0x80];
            out += m ? m : static_cast<char16_t>(b);
        } else {
            out += static_cast<char16_t>(b);
        }
    }
    return out;
}

size_t wlen(LPCWSTR text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace plat
