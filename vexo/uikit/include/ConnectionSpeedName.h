// The names of the connection speeds that the Home page and the Connection Type dialog show.
#pragma once

#include "plat/AfxString.h"

// "14.4 Kb/s" ... "LAN" for 0 to 10, "Unknown" otherwise.
CString GetConnectionSpeedName(int index);
// The number of named connection speeds (indices 0 to kConnectionSpeedCount - 1).
inline constexpr int kConnectionSpeedCount = 11;
