// Stylus (mouse) input: injection at screen points, routing to the capture window or the window under the
// point, double clicks, and the pointer position.
#include "InputState.h"
#include "WindowTable.h"

#include "plat/Input.h"
#include "plat/Messages.h"
#include "plat/Rect.h"
#include "plat/SystemMetrics.h"
#include "plat/Tick.h"

#include <cstdlib>

namespace plat {

// Turns pointer actions into mouse messages in the queue of the thread that owns the target
// window. The stylus functions and mouse_event meet in injectPointer, which records the cursor and
// buttons, chooses the target, settles double clicks and then queues the message. Cursor, buttons,
// capture and last click are shared input state under windowLock(); the queue is filled under
// kernelMutex(), taken second. SetCursorPos, and mouse_event without a move or button flag, change
// the stored cursor without queueing anything.
bool asyncKeyDown(UINT vk);

namespace {

// A move maps to 0, so in injectPointer it leaves the held buttons as they are.
WPARAM buttonFor(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: return MK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return MK_RBUTTON;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return MK_MBUTTON;
        default: return 0;
    }
}

bool isDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// Under windowLock(): a second press on the same window, soon and near enough, is a double click when the
// window's class asks for them.
UINT doubleClickLocked(Window* target, UINT message, POINT screen) {
    InputState& state = inputStateLocked();
    // Moves and releases pass without touching the remembered click, so they may come between the
    // two presses of a double click.
    if (!isDown(message)) return message;
    const uint64_t now = tickCount64();
    const bool wantsDouble = target->cls && (target->cls->style & CS_DBLCLKS);
    // With a double-click width of 4 the second press may lie up to 2 pixels to either side of the
    // first, and the time limit itself still counts.
    const bool isDouble = wantsDouble && state.lastClickWindow == target->handle &&
                          state.lastClickMessage == message && now - state.lastClickMs <= GetDoubleClickTime() &&
                          std::abs(screen.x - state.lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                          std::abs(screen.y - state.lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (isDouble) {
        // Forgetting the window makes a third quick press an ordinary one that starts a new pair.
        state.lastClickWindow = nullptr;
        // One offset serves all three buttons, because their message numbers follow the same order
        // of down, up and double click.
        return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
    }
    state.lastClickWindow = target->handle;
    state.lastClickMessage = message;
    state.lastClickMs = now;
    state.lastClickPoint = screen;
    return message;
}

void injectPointer(UINT message, POINT screen) {
    std::lock_guard<std::mutex> g(windowLock());
    InputState& state = inputStateLocked();
    state.cursor = screen;
    // Updated before the message is built, so a press reports its own button as held and a release
    // no longer does.
    if (isDown(message)) state.buttons |= buttonFor(message);
    else state.buttons &= ~buttonFor(message);

    // A capture handle that no longer finds a window falls back to the window under the point.
    Window* target = state.capture ? findLocked(state.capture) : nullptr;
    if (!target) {
        Window* top = topLevelAtLocked(screen);
        // A disabled top-level window (the owner of a modal box) takes no input.
        if (!top || (top->style & WS_DISABLED)) return;
        target = descendLocked(top, screen);
    }
    if (!target->queue) return;
    message = doubleClickLocked(target, message, screen);
    // lParam carries the point relative to the target's client area, while the message's own point
    // stays in screen coordinates.
    const POINT origin = clientOriginOnScreenLocked(target);
    WPARAM keys = state.buttons;
    if (asyncKeyDown(VK_SHIFT)) keys |= MK_SHIFT;
    if (asyncKeyDown(VK_CONTROL)) keys |= MK_CONTROL;
    const MSG msg{target->handle, message, keys, MAKELPARAM(screen.x - origin.x, screen.y - origin.y), GetTickCount(),
                  screen};
    MessageQueue& queue = *target->queue;
    std::lock_guard<std::mutex> k(kernelMutex());
    if (queue.ended) return;
    // Moves not yet taken are merged into the newest one.
    if (message == WM_MOUSEMOVE && !queue.input.empty() && queue.input.back().message == WM_MOUSEMOVE &&
        queue.input.back().hwnd == msg.hwnd && queue.input.back().wParam == msg.wParam) {
        // Only the last entry is replaced, so a press between two moves keeps its place, and a
        // change of window, buttons or keys starts a new entry.
        queue.input.back() = msg;
    } else {
        queue.input.push_back(msg);
    }
    queue.arrived(message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON);
}

// Absolute positions divide the screen into 65536 steps: on a width of 480, 32768 gives 240 and
// 65535 gives 479. The 64-bit product keeps the multiplication from overflowing.
POINT absoluteToScreen(DWORD dx, DWORD dy) {
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    return POINT{static_cast<LONG>((static_cast<int64_t>(dx & 0xFFFF) * width) >> 16),
                 static_cast<LONG>((static_cast<int64_t>(dy & 0xFFFF) * height) >> 16)};
}

}  // namespace

POINT cursorPosition() {
    std::lock_guard<std::mutex> g(windowLock());
    return inputStateLocked().cursor;
}

void injectStylusDown(int x, int y) { injectPointer(WM_LBUTTONDOWN, POINT{x, y}); }
void injectStylusMove(int x, int y) { injectPointer(WM_MOUSEMOVE, POINT{x, y}); }
void injectStylusUp(int x, int y) { injectPointer(WM_LBUTTONUP, POINT{x, y}); }

}  // namespace plat

using namespace plat;

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
    POINT pt = cursorPosition();
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        pt = absoluteToScreen(dx, dy);
    } else {
        // Relative distances are signed values in an unsigned parameter: 0xFFFFFFFF moves by -1.
        pt.x += static_cast<LONG>(static_cast<int32_t>(dx));
        pt.y += static_cast<LONG>(static_cast<int32_t>(dy));
    }
    // The move goes first so that buttons act at the new place, and each press precedes its
    // release, so both flags in one call make a click.
    if (flags & MOUSEEVENTF_MOVE) injectPointer(WM_MOUSEMOVE, pt);
    if (flags & MOUSEEVENTF_LEFTDOWN) injectPointer(WM_LBUTTONDOWN, pt);
    if (flags & MOUSEEVENTF_LEFTUP) injectPointer(WM_LBUTTONUP, pt);
    if (flags & MOUSEEVENTF_RIGHTDOWN) injectPointer(WM_RBUTTONDOWN, pt);
    if (flags & MOUSEEVENTF_RIGHTUP) injectPointer(WM_RBUTTONUP, pt);
    if (flags & MOUSEEVENTF_MIDDLEDOWN) injectPointer(WM_MBUTTONDOWN, pt);
    if (flags & MOUSEEVENTF_MIDDLEUP) injectPointer(WM_MBUTTONUP, pt);
    if (!(flags & (MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN |
                   MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP))) {
        std::lock_guard<std::mutex> g(windowLock());
        inputStateLocked().cursor = pt;
    }
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = cursorPosition();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> g(windowLock());
    inputStateLocked().cursor = POINT{x, y};
    return TRUE;
}
