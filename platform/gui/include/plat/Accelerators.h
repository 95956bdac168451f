// Accelerator tables: keys that a program's message loop turns into commands before the focus window sees them.
#pragma once

#include "plat/GuiTypes.h"

PLAT_DECLARE_HANDLE(HACCEL);

// The ACCELERATORS resource of a module (null: the program); NULL with the last error when it has none or it is
// damaged (ERROR_INVALID_DATA).
HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR name);
inline HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) { return LoadAccelerators(instance, name); }
BOOL DestroyAcceleratorTable(HACCEL table);
// A key message that matches an entry (key and exactly its Shift, Ctrl and Alt) is sent to hwnd as WM_COMMAND with
// the entry's command and 1 in the high word; non-zero then, and the caller does not dispatch the message.
int TranslateAccelerator(HWND hwnd, HACCEL table, LPMSG msg);
inline int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) { return TranslateAccelerator(hwnd, table, msg); }
