// Internal: the device-wide input state: foreground window, capture, pointer position and buttons.
#pragma once

#include "plat/GuiTypes.h"

#include <cstdint>

namespace plat {

struct InputState {
    HWND foreground = nullptr;
    HWND capture = nullptr;
    POINT cursor{0, 0};
    WPARAM buttons = 0;  // MK_LBUTTON / MK_RBUTTON / MK_MBUTTON held now
    // The last button press, for double clicks.
    HWND lastClickWindow = nullptr;
    UINT lastClickMessage = 0;
    uint64_t lastClickMs = 0;
    POINT lastClickPoint{0, 0};
};

// Under windowLock().
InputState& inputStateLocked();

}  // namespace plat
