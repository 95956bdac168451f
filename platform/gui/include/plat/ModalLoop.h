// The modal loop under dialog boxes and message boxes. It runs on any thread: the owner is disabled, the
// thread's messages are pumped until the loop is ended (or the window destroyed), and the owner comes back.
#pragma once

#include "plat/GuiTypes.h"

#include <functional>

namespace plat {

struct ModalLoopOptions {
    // Sees each message before it is dispatched; true means it was handled (dialog navigation, accelerators).
    std::function<bool(MSG&)> preTranslate;
    // preTranslate sees each message before the thread's filter: an open menu's keys are its own, never the
    // framework windows' (a dialog would take Up, Down, Return and Escape for itself).
    bool preTranslateFirst = false;
    // Asked after each message: true ends the loop as a destroyed window does (a menu whose owner went away).
    std::function<bool()> abandoned;
    bool disableOwner = true;
    bool showWindow = true;
};

// The result given to endModalLoop; -1 when the window was destroyed first or WM_QUIT arrived (the quit
// is posted again for the outer loop).
INT_PTR runModalLoop(HWND hwnd, const ModalLoopOptions& options = {});
// Ends the loop running for hwnd; callable from any thread. FALSE when no loop runs for it.
BOOL endModalLoop(HWND hwnd, INT_PTR result);
bool isModalLoopRunning(HWND hwnd);

// A filter that every modal loop of the calling thread offers each message to before its own pre-translation
// (the framework's windows see their keys inside dialog boxes this way); true means handled. Null removes it.
using ThreadMessageFilter = bool (*)(MSG& msg);
void setThreadMessageFilter(ThreadMessageFilter filter);

}  // namespace plat
