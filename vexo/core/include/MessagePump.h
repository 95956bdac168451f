// Dispatching the calling thread's waiting window messages from inside a wait.
#pragma once

// Removes, translates and dispatches every message waiting for the calling thread. A WM_QUIT ends the pumping
// and is posted again, so that the thread's own message loop still sees it.
void DispatchPendingMessages();
