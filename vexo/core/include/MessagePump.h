// Dispatching the calling thread's waiting window messages from inside a wait.
#pragma once

// Removes, translates and dispatches every message waiting for the calling thread, keys and taps included. A
// WM_QUIT ends the pumping and is posted again, so that the thread's own message loop still sees it.
void DispatchPendingMessages();

// The same for a wait (a lock, a stop handshake, the exit's wait for the downloads), but keys and taps stay for the
// loop that owns them: a Return typed as a dialog opens belongs to the dialog, not to the window that had the focus
// while the dialog's creation waited.
void DispatchMessagesWhileWaiting();
