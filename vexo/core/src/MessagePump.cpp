// Dispatching waiting messages inside waits (locks, stop handshakes, exit waits).
#include "MessagePump.h"

#include "plat/Gui.h"

void DispatchPendingMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}
