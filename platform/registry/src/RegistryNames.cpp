// Case folding, path splitting and the stored form of names.
#include "RegistryNames.h"

#include "plat/Errors.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace plat::reg {
namespace {

// The C.UTF-8 locale carries the full Unicode case tables and is the same on every host, unlike the user's.
locale_t caseLocale() {
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

char16_t foldUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    locale_t loc = caseLocale();
    if (!loc) return c;
    wint_t upper = ::towupper_l(static_cast<wint_t>(c), loc);
    // A unit whose upper case lies outside the BMP keeps its own value.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

}  // namespace

wstring foldName(wstring_view name) {
    wstring out(name);
    for (auto& c : out) c = foldUnit(c);
    return out;
}

LONG splitKeyPath(wstring_view path, std::vector<wstring>& components) {
    components.clear();
    while (!path.empty() && path.front() == kSeparator) path.remove_prefix(1);
    while (!path.empty() && path.back() == kSeparator) path.remove_suffix(1);
    while (!path.empty()) {
        size_t cut = path.find(kSeparator);
        wstring_view part = path.substr(0, cut);
        if (part.empty() || part.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        components.emplace_back(part);
        if (components.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        if (cut == wstring_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

bool isBelow(wstring_view path, wstring_view ancestor) {
    return path.size() > ancestor.size() + 1 && path.starts_with(ancestor) && path[ancestor.size()] == kSeparator;
}

std::string nameBytes(wstring_view name) {
    std::string out;
    out.reserve(name.size() * 2);
    for (char16_t c : name) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

wstring nameFromBytes(const void* bytes, size_t size) {
    auto p = static_cast<const unsigned char*>(bytes);
    wstring out;
    out.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2) out += static_cast<char16_t>((p[i] << 8) | p[i + 1]);
    return out;
}

}  // namespace plat::reg
