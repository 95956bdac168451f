// Key and value names as the registry compares and stores them.
#pragma once

#include "plat/CaseFold.h"
#include "plat/Text.h"
#include "plat/Types.h"

#include <string>
#include <vector>

namespace plat::reg {

// Longest key name component and value name, in characters, as on Windows.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
// Deepest key path below a root.
constexpr size_t kMaxKeyDepth = 512;

// Names compare without regard to case: each UTF-16 unit is upper-cased on its own (as the registry of the
// original platform does), so unpaired surrogates and other odd units pass through unchanged. The folded form
// is what the store keys on, so a change to the folding needs a migration of existing stores.
inline wstring foldName(wstring_view name) { return foldCase(name); }

// Splits "a\b\c" into its components. Leading and trailing backslashes are ignored; an empty component in
// the middle, a component longer than kMaxKeyNameChars or a path deeper than kMaxKeyDepth is refused
// (ERROR_INVALID_PARAMETER).
LONG splitKeyPath(wstring_view path, std::vector<wstring>& components);

// Names are stored as big-endian UTF-16 bytes, so that byte order equals code-unit order and any unit
// sequence, well-formed or not, survives the round trip.
std::string nameBytes(wstring_view name);
wstring nameFromBytes(const void* bytes, size_t size);

// The separator of full key paths, as stored.
constexpr char16_t kSeparator = u'\\';

// Is the full key path strictly below the ancestor's?
bool isBelow(wstring_view path, wstring_view ancestor);

}  // namespace plat::reg
