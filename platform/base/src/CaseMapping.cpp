// Case mapping and character classes for UTF-16 characters, in the fixed en-US locale.
#include "plat/Strings.h"

#include "plat/CaseFold.h"

#include <iterator>

namespace {

// Classifies and case-maps single UTF-16 units without consulting the C locale. Case comes from
// the shared case tables, and the other classes come from the inclusive ranges below. Upper and
// lower are derived from the mappings, and the alphabetic and alphanumeric tests build on those.
// Surrogate halves are judged one by one, never as a pair.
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
// Includes the no-break space U+00A0 but stops short of the zero-width U+200B.
constexpr Range kSpaces[] = {{0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
                             {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                             {0x205F, 0x205F}, {0x3000, 0x3000}};
// Covers symbols such as '$' and '+' too. The gaps at U+00AA, U+00B5 and U+00BA are letters.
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

char16_t towlower(char16_t c) { return plat::lowerCase(c); }
char16_t towupper(char16_t c) { return plat::upperCase(c); }

// A character is upper case when lowering changes it, so digits and caseless letters are not.
int iswupper(char16_t c) { return towlower(c) != c; }
// The three named letters count as lower case even where the upper mapping leaves them unchanged.
int iswlower(char16_t c) { return towupper(c) != c || c == 0x00DF || c == 0x0138 || c == 0x0149; }
int iswalpha(char16_t c) { return iswupper(c) || iswlower(c) || inRanges(kCaselessLetters, c); }
// Only the ASCII digits: the number parsers read no others, so nothing else may pass for one.
int iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int iswalnum(char16_t c) { return iswalpha(c) || iswdigit(c); }
int iswxdigit(char16_t c) { return iswdigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int iswspace(char16_t c) { return inRanges(kSpaces, c); }
int iswpunct(char16_t c) { return inRanges(kPunctuation, c); }
// Overlaps with iswspace: tab and line feed belong to both classes.
int iswcntrl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }
