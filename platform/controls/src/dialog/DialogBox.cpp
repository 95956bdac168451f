// Modal dialogs: DialogBox runs the dialog's loop on the calling thread with the owner disabled, and returns
// what EndDialog was given; EndDialog may come from the dialog procedure (WM_INITDIALOG included) or any thread.
#include "DialogState.h"

#include "plat/ModalLoop.h"
#include "plat/Threads.h"

namespace plat::dialog {
namespace {

INT_PTR runDialog(HWND dialog) {
    auto state = dialogState(dialog);
    INT_PTR result = -1;
    if (state->ended) {
        result = state->result;
    } else {
        ModalLoopOptions options;
        // An EndDialog that came before the loop started is handed on by the first message after it.
        options.preTranslate = [dialog, state](MSG& msg) {
            if (state->ended && isModalLoopRunning(dialog)) endModalLoop(dialog, state->result);
            return IsDialogMessage(dialog, &msg) != FALSE;
        };
        result = runModalLoop(dialog, options);
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

}  // namespace
}  // namespace plat::dialog

using namespace plat::dialog;

INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam) {
    auto t = loadDialogTemplate(instance, templateName);
    HWND dialog = t ? createDialog(instance, *t, parent, dialogProc, initParam, true) : nullptr;
    return dialog ? runDialog(dialog) : -1;
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam) {
    auto t = readMemoryTemplate(dialogTemplate);
    HWND dialog = t ? createDialog(instance, *t, parent, dialogProc, initParam, true) : nullptr;
    return dialog ? runDialog(dialog) : -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto state = dialogState(dialog);
    if (!state) return FALSE;
    state->result = result;
    // Hiding moves the focus, and a control's notification may bring its procedure back here.
    if (state->ended.exchange(true)) return TRUE;
    if (!state->modal || !plat::endModalLoop(dialog, result)) PostMessage(dialog, WM_NULL, 0, 0);
    if (GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId()) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}
