// What the dialog manager keeps for each dialog window: its font and dialog units, the default button, the
// control to give the focus back to, and how a modal dialog was ended.
#pragma once

#include "plat/Dialogs.h"
#include "plat/MessageBox.h"
#include "plat/WindowSystem.h"

#include <atomic>
#include <memory>

namespace plat::dialog {

struct DialogState : WindowAttachment {
    ~DialogState() override;

    HFONT font = nullptr;           // the current one (WM_SETFONT); dialog's thread only
    HFONT ownedFont = nullptr;      // made from the template, deleted with the dialog
    DialogBaseUnits units;          // set at creation
    int defaultId = IDOK;           // dialog's thread only
    HWND focusToRestore = nullptr;  // dialog's thread only
    int scrolled = 0;               // how far the controls are moved up by the dialog's bar; dialog's thread only
    bool fittingScroll = false;     // the bar is being fitted (its own size change comes back); dialog's thread only
    bool modal = false;
    // EndDialog may come from any thread.
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
};

std::shared_ptr<DialogState> dialogState(HWND dialog);
void attachDialogState(HWND dialog, std::shared_ptr<DialogState> state);

// Focus moves inside a dialog, keeping the default button's look with the focus among push buttons.
void moveDialogFocus(HWND dialog, HWND target);
void refreshDefaultButton(HWND dialog, HWND focus);
// The handling of WM_NEXTDLGCTL.
void nextDialogControl(HWND dialog, WPARAM wParam, LPARAM lParam);
UINT dialogCode(HWND control, const MSG* msg = nullptr);
// A dialog the shell sized to the visible desktop keeps to it as the input panel goes up and down.
void followInputPanel(HWND dialog);
// A dialog whose controls reach below its client area scrolls them with a vertical bar: fitted after each size
// change, moved by WM_VSCROLL, and moved to show a control that takes the focus.
void fitDialogScroll(HWND dialog);
void scrollDialog(HWND dialog, WPARAM request);
void showDialogControl(HWND dialog, HWND control);

}  // namespace plat::dialog

namespace plat::dialog {

HWND createDialog(HINSTANCE instance, const res::DialogTemplate& dialogTemplate, HWND parent, DLGPROC proc,
                  LPARAM init, bool modal);
std::optional<res::DialogTemplate> loadDialogTemplate(HINSTANCE instance, LPCWSTR name);
std::optional<res::DialogTemplate> readMemoryTemplate(LPCDLGTEMPLATE bytes);

}  // namespace plat::dialog
