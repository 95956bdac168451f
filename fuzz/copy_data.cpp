// Any bytes as the copy-data block another process sends Vexo's main window to hand it a download (the browser
// add-on, platctl copydata): a WM_COPYDATA request to this process's window server, which copies the block across,
// and the frame's own reading of it on the window. The text read lies inside the block, up to its first
// terminator, and holds none; a block without one gives no text.
#include "WindowServerPeer.h"

#include "MainFrame.h"

#include <cstring>
#include <string>

namespace {

using plat::ipc::Op;

void checkText(const COPYDATASTRUCT* block, const CString& text) {
    if (text.IsEmpty()) return;
    const size_t chars = static_cast<size_t>(text.GetLength());
    if (!block || !block->lpData || (chars + 1) * sizeof(WCHAR) > block->cbData) __builtin_trap();
    const auto* inBlock = static_cast<const WCHAR*>(block->lpData);
    if (std::memcmp(inBlock, text.str().data(), chars * sizeof(WCHAR)) != 0 || inBlock[chars] != 0) __builtin_trap();
    if (text.str().find(u'\0') != plat::wstring::npos) __builtin_trap();
}

LRESULT CALLBACK frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProc(window, message, wParam, lParam);
    const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const CString text = CopyDataText(block);
    checkText(block, text);
    return !text.IsEmpty();
}

}  // namespace

// The first byte picks how the request is made: a well-formed copy-data request carrying the rest as its block,
// or the rest as everything after the window and message (wParam, lParam, flags, time-out, form, dwData, block).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const HWND window = fuzz::ownWindow("copy_data", frameProcedure);
    plat::ipc::Writer request;
    request.u64(reinterpret_cast<uintptr_t>(window)).u32(WM_COPYDATA);
    std::string bytes = request.bytes();
    const char* rest = reinterpret_cast<const char*>(data + 1);
    if (data[0] & 1) {
        bytes.append(rest, size - 1);
    } else {
        plat::ipc::Writer block;
        block.u64(0).i64(1).u32(0).u32(static_cast<uint32_t>(fuzz::kPeerAnswerMs)).u8(static_cast<uint8_t>(plat::ipc::Marshal::CopyData));
        block.u64(data[0]).blob(rest, size - 1);
        bytes += block.bytes();
    }
    fuzz::exchangeWithOwnServer(Op::Send, bytes);
    return 0;
}
