// Another process's side of this process's window server, for the targets that send it requests: one request
// and its answer on a thread of their own, while the calling thread runs what reaches its windows.
#pragma once

#include "FuzzDeviceRoot.h"

#include "../platform/ipc/src/Wire.h"

#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Sync.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace fuzz {

inline constexpr uint64_t kPeerAnswerMs = 3000;

// The window of this process that the requests aim at, made again if a request destroyed it; the device root
// is made on the first call.
inline HWND ownWindow(const char* rootName, WNDPROC procedure) {
    static const bool ready = [&] {
        makeDeviceRoot(rootName);
        WNDCLASS wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = u"FuzzTarget";
        return RegisterClass(&wc) != 0;
    }();
    static HWND window = nullptr;
    if (!ready) std::abort();
    if (!IsWindow(window))
        window = CreateWindowEx(0, u"FuzzTarget", u"Target", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    if (!window) std::abort();
    return window;
}

inline void exchangeWithOwnServer(plat::ipc::Op op, const std::string& payload) {
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread peer([&] {
        const auto own = plat::runtimeFolder() / "ipc" / (std::to_string(::getpid()) + ".sock");
        const auto socket = plat::ipc::connectTo(own);
        if (socket && plat::ipc::writeFrame(socket.fd(), op, payload, plat::ipc::nowMs() + kPeerAnswerMs)) {
            plat::ipc::Op answer;
            std::string bytes;
            (void)plat::ipc::readFrame(socket.fd(), plat::ipc::nowMs() + kPeerAnswerMs, answer, bytes);
        }
        SetEvent(done);
    });
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        if (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    peer.join();
    CloseHandle(done);
}

}  // namespace fuzz
