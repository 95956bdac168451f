// What the combo box and its drop-down list agree on between themselves.
#pragma once

#include "plat/GuiTypes.h"

namespace plat {

// The class of the list a combo box shows: a list box that leaves the focus with the combo box; the combo box
// goes in as the creation parameter.
inline constexpr const char16_t* kComboListClass = u"ComboLBox";
// WM_COMMAND code from that list to its combo box: the stylus was lifted over the list.
inline constexpr int kComboListTapEnded = 0x0100;

}  // namespace plat
