// What the combo box and its drop-down list agree on between themselves.
#pragma once

#include "plat/GuiTypes.h"

#include <memory>

namespace plat {

// The class of the list a combo box shows: a list box that leaves the focus with the combo box.
inline constexpr const char16_t* kComboListClass = u"ComboLBox";
// WM_COMMAND code from that list to its combo box: the stylus was lifted over the list.
inline constexpr int kComboListTapEnded = 0x0100;

// A combo box's list. Its items, selection and font live here from the combo box's creation; the window that
// shows them is made only when first needed, so a combo box that is never opened makes no popup window.
class ComboList {
public:
    ComboList(HWND combo, DWORD listStyle);
    ~ComboList();
    ComboList(const ComboList&) = delete;
    ComboList& operator=(const ComboList&) = delete;

    // The list's answer: its window's once it has one, the same answer from the kept items before.
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Null until made, and again once destroyed.
    HWND window() const;
    // The window, made now if there is none yet; null if it cannot be made.
    HWND makeWindow();
    void destroyWindow();

private:
    struct Items;
    std::unique_ptr<Items> items_;
};

}  // namespace plat
