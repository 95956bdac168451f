// Base64 codec of the string table's encoded texts and the Basic authorization header.
#include "Base64.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kFillChar = '=';
constexpr DWORD kBufferStep = 4096;

// Alphabet characters map to their index also with bit 7 set, and so does "=".
constexpr std::array<BYTE, 256> makeDecodeTable() {
    std::array<BYTE, 256> table{};
    for (auto& value : table) value = CBase64::kNotInAlphabet;
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(kAlphabet[i]);
        table[c] = static_cast<BYTE>(i);
        table[c | 0x80] = static_cast<BYTE>(i);
    }
    table[static_cast<unsigned char>(kFillChar)] = CBase64::kFill;
    table[static_cast<unsigned char>(kFillChar) | 0x80] = CBase64::kFill;
    return table;
}

constexpr std::array<BYTE, 256> kDecodeTable = makeDecodeTable();

// Grows *buffer to hold size bytes when it is smaller, then zero-fills it.
template <class T>
void allocZeroed(std::unique_ptr<T[]>& buffer, DWORD& capacity, DWORD& length, DWORD size) {
    if (size > capacity) {
        const DWORD newCapacity = (size / kBufferStep + 1) * kBufferStep;
        buffer = std::make_unique<T[]>(newCapacity);
        capacity = newCapacity;
    }
    if (buffer) std::memset(buffer.get(), 0, capacity);
    length = 0;
}

// The bytes up to the first zero, never past the buffer.
CString textUpToZero(const char* buffer, DWORD capacity) {
    if (!buffer) return CString();
    const size_t length = strnlen(buffer, capacity);
    const plat::wstring text = plat::fromAnsi(std::string_view(buffer, length));
    return CString(text.c_str(), static_cast<int>(text.size()));
}

bool overlaps(const void* input, DWORD count, const void* buffer, DWORD capacity) {
    const auto* in = static_cast<const BYTE*>(input);
    const auto* own = static_cast<const BYTE*>(buffer);
    return own && in && count && std::less<const BYTE*>()(in, own + capacity) &&
           std::less<const BYTE*>()(own, in + count);
}

}  // namespace

void CBase64::EncodeText(LPCTSTR text) {
    const std::string ansi = plat::toAnsi(plat::view(text));
    Encode(reinterpret_cast<const BYTE*>(ansi.data()), static_cast<DWORD>(std::min<size_t>(ansi.size(), ~DWORD(0))));
}

void CBase64::Encode(const BYTE* bytes, DWORD count) {
    if (count > kMaxInput) count = 0;
    SetEncodeInput(bytes, count);
    AllocTextBuffer(2 * m_nDataLength);
    const BYTE* data = m_pData.get();
    DWORD i = 0;
    for (; i + 3 <= m_nDataLength; i += 3) {
        EncodeBlock(data + i, 3, m_pText.get() + m_nTextLength);
        m_nTextLength += 4;
    }
    if (i < m_nDataLength) {
        EncodeBlock(data + i, static_cast<int>(m_nDataLength - i), m_pText.get() + m_nTextLength);
        m_nTextLength += 4;
    }
}

void CBase64::DecodeText(LPCTSTR text) {
    const std::string ansi = plat::toAnsi(plat::view(text));
    Decode(ansi.data(), static_cast<DWORD>(std::min<size_t>(ansi.size(), ~DWORD(0))));
}

void CBase64::Decode(const char* chars, DWORD count) {
    if (count > kMaxInput) count = 0;
    SetDecodeInput(chars, count);
    AllocDataBuffer(count);
    const char* text = m_pText.get();
    BYTE values[4];
    DWORD i = 0;
    for (; i + 4 <= m_nTextLength; i += 4) {
        for (int k = 0; k < 4; ++k) values[k] = kDecodeTable[static_cast<unsigned char>(text[i + k])];
        DecodeBlock(values, m_pData.get() + m_nDataLength);
        m_nDataLength += 3;
    }
    if (i < m_nTextLength) {
        const DWORD rest = m_nTextLength - i;
        for (DWORD k = 0; k < 4; ++k) {
            const BYTE value = k < rest ? kDecodeTable[static_cast<unsigned char>(text[i + k])] : 0;
            values[k] = value == kFill ? 0 : value;
        }
        JoinBlock(values, m_pData.get() + m_nDataLength);
        m_nDataLength += rest;
    }
}

CString CBase64::GetDecodedText() const {
    return textUpToZero(reinterpret_cast<const char*>(m_pData.get()), m_nDataCapacity);
}

CString CBase64::GetEncodedText() const { return textUpToZero(m_pText.get(), m_nTextCapacity); }

void CBase64::AllocTextBuffer(DWORD size) { allocZeroed(m_pText, m_nTextCapacity, m_nTextLength, size); }

void CBase64::AllocDataBuffer(DWORD size) { allocZeroed(m_pData, m_nDataCapacity, m_nDataLength, size); }

void CBase64::SetDecodeInput(const char* chars, DWORD count) {
    // Input taken from our own buffer would be wiped by the allocation below.
    std::vector<char> copy;
    if (overlaps(chars, count, m_pText.get(), m_nTextCapacity)) {
        copy.assign(chars, chars + count);
        chars = copy.data();
    }
    AllocTextBuffer(count);
    for (DWORD i = 0; i < count; ++i)
        if (!IsSkipChar(chars[i])) m_pText[m_nTextLength++] = chars[i];
}

void CBase64::SetEncodeInput(const BYTE* bytes, DWORD count) {
    std::vector<BYTE> copy;
    if (overlaps(bytes, count, m_pData.get(), m_nDataCapacity)) {
        copy.assign(bytes, bytes + count);
        bytes = copy.data();
    }
    AllocDataBuffer(count);
    if (count) std::memcpy(m_pData.get(), bytes, count);
    m_nDataLength = count;
}

void CBase64::EncodeBlock(const BYTE* group, int count, char* out) const {
    BYTE bytes[3] = {};
    for (int i = 0; i < count && i < 3; ++i) bytes[i] = group[i];
    BYTE values[4];
    SplitBlock(bytes, values);
    for (int i = 0; i < 4; ++i) out[i] = kAlphabet[values[i]];
    if (count == 1) out[2] = kFillChar;
    if (count <= 2) out[3] = kFillChar;
}

int CBase64::DecodeBlock(const BYTE* values, BYTE* out) const {
    BYTE joined[4];
    int meaningful = 0;
    for (int i = 0; i < 4; ++i) {
        if (values[i] != kFill) ++meaningful;
        joined[i] = (i >= 2 && values[i] == kFill) ? 0 : values[i];
    }
    JoinBlock(joined, out);
    return meaningful;
}

void CBase64::SplitBlock(const BYTE* bytes, BYTE* values) const {
    values[0] = static_cast<BYTE>(bytes[0] >> 2);
    values[1] = static_cast<BYTE>(((bytes[0] & 0x03) << 4) | (bytes[1] >> 4));
    values[2] = static_cast<BYTE>(((bytes[1] & 0x0F) << 2) | (bytes[2] >> 6));
    values[3] = static_cast<BYTE>(bytes[2] & 0x3F);
}

void CBase64::JoinBlock(const BYTE* values, BYTE* bytes) const {
    const BYTE v0 = values[0] & 0x3F, v1 = values[1] & 0x3F, v2 = values[2] & 0x3F, v3 = values[3] & 0x3F;
    bytes[0] = static_cast<BYTE>((v0 << 2) | (v1 >> 4));
    bytes[1] = static_cast<BYTE>(((v1 & 0x0F) << 4) | (v2 >> 2));
    bytes[2] = static_cast<BYTE>(((v2 & 0x03) << 6) | v3);
}

bool CBase64::IsSkipChar(char c) const {
    const auto value = static_cast<unsigned char>(c);
    return (value >= 7 && value <= 13) || value == 32;
}
