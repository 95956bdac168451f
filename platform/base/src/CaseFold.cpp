// The simple case mappings, looked up in the generated run tables.
#include "plat/CaseFold.h"

#include "CaseTables.h"

#include <algorithm>
#include <iterator>

namespace plat {
namespace {

// Maps single UTF-16 units to upper or lower case and builds whole-text folding and comparison on
// that. ASCII is answered by arithmetic; other units go through a binary search for the last run
// starting at or before them, which needs runs sorted by first unit and not overlapping. Text
// length never changes.
template <size_t N>
char16_t mapThrough(const casing::CaseRun (&runs)[N], char16_t c) {
    auto after = std::upper_bound(std::begin(runs), std::end(runs), c,
                                  [](char16_t unit, const casing::CaseRun& run) { return unit < run.first; });
    if (after == std::begin(runs)) return c;
    const casing::CaseRun& run = *std::prev(after);
    // With step 2, only first, first + 2 and so on up to last are mapped; the units between stay
    // as they are.
    if (c > run.last || (c - run.first) % run.step != 0) return c;
    return static_cast<char16_t>(c + run.distance);
}

}  // namespace

char16_t upperCase(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    return mapThrough(casing::kToUpper, c);
}

char16_t lowerCase(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    return mapThrough(casing::kToLower, c);
}

wstring foldCase(wstring_view text) {
    wstring out(text);
    for (char16_t& c : out) c = upperCase(c);
    return out;
}

bool sameFolded(wstring_view a, wstring_view b) {
    // The size test comes first because std::equal gets no end for b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return x == y || upperCase(x) == upperCase(y);
           });
}

}  // namespace plat
