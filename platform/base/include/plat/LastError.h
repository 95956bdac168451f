// The per-thread last-error value.
#pragma once

#include "plat/Types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
