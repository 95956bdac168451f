// Where the shell's parts sit on the screen: the title bar along the top, the menu bar along the bottom, the
// input panel above the menu bar while it is up, and what SHFullScreen hides.
//
// Threads: the title bar and the input panel are one window each per process, made on whichever thread first
// needs them, and any thread's dialog changes them (the manager's questions are full-screen dialogs on worker
// threads). A thread never waits for a shell window's thread, which may itself be waiting for it: a change from
// another thread is posted to the window (kApplyShellState) and applied, from the shell's state as it is then,
// when the window's thread next reads its messages. Nothing in the shell sends across threads without a limit.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Messages.h"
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
// Shows or hides the panel's window as the state says (made on the calling thread the first time it goes up).
void showInputPanel(bool up);

// Posted to the title bar or the input panel: show or hide as the shell's state says now.
constexpr UINT kApplyShellState = WM_APP;
// Has the shell window show or hide as the state says: at once on its own thread, else posted (see above).
void applyShellState(HWND hwnd);

// The title bar along the top of the screen, made on the calling thread the first time the shell is used.
void ensureTitleBar();
bool taskBarHidden();
// Windows whose caption shows the done button (SHInitDialog with SHIDIF_DONEBUTTON); refreshTitleBar shows it.
void setDoneButton(HWND hwnd, bool shown);
bool hasDoneButton(HWND hwnd);
void refreshTitleBar();
// A soft-key bar of plain keys, each sending its command to the parent, for a window that has no menu bar
// resource (a message box); it goes with the parent.
struct SoftKey {
    int command = 0;
    wstring text;  // empty: the key shows nothing
};
HWND createSoftKeys(HWND parent, const std::vector<SoftKey>& keys);
// Presses a soft key of the menu bar of hwnd's window: 0 left, 1 right.
void pressSoftKey(HWND hwnd, int index);
// The shown menu bar made for that window itself, which takes the soft keys while the window is active.
HWND softKeyBarOf(HWND hwnd);
// The texts of the shown keys of the soft-key bar in front of the others, asked of the bar's own thread.
std::vector<wstring> frontSoftKeys();

}  // namespace plat::shell
