// platctl's side of the control requests: each goes to the process that owns the window, named by the handle.
#include "plat/WindowControl.h"

#include "ControlRequests.h"
#include "PeerCall.h"
#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/WindowSystem.h"

#include <cstring>

namespace plat::control {
namespace {

using namespace ipc;

WindowInfo infoOf(const WindowRecord& r) {
    return WindowInfo{r.hwnd, r.processId, r.id, r.visible, r.className, r.text, r.rect};
}

// A request to the window's process; the extra bytes of its answer on success.
bool ask(DWORD pid, Op op, const std::string& request, std::string& answer) {
    const WindowDirectory directory = WindowServer::instance().ensureRunning();
    if (!pid) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    LRESULT ignored = 0;
    return readCallResult(quickCall(directory, pid, op, request), directory, pid, ignored, &answer);
}

bool askAbout(HWND hwnd, Op op, const std::string& rest, std::string& answer) {
    Writer w;
    w.u64(reinterpret_cast<uintptr_t>(hwnd));
    return ask(processIdOfWindowHandle(hwnd), op, w.bytes() + rest, answer);
}

bool readRecords(const std::string& bytes, std::vector<WindowInfo>& out) {
    Reader in(bytes);
    const uint32_t count = in.u32();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        WindowRecord r;
        if (!readRecord(in, r)) break;
        out.push_back(infoOf(r));
    }
    if (in.ok()) return true;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

bool input(HWND hwnd, InputKind kind, int x, int y, UINT vk) {
    Writer w;
    w.u8(static_cast<uint8_t>(kind)).i64(x).i64(y).u32(vk);
    std::string ignored;
    return askAbout(hwnd, Op::Input, w.bytes(), ignored);
}

}  // namespace

std::vector<WindowInfo> topLevelWindows(std::vector<DWORD>* unanswered) {
    const WindowDirectory directory = WindowServer::instance().ensureRunning();
    std::vector<WindowInfo> out;
    for (DWORD pid : peerProcesses(directory)) {
        std::string answer;
        if (ask(pid, Op::ListWindows, {}, answer)) readRecords(answer, out);
        // A process that ended meanwhile has no windows to leave out.
        else if (unanswered && GetLastError() != ERROR_INVALID_WINDOW_HANDLE) unanswered->push_back(pid);
    }
    return out;
}

bool children(HWND hwnd, std::vector<WindowInfo>& out) {
    std::string answer;
    return askAbout(hwnd, Op::Children, {}, answer) && readRecords(answer, out);
}

bool windowText(HWND hwnd, wstring& out) {
    std::string answer;
    if (!askAbout(hwnd, Op::WindowText, {}, answer)) return false;
    Reader in(answer);
    out = in.text();
    if (in.ok()) return true;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

bool postTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Writer w;
    w.u32(message).u64(wParam).i64(lParam);
    std::string ignored;
    return askAbout(hwnd, Op::Post, w.bytes(), ignored);
}

bool sendTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD timeoutMs) {
    const WindowDirectory directory = WindowServer::instance().ensureRunning();
    const DWORD pid = processIdOfWindowHandle(hwnd);
    // The lParam crosses as a number; the receiver refuses messages whose lParam would have to be data.
    Writer w;
    w.u64(reinterpret_cast<uintptr_t>(hwnd)).u32(message).u64(wParam).i64(lParam).u32(0).u32(timeoutMs);
    w.u8(static_cast<uint8_t>(Marshal::Number));
    return readCallResult(longCall(directory, pid, Op::Send, w.bytes(), timeoutMs, false), directory, pid, result);
}

bool tap(HWND hwnd, int x, int y) { return input(hwnd, InputKind::Tap, x, y, 0); }
bool hold(HWND hwnd, int x, int y) { return input(hwnd, InputKind::Hold, x, y, 0); }
bool key(HWND hwnd, UINT vk) { return input(hwnd, InputKind::Key, 0, 0, vk); }

bool settle(HWND hwnd, DWORD timeoutMs) {
    const WindowDirectory directory = WindowServer::instance().ensureRunning();
    const DWORD pid = processIdOfWindowHandle(hwnd);
    Writer w;
    w.u64(reinterpret_cast<uintptr_t>(hwnd)).u32(timeoutMs);
    // The window's process ends the wait at timeoutMs; until then it reports that the thread is still working.
    LRESULT ignored = 0;
    return readCallResult(longCall(directory, pid, Op::Settle, w.bytes(), INFINITE, false), directory, pid, ignored);
}

bool shot(HWND hwnd, DWORD pid, gfx::Surface& out) {
    std::string answer;
    Writer w;
    w.u64(reinterpret_cast<uintptr_t>(hwnd));
    if (!ask(hwnd ? processIdOfWindowHandle(hwnd) : pid, Op::Shot, w.bytes(), answer)) return false;
    Reader in(answer);
    const uint32_t width = in.u32(), height = in.u32();
    const std::string pixels = in.blob();
    if (!in.ok() || width > 16384 || height > 16384 ||
        pixels.size() != size_t(width) * height * sizeof(gfx::Pixel)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    out.allocate(static_cast<int>(width), static_cast<int>(height));
    std::memcpy(out.pixels, pixels.data(), pixels.size());
    return true;
}

bool barsShown(DWORD pid, BarsShown& out) {
    std::string answer;
    if (!ask(pid, Op::Bars, {}, answer)) return false;
    Reader in(answer);
    out.front = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
    out.title = in.text();
    const uint32_t count = in.u32();
    out.softKeys.clear();
    for (uint32_t i = 0; i < count && in.ok(); ++i) out.softKeys.push_back(in.text());
    if (in.ok()) return true;
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

bool turnScreen(gfx::Orientation to, gfx::ScreenMode& now) {
    const WindowDirectory directory = WindowServer::instance().ensureRunning();
    // Recorded before the programs are listed: one that can be reached only after the list takes this side then.
    gfx::recordDeviceTurn(to);
    const std::vector<DWORD> processes = peerProcesses(directory);
    if (processes.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    Writer w;
    w.u8(static_cast<uint8_t>(to));
    bool answered = false;
    for (DWORD pid : processes) {
        // Windows lay themselves out on the way: the call waits as long as the process keeps answering.
        std::string answer;
        LRESULT ignored = 0;
        const CallResult call = longCall(directory, pid, Op::Turn, w.bytes(), INFINITE, false);
        // A program killed a moment ago leaves its door behind until someone finds it dead: it has no screen to turn.
        if (call.status == CallStatus::Dead) {
            directory.removeIfGone(pid);
            continue;
        }
        if (!readCallResult(call, directory, pid, ignored, &answer)) return false;
        answered = true;
        Reader in(answer);
        now.width = static_cast<int>(in.u32());
        now.height = static_cast<int>(in.u32());
        now.dpi = static_cast<int>(in.u32());
        if (!in.ok()) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
    }
    if (!answered) SetLastError(ERROR_NOT_FOUND);
    return answered;
}

void stopServing() { WindowServer::instance().stop(); }

}  // namespace plat::control
