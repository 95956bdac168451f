// Path splitting and the stored form of names.
#include "RegistryNames.h"

#include "plat/Errors.h"

namespace plat::reg {

// Cuts key paths into checked components, compares full paths, and turns names into bytes and
// back; nameBytes and nameFromBytes must remain exact inverses for stored names to stay readable.
LONG splitKeyPath(wstring_view path, std::vector<wstring>& components) {
    components.clear();
    while (!path.empty() && path.front() == kSeparator) path.remove_prefix(1);
    while (!path.empty() && path.back() == kSeparator) path.remove_suffix(1);
    while (!path.empty()) {
        size_t cut = path.find(kSeparator);
        wstring_view part = path.substr(0, cut);
        if (part.empty() || part.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        components.emplace_back(part);
        // Tested after adding, so 512 components pass and the 513th is refused, leaving the list
        // partly filled.
        if (components.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        if (cut == wstring_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

bool isBelow(wstring_view path, wstring_view ancestor) {
    // The size test also keeps the index in range. "a\b" is below "a", but "ab" and "a" itself are
    // not.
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
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < size; i += 2) out += static_cast<char16_t>((p[i] << 8) | p[i + 1]);
    return out;
}

}  // namespace plat::reg
