// Any bytes as the request another process sends to this process's window server: a post, a send (with the data
// it copies across), a broadcast, a look-up or a window call, aimed at a window of this process. Whatever the
// server lets through reaches the window's procedure, which runs here while the request is answered.
#include "FuzzDeviceRoot.h"

#include "../platform/ipc/src/Wire.h"

#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Sync.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

using plat::ipc::Op;

constexpr uint64_t kAnswerMs = 3000;

// The requests another process may make, and whether each names a window first.
struct Request {
    Op op;
    bool namesWindow;
};
constexpr Request kRequests[] = {
    {Op::Ping, false},      {Op::Describe, true},      {Op::Send, true},          {Op::Post, true},
    {Op::Show, true},       {Op::Foreground, true},    {Op::BroadcastSend, false}, {Op::BroadcastPost, false},
    {Op::ListWindows, false}, {Op::Children, true},    {Op::WindowText, true},
};

HWND ensureWindow() {
    static const bool ready = [] {
        fuzz::makeDeviceRoot("window_server_frames");
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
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

// One request and its answer on a thread of its own, while this thread runs what reaches the window.
void exchange(Op op, const std::string& payload) {
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread peer([&] {
        const auto own = plat::runtimeFolder() / "ipc" / (std::to_string(::getpid()) + ".sock");
        const auto socket = plat::ipc::connectTo(own);
        if (socket && plat::ipc::writeFrame(socket.fd(), op, payload, plat::ipc::nowMs() + kAnswerMs)) {
            Op answer;
            std::string bytes;
            (void)plat::ipc::readFrame(socket.fd(), plat::ipc::nowMs() + kAnswerMs, answer, bytes);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const HWND window = ensureWindow();
    const Request& request = kRequests[data[0] % std::size(kRequests)];
    plat::ipc::Writer payload;
    if (request.namesWindow) payload.u64(reinterpret_cast<uintptr_t>(window));
    std::string bytes = payload.bytes();
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    exchange(request.op, bytes);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    return 0;
}
