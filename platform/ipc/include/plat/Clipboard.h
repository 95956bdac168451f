// The clipboard, shared by every process of the device root. Opening it while another window, thread or
// process holds it fails at once. Memory given to SetClipboardData belongs to the clipboard from then on;
// memory from GetClipboardData stays the clipboard's and is valid until the clipboard is emptied or closed.
#pragma once

#include "plat/GuiTypes.h"

#include <cstddef>

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

namespace plat {
// The most the clipboard holds, every format with its bookkeeping together: data that would take it past this is
// refused, and a clipboard file of another process that is larger is not read.
inline constexpr size_t kClipboardMaxBytes = 16 * 1024 * 1024;
}  // namespace plat

BOOL OpenClipboard(HWND newOwner);
BOOL CloseClipboard();
// Takes ownership for the window that opened the clipboard.
BOOL EmptyClipboard();
// hMem is a LocalAlloc block; CF_TEXT and CF_UNICODETEXT are kept up to their terminating NUL.
// Delayed rendering (hMem = NULL) is not offered. Data past kClipboardMaxBytes fails with ERROR_NOT_ENOUGH_MEMORY,
// and the block stays the caller's.
HANDLE SetClipboardData(UINT format, HANDLE hMem);
HANDLE GetClipboardData(UINT format);
// CF_TEXT and CF_UNICODETEXT stand in for each other.
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
HWND GetClipboardOwner();
UINT RegisterClipboardFormat(LPCWSTR name);
inline auto& RegisterClipboardFormatW = RegisterClipboardFormat;
