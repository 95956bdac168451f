// Reading the skin INI text: sections are found by their "[NAME]" line, keys by their name up to the next
// section; a value ends at the line end or at a trailing ';' comment.
#include "nonagrid/SkinIni.h"

#include "plat/Resources.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// The text is a view of the resource's own memory, not a copy; that memory stays valid while the
// module is loaded.
bool SkinIni::LoadFromResource(int id, LPCWSTR type) {
    Release();
    HRSRC resource = FindResource(nullptr, MAKEINTRESOURCE(id), type);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const DWORD size = SizeofResource(nullptr, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    m_text = std::string_view(static_cast<const char*>(bytes), size);
    return true;
}

// Only the view is kept, so the caller must keep the characters alive until Release or the next
// load.
void SkinIni::LoadFromText(std::string_view text) {
    m_text = text;
    m_cursor = 0;
}

void SkinIni::Release() {
    m_text = {};
    m_cursor = 0;
}

void SkinIni::skipBlanks() {
    while (!atEnd() && isBlank(m_text[m_cursor])) ++m_cursor;
}

// Takes "\r\n", a lone '\r' or a lone '\n' as one line end, so blank lines count as lines of their
// own.
void SkinIni::nextLine() {
    while (!atEnd() && !isLineEnd(m_text[m_cursor])) ++m_cursor;
    if (!atEnd() && m_text[m_cursor] == '\r') ++m_cursor;
    if (!atEnd() && m_text[m_cursor] == '\n') ++m_cursor;
}

// Searches from the top on each call and leaves the cursor on the '[', so the caller has to step
// over the header line before reading keys. The match is case-sensitive.
bool SkinIni::findSection(std::string_view section) {
    const std::string pattern = "[" + std::string(section) + "]";
    for (m_cursor = 0; !atEnd(); nextLine()) {
        skipBlanks();
        if (m_text.substr(m_cursor, pattern.size()) == pattern) return true;
    }
    return false;
}

// Returns the value's length. The buffer is zeroed first and at most size - 1 characters are
// stored, so the result is terminated even when the section or key is absent. A return of 0 does
// not tell a missing key from an empty value.
int SkinIni::GetString(const char* section, const char* key, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::memset(buffer, 0, std::size_t(size));
    if (!findSection(section)) return 0;
    const std::string_view wanted(key);
    for (nextLine(); !atEnd(); nextLine()) {
        skipBlanks();
        if (atEnd()) break;
        const char first = m_text[m_cursor];
        if (first == ';') continue;
        // The next header ends the section; reading on would pick up a key of the same name from
        // another one.
        if (first == '[') return 0;
        std::size_t lineEnd = m_cursor;
        while (lineEnd < m_text.size() && !isLineEnd(m_text[lineEnd])) ++lineEnd;
        const std::string_view line = m_text.substr(m_cursor, lineEnd - m_cursor);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
        // The whole name must match, case included, and the first match in the section wins.
        if (name != wanted) continue;

        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        value = value.substr(0, std::size_t(size - 1));
        value = value.substr(0, value.find(';'));
        std::string_view trimmed = value;
        while (!trimmed.empty() && (isBlank(trimmed.back()) || isLineEnd(trimmed.back()))) trimmed.remove_suffix(1);
        if (!trimmed.empty()) value = trimmed;
        // '^' stands for a line break inside a value, which keeps the length unchanged.
        for (std::size_t i = 0; i < value.size(); ++i) buffer[i] = value[i] == '^' ? '\n' : value[i];
        return int(value.size());
    }
    return 0;
}

std::string SkinIni::GetString(const char* section, const char* key) {
    char buffer[kSkinValueSize];
    const int length = GetString(section, key, buffer, kSkinValueSize);
    return std::string(buffer, std::size_t(length));
}

// Reads comma-separated integers into the outputs up to the first null pointer. Missing or empty
// parts give 0: "10,,30" yields 10, 0, 30.
void SkinIni::GetInts(const char* section, const char* key, int* a, int* b, int* c, int* d, int* e) {
    int* outputs[] = {a, b, c, d, e};
    for (int* out : outputs)
        if (out) *out = 0;
    char buffer[kSkinValueSize];
    GetString(section, key, buffer, kSkinValueSize);
    const char* part = buffer;
    for (int* out : outputs) {
        if (!out) break;
        while (isBlank(*part)) ++part;
        bool negative = false;
        if (*part == '-' || *part == '+') negative = *part++ == '-';
        long value = 0;
        // Digits stop counting once the value reaches 100000000, so it never passes 999999999 and
        // fits an int: "1234567890" gives 123456789.
        for (; *part >= '0' && *part <= '9'; ++part)
            if (value < 100000000) value = value * 10 + (*part - '0');
        *out = int(negative ? -value : value);
        // Whatever follows the digits is skipped up to the next comma.
        part = std::strchr(part, ',');
        if (!part) break;
        ++part;
    }
}

int SkinIni::GetInt(const char* section, const char* key) {
    int value = 0;
    GetInts(section, key, &value);
    return value;
}

// Packs red into the lowest byte: "255,128,0" becomes 0x0080FF. Each component is cut to its low
// eight bits.
std::uint32_t SkinIni::GetColor(const char* section, const char* key) {
    int r = 0, g = 0, b = 0;
    GetInts(section, key, &r, &g, &b);
    return std::uint32_t(r & 0xFF) + std::uint32_t(g & 0xFF) * 256u + std::uint32_t(b & 0xFF) * 65536u;
}

RECT SkinIni::GetRect(const char* section, const char* key) {
    int left = 0, top = 0, right = 0, bottom = 0;
    GetInts(section, key, &left, &top, &right, &bottom);
    return RECT{left, top, right, bottom};
}

POINT SkinIni::GetPoint(const char* section, const char* key) {
    int x = 0, y = 0;
    GetInts(section, key, &x, &y);
    return POINT{x, y};
}

// Swaps red and blue and leaves green in place, so 0x0080FF becomes 0xFF8000.
plat::edge::Color KitColor(std::uint32_t skinColor) {
    return ((skinColor & 0xFF) << 16) | (skinColor & 0xFF00) | ((skinColor >> 16) & 0xFF);
}
