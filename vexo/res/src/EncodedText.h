// Label and menu texts are kept in the string table base64-encoded twice, over their Windows-1252 bytes. The
// encoding is done when the program is built, so the table's source keeps the plain texts.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vexo::res {

template <size_t N>
struct PlainText {
    char16_t chars[N];
    consteval PlainText(const char16_t (&text)[N]) {
        for (size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
};

constexpr size_t base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Not a constant expression: a text that Windows-1252 does not hold byte for byte does not compile.
inline void textNotInCodePage() {}

template <size_t In, size_t Out>
constexpr std::array<char, Out> base64(const std::array<char, In>& in, size_t length) {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<char, Out> out{};
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        unsigned value = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < length) value |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < length) value |= static_cast<unsigned char>(in[i + 2]);
        out[o++] = alphabet[(value >> 18) & 63];
        out[o++] = alphabet[(value >> 12) & 63];
        out[o++] = i + 1 < length ? alphabet[(value >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? alphabet[value & 63] : '=';
    }
    return out;
}

template <PlainText Plain>
struct EncodedTwice {
    static constexpr size_t plainLength = sizeof(Plain.chars) / sizeof(char16_t) - 1;
    static constexpr size_t onceLength = base64Length(plainLength);
    static constexpr size_t twiceLength = base64Length(onceLength);

    static constexpr std::array<char16_t, twiceLength + 1> encode() {
        std::array<char, plainLength + 1> bytes{};
        for (size_t i = 0; i < plainLength; ++i) {
            char16_t c = Plain.chars[i];
            // Below 0x80 and from 0xA0 to 0xFF the code page and UTF-16 agree.
            if (c >= 0x100 || (c >= 0x80 && c < 0xA0)) textNotInCodePage();
            bytes[i] = static_cast<char>(c);
        }
        auto once = base64<plainLength + 1, onceLength + 1>(bytes, plainLength);
        auto twice = base64<onceLength + 1, twiceLength + 1>(once, onceLength);
        std::array<char16_t, twiceLength + 1> text{};
        for (size_t i = 0; i < twiceLength; ++i) text[i] = static_cast<char16_t>(twice[i]);
        return text;
    }
    static constexpr std::array<char16_t, twiceLength + 1> text = encode();
};

template <PlainText Plain>
constexpr std::u16string_view encodedTwice() {
    return std::u16string_view(EncodedTwice<Plain>::text.data(), EncodedTwice<Plain>::twiceLength);
}

}  // namespace vexo::res

// One string-table entry stored in the encoded form.
#define VEXO_ENCODED_TEXT(id, text) \
    { id, ::vexo::res::encodedTwice<text>() }
