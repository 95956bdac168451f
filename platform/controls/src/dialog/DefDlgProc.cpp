// The dialog class and its default procedure: the dialog procedure sees each message first, and what it leaves
// gets the dialog's own handling (background, colours, font, focus, the default button, Escape by closing).
#include "DialogState.h"

#include "plat/GdiText.h"
#include "../ControlRegistry.h"
#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/ScrollBars.h"
#include "plat/Shell.h"
#include "plat/controls/Button.h"


namespace plat::dialog {
namespace {

// Runs a dialog's messages through the dialog procedure first and gives what is left a default.
// DefDlgProc calls the procedure stored in the window and decides which value is the answer;
// unhandled messages go to defaultHandling, which works on the DialogState attached to the window.
// Colours, focus, the default button and closing are handled there, and the rest goes to
// DefWindowProc. Before the state is attached, defaultHandling passes everything to DefWindowProc.
bool asksForColours(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }

// The messages whose answer is the dialog procedure's return value itself rather than DWL_MSGRESULT.
bool answersDirectly(UINT message) {
    if (asksForColours(message)) return true;
    switch (message) {
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_INITDIALOG: return true;
        default: return false;
    }
}

LRESULT controlColours(UINT message, HDC dc) {
    // Edit and list boxes get the window colour, the other controls and the dialog itself the
    // button face colour.
    const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    const int background = field ? COLOR_WINDOW : COLOR_BTNFACE;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // The text background matches the returned brush, so characters do not stand in boxes of
    // another colour. The brush belongs to the system and must not be deleted.
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

LRESULT eraseBackground(HWND dialog, HDC dc) {
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessage(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
    if (!brush) return DefWindowProc(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, brush);
    return 1;
}

void saveFocus(HWND dialog, DialogState& state) {
    HWND focus = GetFocus();
    // Focus outside the dialog is not recorded, and the earlier saved control stays.
    if (focus && IsChild(dialog, focus)) state.focusToRestore = focus;
}

// False when the dialog has no control to take the focus.
bool restoreFocus(HWND dialog, DialogState& state) {
    HWND target = state.focusToRestore;
    // The saved control may have been destroyed or moved to another parent since, in which case
    // the first tab stop takes the focus.
    if (!target || !IsWindow(target) || !IsChild(dialog, target)) target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (target) moveDialogFocus(dialog, target);
    return target != nullptr;
}

void cancelByClose(HWND dialog) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    // A disabled Cancel button also blocks closing. A dialog without one still gets the command,
    // with a null handle in lParam.
    if (cancel && !IsWindowEnabled(cancel)) return;
    // Posted, so WM_CLOSE has returned before the dialog procedure acts on it; the dialog is not
    // destroyed here.
    PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

LRESULT defaultHandling(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto state = dialogState(dialog);
    if (!state) return DefWindowProc(dialog, message, wParam, lParam);
    if (asksForColours(message)) return controlColours(message, reinterpret_cast<HDC>(wParam));
    switch (message) {
        case WM_ERASEBKGND: return eraseBackground(dialog, reinterpret_cast<HDC>(wParam));
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) InvalidateRect(dialog, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case WM_CLOSE: cancelByClose(dialog); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) saveFocus(dialog, *state);
            else if (!restoreFocus(dialog, *state)) return DefWindowProc(dialog, message, wParam, lParam);
            return 0;
        // The dialog passes focus it receives on to one of its controls.
        case WM_SETFOCUS: restoreFocus(dialog, *state); return 0;
        case WM_NEXTDLGCTL: nextDialogControl(dialog, wParam, lParam); return 0;
        case DM_GETDEFID:
            return state->defaultId ? MAKELRESULT(state->defaultId, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            state->defaultId = int(wParam);
            // Redone at once, because the button drawn as default depends on both the id and the
            // focus.
            refreshDefaultButton(dialog, GetFocus());
            return TRUE;
        case WM_SETTINGCHANGE:
            if (wParam == SPI_SETSIPINFO) followInputPanel(dialog);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            // The size messages first, so the dialog has laid itself out before its bar is fitted.
            const LRESULT result = DefWindowProc(dialog, message, wParam, lParam);
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            // A plain move or change of order keeps the size, so the scroll bar needs no new
            // fitting.
            if (pos && !(pos->flags & SWP_NOSIZE)) fitDialogScroll(dialog);
            return result;
        }
        case WM_VSCROLL:
            if (lParam) return DefWindowProc(dialog, message, wParam, lParam);  // a scroll bar control's
            scrollDialog(dialog, wParam);
            return 0;
        default: return DefWindowProc(dialog, message, wParam, lParam);
    }
}

}  // namespace
}  // namespace plat::dialog

// The class dialogs get when their template names none.
void plat::registerDialogClass() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DefDlgProc;
    // Room for the DWL_ values, which DefDlgProc reads and writes; a class using this procedure
    // needs it.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = WC_DIALOG;
    RegisterClass(&wc);
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created, because createDialog stores the procedure
    // afterwards; a dialog procedure therefore does not see WM_CREATE.
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLong(dialog, DWL_DLGPROC))) {
        // Cleared first, so a handled message whose procedure sets no result answers 0 and not the
        // result of an earlier message.
        SetWindowLong(dialog, DWL_MSGRESULT, 0);
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        // WM_INITDIALOG returns even a FALSE answer, which createDialog reads as "leave the focus
        // alone". For the other direct messages, zero means unhandled and the default follows.
        if (plat::dialog::answersDirectly(message) && (handled || message == WM_INITDIALOG)) return handled;
        // The procedure may have destroyed the dialog, and its stored result can then no longer be
        // read.
        if (handled) return IsWindow(dialog) ? GetWindowLong(dialog, DWL_MSGRESULT) : 0;
        if (!IsWindow(dialog)) return 0;
    }
    return plat::dialog::defaultHandling(dialog, message, wParam, lParam);
}
