// Dispatching waiting messages inside waits (locks, stop handshakes, exit waits).
#include "MessagePump.h"

#include "plat/Gui.h"

namespace {

// Every message but keys and the stylus. WM_QUIT comes after every other waiting message, as it does for the
// thread's own loop: a range that holds only the quit is passed by until the others are empty too.
bool takeNonInput(MSG& msg) {
    constexpr UINT kRanges[][2] = {
        {0, WM_KEYFIRST - 1}, {WM_KEYLAST + 1, WM_MOUSEFIRST - 1}, {WM_MOUSELAST + 1, ~0u}};
    for (const auto& range : kRanges)
        if (PeekMessage(&msg, nullptr, range[0], range[1], PM_NOREMOVE) && msg.message != WM_QUIT)
            return PeekMessage(&msg, nullptr, range[0], range[1], PM_REMOVE) != FALSE;
    return PeekMessage(&msg, nullptr, kRanges[0][0], kRanges[0][1], PM_REMOVE) != FALSE;
}

// Dispatches what take gives; a WM_QUIT ends it and is posted again.
template <typename Take>
void dispatchWhile(Take take) {
    MSG msg;
    while (take(msg)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

}  // namespace

void DispatchPendingMessages() {
    dispatchWhile([](MSG& msg) { return PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE; });
}

void DispatchMessagesWhileWaiting() { dispatchWhile(takeNonInput); }
