// Helpers for the dialog manager's tests: a control class that speaks the dialog protocol by its style (push
// button, default button, automatic radio button, text field, a control that wants every key, a label), a dialog
// procedure scripted per test, and a pump that passes messages through IsDialogMessage.
#pragma once

#include "GuiTestSupport.h"
#include "data/dialog_ids.h"
#include "plat/Controls.h"
#include "plat/Dialogs.h"
#include "plat/Resources.h"
#include "plat/controls/Button.h"
#include "plat/controls/Edit.h"

namespace dialogtest {

// Every message any test control saw.
inline guitest::Script& controlLog() {
    static guitest::Script log;
    return log;
}

inline UINT dialogCodeOfStyle(DWORD style) {
    if (style & TEST_STATIC) return DLGC_STATIC;
    if (style & TEST_FIELD) return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    if (style & TEST_WANTALL) return DLGC_WANTALLKEYS;
    switch (style & 0xF) {
        case TEST_DEFPUSH: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case TEST_AUTORADIO: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        default: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    }
}

inline LRESULT testControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    controlLog().record(hwnd, message, wParam, lParam);
    const DWORD style = DWORD(GetWindowLong(hwnd, GWL_STYLE));
    switch (message) {
        case WM_GETDLGCODE: return dialogCodeOfStyle(style);
        case BM_SETSTYLE: SetWindowLong(hwnd, GWL_STYLE, (style & ~0xFFFFu) | LOWORD(wParam)); return 0;
        case BM_GETCHECK: return GetWindowLong(hwnd, GWL_USERDATA);
        case BM_SETCHECK: SetWindowLong(hwnd, GWL_USERDATA, LONG_PTR(wParam)); return 0;
        case BM_CLICK:
            SetWindowLong(hwnd, GWL_USERDATA, 1);
            SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), 0), reinterpret_cast<LPARAM>(hwnd));
            return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The layer's controls and the test's own class.
inline void registerTestControls() {
    plat::ensureStandardControls();
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = testControlProc;
        wc.lpszClassName = u"DialogTestControl";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

// The dialog procedure: the Script given as the init parameter records and answers (FALSE when it does not).
inline INT_PTR scriptedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLong(dialog, DWL_USER, lParam);
    auto* script = reinterpret_cast<guitest::Script*>(GetWindowLong(dialog, DWL_USER));
    if (!script) return FALSE;
    script->record(dialog, message, wParam, lParam);
    if (script->onMessage)
        if (auto answer = script->onMessage(dialog, message, wParam, lParam)) return INT_PTR(*answer);
    return FALSE;
}

inline HWND openDialog(int id, guitest::Script& script, HWND parent = nullptr) {
    registerTestControls();
    return CreateDialogParam(nullptr, MAKEINTRESOURCE(id), parent, scriptedDialogProc,
                             reinterpret_cast<LPARAM>(&script));
}

// Pumps this thread's messages through the dialog's navigation until nothing is left.
inline void pumpDialog(HWND dialog) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
}

inline void pressKey(HWND dialog, UINT vk, bool shift = false) {
    if (shift) plat::injectKeyDown(VK_SHIFT);
    plat::injectKeyDown(vk);
    plat::injectKeyUp(vk);
    if (shift) plat::injectKeyUp(VK_SHIFT);
    pumpDialog(dialog);
}

// The ids of the WM_COMMANDs the dialog procedure saw.
inline std::vector<int> commandIds(const guitest::Script& script) {
    std::vector<int> ids;
    for (const auto& seen : script.of(WM_COMMAND)) ids.push_back(LOWORD(seen.wParam));
    return ids;
}

}  // namespace dialogtest
