// Case mapping and character classes for UTF-16 characters, in the fixed en-US locale.
#include "plat/Strings.h"

#include <iterator>

namespace {

// Blocks where upper and lower case alternate: one character is uppercase, the next its lowercase.
struct AlternatingBlock {
    char16_t first;
    char16_t last;
    bool upperIsEven;
};
constexpr AlternatingBlock kAlternating[] = {
    {0x0100, 0x012F, true},  {0x0132, 0x0137, true},  {0x0139, 0x0148, false}, {0x014A, 0x0177, true},
    {0x0179, 0x017E, false}, {0x01CD, 0x01DC, false}, {0x01DE, 0x01EF, true},  {0x01F8, 0x021F, true},
    {0x0222, 0x0233, true},  {0x03E2, 0x03EF, true},  {0x0460, 0x0481, true},  {0x048A, 0x04BF, true},
    {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},  {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true},
};

// Blocks whose lowercase letters sit a fixed distance after their uppercase ones.
struct OffsetBlock {
    char16_t upperFirst;
    char16_t upperLast;
    char16_t distance;
};
constexpr OffsetBlock kOffsets[] = {
    {u'A', u'Z', 32},    {0x00C0, 0x00D6, 32}, {0x00D8, 0x00DE, 32}, {0x0388, 0x038A, 37}, {0x038E, 0x038F, 63},
    {0x0391, 0x03A1, 32}, {0x03A3, 0x03AB, 32}, {0x0400, 0x040F, 80}, {0x0410, 0x042F, 32}, {0xFF21, 0xFF3A, 32},
};

struct CasePair {
    char16_t upper;
    char16_t lower;
};
// Pairs that map both ways.
constexpr CasePair kPairs[] = {
    {0x0178, 0x00FF}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x04C0, 0x04CF},
};
// Mappings that only go one way: dotted capital I, dotless i, long s, final sigma, micro sign, capital sharp s.
constexpr CasePair kToLowerOnly[] = {{0x0130, u'i'}, {0x1E9E, 0x00DF}};
constexpr CasePair kToUpperOnly[] = {{u'I', 0x0131}, {u'S', 0x017F}, {0x03A3, 0x03C2}, {0x039C, 0x00B5}};

struct Range {
    char16_t first;
    char16_t last;
};
// Letters without case, beside those that have it.
constexpr Range kCaselessLetters[] = {
    {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x00DF, 0x00DF}, {0x0138, 0x0138}, {0x0149, 0x0149}, {0x0180, 0x024F},
    {0x0250, 0x02AF}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x0531, 0x0556}, {0x0561, 0x0587}, {0x05D0, 0x05EA},
    {0x0620, 0x064A}, {0x0E01, 0x0E30}, {0x1E00, 0x1FFF}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3},
};
constexpr Range kSpaces[] = {{0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
                             {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                             {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr Range kPunctuation[] = {{0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E},
                                  {0x00A1, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9}, {0x00BB, 0x00BF},
                                  {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2010, 0x2027}, {0x2030, 0x205E},
                                  {0x3001, 0x3003}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20}};

template <size_t N>
bool inRanges(const Range (&ranges)[N], char16_t c) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

char16_t towlower(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? c + 32 : c;
    for (const OffsetBlock& b : kOffsets)
        if (c >= b.upperFirst && c <= b.upperLast) return c + b.distance;
    for (const AlternatingBlock& b : kAlternating)
        if (c >= b.first && c <= b.last) return ((c % 2 == 0) == b.upperIsEven) ? c + 1 : c;
    for (const CasePair& p : kPairs)
        if (c == p.upper) return p.lower;
    for (const CasePair& p : kToLowerOnly)
        if (c == p.upper) return p.lower;
    return c;
}

char16_t towupper(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? c - 32 : c;
    for (const OffsetBlock& b : kOffsets)
        if (c >= b.upperFirst + b.distance && c <= b.upperLast + b.distance) return c - b.distance;
    for (const AlternatingBlock& b : kAlternating)
        if (c >= b.first && c <= b.last) return ((c % 2 == 0) == b.upperIsEven) ? c : c - 1;
    for (const CasePair& p : kPairs)
        if (c == p.lower) return p.upper;
    for (const CasePair& p : kToUpperOnly)
        if (c == p.lower) return p.upper;
    return c;
}

int iswupper(char16_t c) { return towlower(c) != c; }
int iswlower(char16_t c) { return towupper(c) != c || c == 0x00DF || c == 0x0138 || c == 0x0149; }
int iswalpha(char16_t c) { return iswupper(c) || iswlower(c) || inRanges(kCaselessLetters, c); }
// Only the ASCII digits: the number parsers read no others, so nothing else may pass for one.
int iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int iswalnum(char16_t c) { return iswalpha(c) || iswdigit(c); }
int iswxdigit(char16_t c) { return iswdigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int iswspace(char16_t c) { return inRanges(kSpaces, c); }
int iswpunct(char16_t c) { return inRanges(kPunctuation, c); }
int iswcntrl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }
