// Letter case of UTF-16 code units from a small table of ranges.
#include "CaseMapping.h"

#include <array>

namespace plat::afx {
namespace {

// Upper-case letters first..last map to lower case by adding delta. In alternating ranges only every
// second unit (starting at first) is an upper-case letter; its lower-case partner follows it.
struct CaseRange {
    char16_t first;
    char16_t last;
    int delta;
    bool alternating;
};

constexpr std::array<CaseRange, 16> kRanges{{
    {0x0041, 0x005A, 32, false},   // A-Z
    {0x00C0, 0x00D6, 32, false},   // Latin-1 letters before the multiplication sign
    {0x00D8, 0x00DE, 32, false},   // and after it
    {0x0178, 0x0178, -121, false}, // Y with diaeresis pairs with 0xFF
    {0x0100, 0x0136, 1, true},     // Latin Extended-A
    {0x0139, 0x0147, 1, true},
    {0x014A, 0x0176, 1, true},
    {0x0179, 0x017D, 1, true},
    {0x0386, 0x0386, 38, false},   // Greek letters with tonos
    {0x0388, 0x038A, 37, false},
    {0x038C, 0x038C, 64, false},
    {0x038E, 0x038F, 63, false},
    {0x0391, 0x03A1, 32, false},   // Greek alpha to rho
    {0x03A3, 0x03AB, 32, false},   // sigma to upsilon with dialytika
    {0x0410, 0x042F, 32, false},   // Cyrillic A to YA
    {0x0400, 0x040F, 80, false},   // Cyrillic IE with grave to DZHE
}};

constexpr char16_t kFinalSigma = 0x03C2;
constexpr char16_t kCapitalSigma = 0x03A3;

bool isUpperIn(const CaseRange& range, int ch) {
    return ch >= range.first && ch <= range.last && (!range.alternating || (ch - range.first) % 2 == 0);
}

}  // namespace

TCHAR toLowerChar(TCHAR ch) {
    for (const CaseRange& range : kRanges) {
        if (isUpperIn(range, ch)) return static_cast<TCHAR>(ch + range.delta);
    }
    return ch;
}

TCHAR toUpperChar(TCHAR ch) {
    if (ch == kFinalSigma) return kCapitalSigma;
    for (const CaseRange& range : kRanges) {
        int upper = ch - range.delta;
        if (isUpperIn(range, upper)) return static_cast<TCHAR>(upper);
    }
    return ch;
}

}  // namespace plat::afx
