// CompareString: the en-US word sort, compared level by level (letters, then accents, then case).
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Orders texts by turning them into weighted elements and comparing one level at a time.
// ElementBuilder does the weighting for both entry points: CompareString compares two element
// lists directly, while LCMapString writes the same levels into a byte key. Hyphens and
// apostrophes are normally kept out of the elements and decide only when all else is equal. The
// two paths must use the same levels in the same order, or sorting by key would disagree with
// direct comparison.
constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE |
                              NORM_IGNOREWIDTH | SORT_STRINGSORT;

// Primary weights: symbols first, then digits, then letters.
constexpr uint32_t kSymbolBase = 0x00100;
// The bases keep the groups apart for any 16-bit unit: symbols end at 0x100FF, digits start at
// 0x10100 and letters at 0x20000.
constexpr uint32_t kDigitBase = 0x10100;
constexpr uint32_t kLetterBase = 0x20000;

// Tertiary marks, beside case.
constexpr uint8_t kUpperMark = 1;
// One bit per mark, so they combine: a full-width capital carries 3.
constexpr uint8_t kWideMark = 2;
constexpr uint8_t kKatakanaMark = 4;

struct Element {
    uint32_t primary;
    uint16_t secondary;  // the accent: 0 for a plain letter
    uint8_t tertiary;
};

// Base letters of U+0100..U+017F; '*' marks the two-letter ones (IJ, OE).
constexpr std::u16string_view kLatinExtendedABase =
    u"aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkkllllllllllnnnnnnnnnoooooo**rrrrrrssssssss"
    u"ttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// Base letters of U+00C0..U+00FF; '*' marks the two-letter ones, ' ' the two symbols.
constexpr std::u16string_view kLatin1Base = u"aaaaaa*ceeeeiiiidnooooo ouuuuy**aaaaaa*ceeeeiiiidnooooo ouuuuy*y";
// The tables are indexed by character minus block start, so one letter too few or too many would
// shift all that follow.
static_assert(kLatinExtendedABase.size() == 0x80);
static_assert(kLatin1Base.size() == 0x40);

class ElementBuilder {
public:
    explicit ElementBuilder(DWORD flags) : m_flags(flags) {}

    // The elements of a text, and the hyphens and apostrophes that word sort sets aside (with their positions).
    void build(std::u16string_view text, std::vector<Element>& elements, std::vector<uint32_t>& setAside) const {
        for (char16_t c : text) {
            if (c == 0x00AD) continue;  // soft hyphen: never weighs
            if (!(m_flags & SORT_STRINGSORT) && (c == u'-' || c == u'\'')) {
                if (m_flags & NORM_IGNORESYMBOLS) continue;
                // The position goes in the upper half, so comparison looks at position first and
                // character second. In "co-op" two elements precede the hyphen, giving 0x0002002D.
                setAside.push_back((static_cast<uint32_t>(elements.size()) << 16) | c);
                continue;
            }
            append(c, elements);
        }
    }

private:
    void append(char16_t c, std::vector<Element>& elements) const {
        uint8_t marks = 0;
        // Width is removed before case so that the later steps see plain ASCII: U+FF21 becomes
        // 'A', then 'a', with the wide and upper marks set.
        if (c >= 0xFF01 && c <= 0xFF5E) {
            c = static_cast<char16_t>(c - 0xFF01 + 0x21);
            marks |= kWideMark;
        }
        // Katakana lies 0x60 above hiragana: U+30A2 becomes U+3042, so both get the same primary
        // weight.
        if (c >= 0x30A1 && c <= 0x30F6) {
            c = static_cast<char16_t>(c - 0x60);
            marks |= kKatakanaMark;
        }
        char16_t lower = towlower(c);
        if (lower != c) marks |= kUpperMark;
        marks &= ignoredMarks();

        if (iswdigit(lower)) {
            elements.push_back({kDigitBase + (lower - u'0'), 0, marks});
            return;
        }
        if (!iswalpha(lower)) {
            if (!(m_flags & NORM_IGNORESYMBOLS)) elements.push_back({kSymbolBase + lower, 0, marks});
            return;
        }
        std::u16string_view base = latinBase(lower);
        if (base.empty()) {
            // Letters without a Latin base sort by code unit, after 'z'.
            elements.push_back({kLetterBase + lower, 0, marks});
            return;
        }
        // The accented letter itself serves as the accent weight: U+00E9 gets the primary of 'e'
        // and secondary 0xE9. Two-letter expansions get 0, so U+00E6 compares equal to "ae".
        uint16_t accent = base.size() == 1 && base[0] != lower ? lower : 0;
        for (char16_t letter : base) elements.push_back({kLetterBase + letter, accent, marks});
    }

    // Returns the marks to keep, not those to drop: a cleared bit makes that difference vanish
    // from the tertiary level.
    uint8_t ignoredMarks() const {
        uint8_t keep = 0xFF;
        if (m_flags & NORM_IGNORECASE) keep &= ~kUpperMark;
        if (m_flags & NORM_IGNOREWIDTH) keep &= ~kWideMark;
        if (m_flags & NORM_IGNOREKANATYPE) keep &= ~kKatakanaMark;
        return keep;
    }

    // The letters (one or two) a Latin letter sorts as; empty for letters of other scripts.
    static std::u16string_view latinBase(char16_t lower) {
        // Handles each letter marked '*' in the tables, so the lookups below never return a '*'.
        // Capitals arrive already lowered.
        switch (lower) {
            case 0x00E6: return u"ae";
            case 0x00FE: return u"th";
            case 0x00DF: return u"ss";
            case 0x0133: return u"ij";
            case 0x0153: return u"oe";
            default: break;
        }
        static constexpr std::u16string_view kAscii = u"abcdefghijklmnopqrstuvwxyz";
        if (lower >= u'a' && lower <= u'z') return kAscii.substr(lower - u'a', 1);
        if (lower >= 0x00C0 && lower <= 0x00FF && kLatin1Base[lower - 0xC0] != u' ')
            return kLatin1Base.substr(lower - 0xC0, 1);
        if (lower >= 0x0100 && lower <= 0x017F) return kLatinExtendedABase.substr(lower - 0x100, 1);
        return {};
    }

    DWORD m_flags;
};

template <class T, class Key>
int compareBy(const std::vector<T>& a, const std::vector<T>& b, Key key) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ka = key(a[i]);
        auto kb = key(b[i]);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    // When one list is a prefix of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compareTexts(std::u16string_view a, std::u16string_view b, DWORD flags) {
    ElementBuilder builder(flags);
    std::vector<Element> ea, eb;
    std::vector<uint32_t> asideA, asideB;
    builder.build(a, ea, asideA);
    builder.build(b, eb, asideB);
    // The whole text is compared by letters before any accent counts: "éa" sorts before "eb"
    // because 'a' against 'b' decides first.
    if (int r = compareBy(ea, eb, [](const Element& e) { return e.primary; })) return r;
    if (!(flags & NORM_IGNORENONSPACE))
        if (int r = compareBy(ea, eb, [](const Element& e) { return e.secondary; })) return r;
    if (int r = compareBy(ea, eb, [](const Element& e) { return e.tertiary; })) return r;
    return compareBy(asideA, asideB, [](uint32_t v) { return v; });
}

// Sort keys: each level's weights in fixed-width digits of base 254 written as bytes 2..255, the levels ended by
// byte 1 and the key by 0, so that byte order of two keys is the order CompareString gives their texts.
void appendWeight(std::string& key, uint32_t weight, int digits) {
    // Most significant digit first, as byte order requires. The weight must be below 254 to the
    // power of digits, or its top part is lost.
    for (int d = digits - 1; d >= 0; --d) {
        uint32_t scale = 1;
        for (int i = 0; i < d; ++i) scale *= 254;
        key.push_back(static_cast<char>(2 + weight / scale % 254));
    }
}

std::string sortKey(std::u16string_view text, DWORD flags) {
    std::vector<Element> elements;
    std::vector<uint32_t> setAside;
    ElementBuilder(flags).build(text, elements, setAside);
    std::string key;
    // Three digits reach 16387063, well above the largest letter weight 0x2FFFF. For "a" (0x20061)
    // the bytes are 4, 10, 107.
    for (const Element& e : elements) appendWeight(key, e.primary, 3);
    // Byte 1 is below every weight byte, so a text that is a prefix of another gets the smaller
    // key.
    key.push_back(1);
    // Level and separator are left out together, so only keys made with the same flags can be
    // compared.
    if (!(flags & NORM_IGNORENONSPACE)) {
        for (const Element& e : elements) appendWeight(key, e.secondary, 3);
        key.push_back(1);
    }
    for (const Element& e : elements) appendWeight(key, e.tertiary, 1);
    key.push_back(1);
    // Five digits, because 254 to the fourth is 4162314256, just short of the full 32-bit range.
    for (uint32_t aside : setAside) appendWeight(key, aside, 5);
    key.push_back(0);
    return key;
}

}  // namespace

int LCMapString(LCID, DWORD flags, LPCWSTR source, int sourceCount, LPWSTR destination, int destinationCount) {
    // Only sort keys are produced; a request without LCMAP_SORTKEY, or with any other mapping
    // flag, is refused.
    if (!(flags & LCMAP_SORTKEY) || (flags & ~(kKnownFlags | LCMAP_SORTKEY))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!source || sourceCount < -1 || destinationCount < 0 || (destinationCount > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view text = sourceCount == -1 ? plat::view(source) : std::u16string_view(source, sourceCount);
    const std::string key = sortKey(text, flags & ~LCMAP_SORTKEY);
    // Sizes are in bytes, though destination is a WCHAR pointer. With no flags but LCMAP_SORTKEY,
    // "a" needs 11: three primary, three secondary, one tertiary, three separators and the final
    // 0.
    if (destinationCount == 0) return static_cast<int>(key.size());
    if (static_cast<int>(key.size()) > destinationCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(key.begin(), key.end(), reinterpret_cast<char*>(destination));
    return static_cast<int>(key.size());
}

int CompareString(LCID locale, DWORD flags, LPCWSTR a, int countA, LPCWSTR b, int countB) {
    if (flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!a || !b || countA < -1 || countB < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view textA = countA == -1 ? plat::view(a) : std::u16string_view(a, countA);
    std::u16string_view textB = countB == -1 ? plat::view(b) : std::u16string_view(b, countB);
    // Shifts -1, 0 and 1 to 1, 2 and 3, which keeps 0 free to signal failure.
    return CSTR_EQUAL + compareTexts(textA, textB, flags);
}
