// Windows of other processes of the same device root: lookup by class and title, and the time limits of
// messages sent to them. SendMessage, PostMessage, IsWindow, ShowWindow, SetForegroundWindow,
// GetWindowThreadProcessId and HWND_BROADCAST reach other processes through the same handles once this
// library is linked.
//
// A message sent to another process waits as long as the receiving thread keeps pumping its messages (it
// may be inside a modal dialog); when that thread stops answering for the silence limit, the sender gets 0 and
// ERROR_TIMEOUT; when the process dies, 0 and ERROR_INVALID_WINDOW_HANDLE. SendMessageTimeout also ends at its own time-out. The lParam of
// WM_COPYDATA, WM_SETTEXT, WM_GETTEXT and WM_SETTINGCHANGE is copied across; other messages carry their
// parameters as numbers, and system messages that carry pointers are refused with ERROR_NOT_SUPPORTED. A post
// carries numbers only: a text posted with WM_SETTINGCHANGE is refused with ERROR_MESSAGE_SYNC_ONLY.
#pragma once

#include "plat/GuiTypes.h"

// Either argument may be NULL; names compare without regard to case. Windows of this process come first.
HWND FindWindow(LPCWSTR className, LPCWSTR windowName);
inline auto& FindWindowW = FindWindow;

namespace plat {

struct RemoteTimeouts {
    DWORD heartbeatMs = 1000;      // how often a receiver says it is still working on a message
    DWORD hungAfterMs = 5000;      // a receiving thread that looked at its queue longer ago than this is hung
    DWORD silenceLimitMs = 15000;  // a sender gives up after this long without word from the receiver
    DWORD quickCallMs = 5000;      // the limit of calls that need no window procedure (posts, look-ups)
    DWORD silentConnectionMs = 1000;  // a receiver closes a connection that has sent nothing for this long
};
void setRemoteTimeouts(const RemoteTimeouts& timeouts);
RemoteTimeouts remoteTimeouts();

}  // namespace plat
