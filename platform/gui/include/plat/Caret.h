// The caret: one per thread, owned by one window, shown once its hide count is back to zero. The owner draws
// it where caretRect says, so it is part of the window's own picture; every change repaints the spots involved.
#pragma once

#include "plat/GuiTypes.h"

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);

namespace plat {

// The caret's rectangle in hwnd's client coordinates when it is hwnd's and showing.
bool caretRect(HWND hwnd, RECT& out);

}  // namespace plat
