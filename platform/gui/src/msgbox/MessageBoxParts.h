// The parts of a message box: its text and its buttons are child windows, so that a tool outside the program
// (platctl) reads the text and the buttons as it reads any window's and presses a button as the stylus would.
#pragma once

#include "MessageBoxLook.h"

namespace plat::msgbox {

// The text's control id, as the platform gives a box's text.
constexpr int kTextId = 0xFFFF;

// The look a box keeps in its GWL_USERDATA; null for a window that is no box.
BoxLook* lookOfBox(HWND box);
// The text child and one child a button, with the buttons' ids, placed as the look lays them out.
bool createParts(HWND box, const BoxLook& look);
// Repaints the box and its parts, after the focused or the pressed button changed.
void redrawBox(HWND box);
// Lays the box and its parts out again for the screen as it is now (it turned), keeping the focused button.
void layOutAgain(HWND box, BoxLook& look);

}  // namespace plat::msgbox
