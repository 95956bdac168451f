// The English texts of the Win32 error numbers, as FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM) gives them.
#pragma once

#include "plat/Types.h"

namespace plat {

// The text without its closing line break, or null when the number has none. HRESULTs made from a Win32 error
// number (0x8007xxxx) give that number's text.
const char16_t* systemMessageText(DWORD messageId);

}  // namespace plat
