// Any bytes as the request another process sends to this process's window server: a post, a send (with the data
// it copies across), a broadcast, a look-up or a window call, aimed at a window of this process. Whatever the
// server lets through reaches the window's procedure, which runs here while the request is answered.
#include "WindowServerPeer.h"

namespace {

using plat::ipc::Op;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const HWND window = fuzz::ownWindow("window_server_frames", DefWindowProc);
    const Request& request = kRequests[data[0] % std::size(kRequests)];
    plat::ipc::Writer payload;
    if (request.namesWindow) payload.u64(reinterpret_cast<uintptr_t>(window));
    std::string bytes = payload.bytes();
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::exchangeWithOwnServer(request.op, bytes);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    return 0;
}
