// Case without a locale: the simple Unicode case mappings of single UTF-16 units, and names compared the way the
// device's file system and registry compare them.
#pragma once

#include "plat/Text.h"

namespace plat {

// The unit's simple uppercase or lowercase counterpart in the Basic Multilingual Plane, or the unit itself:
// characters without case, those whose counterpart is several characters (sharp s) and surrogates stay.
char16_t upperCase(char16_t c);
char16_t lowerCase(char16_t c);

// Names compare without regard to case: every unit is upper-cased on its own, so the length and any unpaired
// surrogate are kept and two names match exactly when their folded forms are equal.
wstring foldCase(wstring_view text);
bool sameFolded(wstring_view a, wstring_view b);

}  // namespace plat
