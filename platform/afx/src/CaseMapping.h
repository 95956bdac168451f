// Letter case of UTF-16 code units, fixed to the en-US rules the layer promises whatever the host locale.
#pragma once

#include "plat/Types.h"

namespace plat::afx {

// Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic letters; every other unit maps to itself.
TCHAR toUpperChar(TCHAR ch);
TCHAR toLowerChar(TCHAR ch);

}  // namespace plat::afx
