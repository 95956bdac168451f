// Dialog boxes: the dialog class and its default procedure, dialogs built from templates in dialog units,
// modal dialogs on any thread, keyboard navigation among a dialog's controls and the dialog item calls.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/ResourceTemplates.h"
#include "plat/Window.h"
#include "plat/controls/DialogCodes.h"

// The dialog class.
#define WC_DIALOG (u"#32770")

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// DM_GETDEFID's high word when a default button exists.
#define DC_HASDEFID 0x534B

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// A template in memory: the compiled bytes of a dialog resource.
typedef const void* LPCDLGTEMPLATE;

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam);
inline HWND CreateDialog(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc) {
    return CreateDialogParam(instance, templateName, parent, dialogProc, 0);
}
inline HWND CreateDialogIndirect(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent,
                                 DLGPROC dialogProc) {
    return CreateDialogIndirectParam(instance, dialogTemplate, parent, dialogProc, 0);
}
// Runs the dialog's modal loop on the calling thread; returns EndDialog's result, or -1 when the dialog could not
// be made.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam);
inline INT_PTR DialogBox(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc) {
    return DialogBoxParam(instance, templateName, parent, dialogProc, 0);
}
inline INT_PTR DialogBoxIndirect(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent,
                                 DLGPROC dialogProc) {
    return DialogBoxIndirectParam(instance, dialogTemplate, parent, dialogProc, 0);
}
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units.
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// Navigation.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Items.
BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

inline auto& CreateDialogParamW = CreateDialogParam;
inline auto& CreateDialogIndirectParamW = CreateDialogIndirectParam;
inline auto& DialogBoxParamW = DialogBoxParam;
inline auto& DialogBoxIndirectParamW = DialogBoxIndirectParam;
inline auto& DefDlgProcW = DefDlgProc;
inline auto& IsDialogMessageW = IsDialogMessage;
inline auto& SetDlgItemTextW = SetDlgItemText;
inline auto& GetDlgItemTextW = GetDlgItemText;
inline auto& SendDlgItemMessageW = SendDlgItemMessage;

namespace plat {

// Dialog units of a font: the average width of the Latin letters and the character height, in pixels.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};
// The base units of the font selected from the template (its point size at the screen's density).
DialogBaseUnits dialogBaseUnitsOf(HFONT font);
RECT dialogUnitsToPixels(const RECT& units, DialogBaseUnits base);

}  // namespace plat
