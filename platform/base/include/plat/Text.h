// UTF-16 text at the heart of the layer, UTF-8 at the Linux boundary, and the string helpers the programs call.
#pragma once

#include "plat/Types.h"

#include <string>
#include <string_view>

namespace plat {

using wstring = std::u16string;
using wstring_view = std::u16string_view;

// Conversions never fail: invalid sequences become U+FFFD.
std::string toUtf8(wstring_view text);
wstring fromUtf8(std::string_view text);
// Windows-1252, the fixed "ANSI code page"; characters it lacks become '?'.
std::string toAnsi(wstring_view text);
wstring fromAnsi(std::string_view text);

// Length of a NUL-terminated UTF-16 text; 0 for null.
size_t wlen(LPCWSTR text);
inline wstring_view view(LPCWSTR text) { return text ? wstring_view(text, wlen(text)) : wstring_view(); }

// The text with its ASCII letters lowered and nothing else changed: for keys that compare this way (file
// extensions, address schemes, module names).
inline wstring lowerAscii(wstring_view text) {
    wstring lower(text);
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return lower;
}

}  // namespace plat
