// The inside of HMENU objects: their items, kept in the layer's handle table, and the copy of a popup that an
// open menu window shows.
#pragma once

#include "plat/Menu.h"
#include "plat/Text.h"

#include <optional>
#include <vector>

namespace plat::menu {

struct Item {
    UINT flags = 0;  // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP, MFT_RADIOCHECK
    UINT id = 0;
    HMENU popup = nullptr;
    wstring text;

    bool separator() const { return flags & MF_SEPARATOR; }
    bool enabled() const { return !(flags & (MF_GRAYED | MF_DISABLED)) && !separator(); }
};

// The items of a menu as they are now; nothing when the handle is no menu (ERROR_INVALID_MENU_HANDLE).
std::optional<std::vector<Item>> snapshot(HMENU menu);

}  // namespace plat::menu
