// The whole text of a dialog's control.
#pragma once

#include "plat/AfxString.h"
#include "plat/Window.h"

inline CString DlgItemText(HWND dialog, int id) {
    const int length = ::GetWindowTextLength(::GetDlgItem(dialog, id));
    CString text;
    ::GetDlgItemText(dialog, id, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
    return text;
}
