// Keyboard focus, activation, the foreground window and mouse capture.
#include "InputState.h"
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"

#include <algorithm>

namespace plat {
namespace {

// The thread's window in one of its input slots, if it is still alive.
HWND liveLocked(HWND& slot) {
    // The slot comes by reference, so a dead handle is wiped as soon as it is read. The caller
    // holds windowLock().
    if (slot && !findLocked(slot)) slot = nullptr;
    return slot;
}

// Takes windowLock() itself, so it must not be called with that lock held. A dead handle gives
// null.
HWND topLevelHandle(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    Window* top = w ? topLevelOfLocked(w) : nullptr;
    return top ? top->handle : nullptr;
}

// Another thread lost the foreground: its active window is deactivated on that thread.
void deactivateOtherThread(HWND oldForeground) {
    auto old = findWindow(oldForeground);
    // A window of the calling thread is left alone here, since activate() deactivates that one
    // directly. For another thread the work is posted, because the active window is kept in each
    // thread's own queue.
    if (!old || !old->queue || old->threadId == GetCurrentThreadId()) return;
    postTask(old->queue, [] { SetActiveWindow(nullptr); });
}

// The window hears of its deactivation while its focus is still where the user left it, so that a dialog can
// remember that control; only then does the focus leave it.
void deactivate(HWND old, HWND next) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
    // Read after the two messages, because their handlers may have moved the focus.
    const HWND focus = GetFocus();
    if (focus && (focus == old || IsChild(old, focus))) SetFocus(nullptr);
}

// Makes hwnd the calling thread's active window and the foreground window, or with null
// deactivates the current one; returns the window that was active before. Messages are sent
// without the lock, since their handlers call back into functions that take it, so the state is
// checked again after them.
HWND activate(HWND hwnd, WORD how) {
    MessageQueue& queue = currentQueue();
    HWND old, oldForeground;
    {
        std::lock_guard<std::mutex> g(windowLock());
        old = liveLocked(queue.active);
        oldForeground = liveLocked(inputStateLocked().foreground);
    }
    if (!hwnd) {
        if (old) {
            deactivate(old, nullptr);
            std::lock_guard<std::mutex> g(windowLock());
            // A handler of the deactivation may have activated another window; only slots that
            // still name the old one are cleared.
            if (queue.active == old) queue.active = nullptr;
            if (inputStateLocked().foreground == old) inputStateLocked().foreground = nullptr;
        }
        return old;
    }
    if (hwnd != old && old) deactivate(old, hwnd);
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        // The old window's handlers may have destroyed hwnd; then nothing is activated.
        if (!w) return old;
        // Set before WM_ACTIVATE is sent: the default handling calls SetFocus, which would
        // otherwise find the window inactive and activate it again.
        queue.active = hwnd;
        inputStateLocked().foreground = hwnd;
        bringToFrontLocked(w);
    }
    if (oldForeground && oldForeground != hwnd && oldForeground != old) deactivateOtherThread(oldForeground);
    // A window that was active already is only raised and made the foreground; it gets no second
    // round of messages.
    if (hwnd != old) {
        SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
        notifyObservers(WindowEvent::Activated, hwnd);
    }
    return old;
}

bool isButtonDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

}  // namespace

InputState& inputStateLocked() {
    static InputState* state = new InputState;
    return *state;
}

// The caller holds windowLock(). Clears the input slots that name the window, without sending
// messages; the queue may be null.
void forgetWindowInInputStateLocked(Window* window) {
    const HWND hwnd = window->handle;
    InputState& state = inputStateLocked();
    if (state.foreground == hwnd) state.foreground = nullptr;
    if (state.capture == hwnd) state.capture = nullptr;
    if (state.lastClickWindow == hwnd) state.lastClickWindow = nullptr;
    if (window->queue) {
        if (window->queue->focus == hwnd) window->queue->focus = nullptr;
        if (window->queue->active == hwnd) window->queue->active = nullptr;
    }
}

void activateAfterLoss(HWND lost) {
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(lost);
        // The shell's bars and panels never take the activation: the title bar would then name nothing.
        auto usable = [&](Window* c) {
            return c && c != w && c->stage == WindowStage::Alive && c->threadId == GetCurrentThreadId() &&
                   (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && !(c->exStyle & WS_EX_NOACTIVATE);
        };
        // The owner first, else the next window below the lost one: a window floating above it (a tip, on top of
        // everything) was never the one the user worked in.
        if (w && usable(w->owner)) {
            next = w->owner->handle;
        } else {
            const auto& tops = topLevelsLocked();
            // The search starts just below the lost window and does not turn back to those above:
            // with the order tip, lost, A, B it tries A, then B. If the lost window is not in the
            // list, it starts at the front. Windows owned by the lost one are passed over.
            auto below = std::find(tops.begin(), tops.end(), w);
            for (auto it = below == tops.end() ? tops.begin() : below + 1; it != tops.end(); ++it)
                if (usable(*it) && !(w && (*it)->owner == w)) {
                    next = (*it)->handle;
                    break;
                }
        }
    }
    // With no candidate, next is null and activate() only deactivates the current window.
    activate(next, WA_ACTIVE);
}

// Runs while the window still exists, so that it can receive the messages about its losses. Focus
// or capture held by a child is given up too. Activation comes last and passes to another window.
void loseInputBeforeDestroy(const std::shared_ptr<Window>& window) {
    const HWND hwnd = window->handle;
    const HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    const HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
    if (GetActiveWindow() == hwnd) activateAfterLoss(hwnd);
}

// A press on a window of an inactive top-level window activates it first, unless the window says otherwise.
bool mouseActivationAllows(const MSG& msg) {
    if (!isButtonDown(msg.message) || !msg.hwnd) return true;
    const HWND top = topLevelHandle(msg.hwnd);
    // Activation is needed unless the top-level window is both active in this thread and the
    // foreground: another thread may have taken the foreground meanwhile.
    if (!top || (top == GetActiveWindow() && top == GetForegroundWindow())) return true;
    if (GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return true;
    const LRESULT answer = SendMessage(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                       MAKELPARAM(1, msg.message));
    // The window may have been destroyed while it answered, hence IsWindow.
    if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && IsWindow(top)) activate(top, WA_CLICKACTIVE);
    // Activation and delivery are separate: MA_NOACTIVATE lets the press through without
    // activating, MA_ACTIVATEANDEAT activates but holds the press back.
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

}  // namespace plat

using namespace plat;

HWND GetFocus() {
    if (!currentThreadHasQueue()) return nullptr;
    std::lock_guard<std::mutex> g(windowLock());
    return liveLocked(currentQueue().focus);
}

HWND SetFocus(HWND hwnd) {
    MessageQueue& queue = currentQueue();
    HWND previous;
    {
        std::lock_guard<std::mutex> g(windowLock());
        previous = liveLocked(queue.focus);
    }
    if (!hwnd) {
        if (previous) {
            // Sent while the slot still names the window, so GetFocus in the handler returns it.
            // Afterwards the slot is cleared only if the handler has not moved the focus.
            SendMessage(previous, WM_KILLFOCUS, 0, 0);
            std::lock_guard<std::mutex> g(windowLock());
            if (queue.focus == previous) queue.focus = nullptr;
        }
        return previous;
    }
    HWND top;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd, kNotTheDesktop);
        if (!w) return nullptr;
        // Focus is kept per thread, so a window of another thread is refused.
        if (w->threadId != queue.threadId) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        Window* topWindow = topLevelOfLocked(w);
        // A disabled top-level window refuses the focus for all its children too.
        if (topWindow->style & WS_DISABLED) return nullptr;
        top = topWindow->handle;
    }
    if (hwnd == previous) return previous;
    if (GetActiveWindow() != top) activate(top, WA_ACTIVE);
    HWND current;
    {
        std::lock_guard<std::mutex> g(windowLock());
        // Activation may have moved the focus, so it is read again. For a button in an inactive
        // dialog, the default WM_ACTIVATE first focuses the dialog; the dialog is then current,
        // loses the focus, and the button gets it.
        current = liveLocked(queue.focus);
    }
    if (current == hwnd) return previous;
    if (current) SendMessage(current, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        std::lock_guard<std::mutex> g(windowLock());
        // The WM_KILLFOCUS handler may have destroyed the new window.
        if (!findLocked(hwnd)) return previous;
        queue.focus = hwnd;
    }
    SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(current), 0);
    return previous;
}

HWND GetActiveWindow() {
    if (!currentThreadHasQueue()) return nullptr;
    std::lock_guard<std::mutex> g(windowLock());
    return liveLocked(currentQueue().active);
}

HWND SetActiveWindow(HWND hwnd) {
    if (hwnd) {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd, kNotTheDesktop);
        if (!w) return nullptr;
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // A child stands for its top-level window, the only kind that is made active.
        hwnd = topLevelOfLocked(w)->handle;
    }
    return activate(hwnd, WA_ACTIVE);
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        if (!remote) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return remote->setForegroundWindow(hwnd) ? TRUE : FALSE;
    }
    auto window = findWindow(hwnd);
    if (!window || window->isDesktop) return FALSE;
    const HWND top = topLevelHandle(hwnd);
    auto topWindow = findWindow(top);
    if (!topWindow) return FALSE;
    if (topWindow->threadId == GetCurrentThreadId()) {
        activate(top, WA_ACTIVE);
        return TRUE;
    }
    {
        std::lock_guard<std::mutex> g(windowLock());
        inputStateLocked().foreground = top;
    }
    // The window's own thread activates it when it next looks at its queue.
    return postTask(topWindow->queue, [top] {
        // The task runs later, when the window may be gone.
        if (IsWindow(top)) activate(top, WA_ACTIVE);
    }) ? TRUE : FALSE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> g(windowLock());
    return liveLocked(inputStateLocked().foreground);
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        // Null does not release the capture: it fails with ERROR_INVALID_WINDOW_HANDLE and leaves
        // the slot as it was.
        if (!w || w->isDesktop || w->threadId != GetCurrentThreadId()) {
            SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = liveLocked(inputStateLocked().capture);
        inputStateLocked().capture = hwnd;
    }
    // The old holder may belong to another thread, so the message is sent without waiting for that
    // thread.
    if (old && old != hwnd) SendNotifyMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old && GetWindowThreadProcessId(old, nullptr) == GetCurrentThreadId() ? old : nullptr;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> g(windowLock());
        old = liveLocked(inputStateLocked().capture);
        Window* w = findLocked(old);
        // A capture held by another thread stays, and the call still returns TRUE.
        if (!w || w->threadId != GetCurrentThreadId()) return TRUE;
        // Cleared before the message, so the handler already finds no capture.
        inputStateLocked().capture = nullptr;
    }
    SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// One capture slot serves all threads; a thread that does not own the capturing window gets null.
HWND GetCapture() {
    std::lock_guard<std::mutex> g(windowLock());
    HWND capture = liveLocked(inputStateLocked().capture);
    Window* w = findLocked(capture);
    return w && w->threadId == GetCurrentThreadId() ? capture : nullptr;
}
