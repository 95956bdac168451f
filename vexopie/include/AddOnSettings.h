// The two of Vexo's settings the add-on reads, from the registry at each use so that a change made in Vexo
// applies to the next navigation.
#pragma once

#include "plat/Types.h"

inline constexpr LPCWSTR kInternetSettingsKey = u"Software\\TorvanelQel\\Vexo\\Internet";

// bInterceptIE; 1 when the key or value is missing or not a number.
int IsInterceptEnabled();
// strExcExt into buffer (capacity characters); the default list when it is missing, not a text or too long.
void ReadExcludedExtensions(LPWSTR buffer, DWORD capacity);
