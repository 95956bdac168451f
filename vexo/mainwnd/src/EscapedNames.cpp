// Shows names in addresses as their characters where the address spells them as UTF-8 escapes.
#include "EscapedNames.h"

#include "plat/Strings.h"

#include <algorithm>
#include <string>

namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The byte a %XX escape at i stands for, or -1.
int escapedByte(const std::u16string_view text, size_t i) {
    if (i + 2 >= text.size() || text[i] != u'%') return -1;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The characters a run of bytes spells in UTF-8; empty when it is no valid UTF-8.
std::u16string strictUtf8(const std::string& bytes) {
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                          nullptr, 0);
    if (count <= 0) return {};
    std::u16string out(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out.data(), count);
    return out;
}

}  // namespace

CString DecodeEscapedNames(LPCTSTR text) {
    const std::u16string_view in = text ? std::u16string_view(text) : std::u16string_view();
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        std::string bytes;
        size_t end = i;
        for (int byte; (byte = escapedByte(in, end)) >= 0x80; end += 3) bytes.push_back(static_cast<char>(byte));
        const std::u16string decoded = bytes.empty() ? std::u16string() : strictUtf8(bytes);
        if (decoded.empty()) {
            out.append(in.substr(i, std::max<size_t>(1, end - i)));
            i += std::max<size_t>(1, end - i);
        } else {
            out += decoded;
            i = end;
        }
    }
    return CString(out.c_str());
}
