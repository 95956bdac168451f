// Internal: how the device is turned, kept in the device root's run-time folder so that a program started after a
// turn starts turned, as on the device.
#pragma once

#include "plat/gfx/Screen.h"

#include <optional>

namespace plat::gfx {

// The orientation the device was last turned to, when it was turned from this start screen (PLAT_SCREEN as read);
// nothing when it never was, or when the record was made for another screen.
std::optional<Orientation> recordedTurn(const ScreenMode& start);

}  // namespace plat::gfx
