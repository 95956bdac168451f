// Where the shell's parts sit on the screen: the title bar along the top, the menu bar along the bottom, the
// input panel above the menu bar while it is up, and what SHFullScreen hides.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"

#include <vector>

namespace plat::shell {

int titleBarHeight();
int menuBarHeight();
int inputPanelHeight();

// The screen less the title bar and the menu bar.
RECT workArea();
// The work area less the input panel while it is up.
RECT visibleDesktop();
RECT inputPanelRect();
bool inputPanelUp();
void setInputPanelUp(bool up);
// Shows or hides the panel's window (made on the calling thread the first time).
void showInputPanel(bool up);

// The title bar along the top of the screen, made on the calling thread the first time the shell is used.
void ensureTitleBar();
bool taskBarHidden();
// Windows whose caption shows the done button (SHInitDialog with SHIDIF_DONEBUTTON); refreshTitleBar shows it.
void setDoneButton(HWND hwnd, bool shown);
bool hasDoneButton(HWND hwnd);
void refreshTitleBar();
// Presses a soft key of the menu bar of hwnd's window: 0 left, 1 right.
void pressSoftKey(HWND hwnd, int index);
// The shown menu bar made for that window itself, which takes the soft keys while the window is active.
HWND softKeyBarOf(HWND hwnd);
// The texts of the shown keys of the soft-key bar in front of the others, asked of the bar's own thread.
std::vector<wstring> frontSoftKeys();

}  // namespace plat::shell
