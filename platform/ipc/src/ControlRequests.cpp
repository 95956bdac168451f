// The window server's answers to platctl. Windows are looked at from the server's thread; input goes in through
// the layer's own injection, so it reaches the programs exactly as the stylus and the keys would bring it.
#include "ControlRequests.h"

#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/Messages.h"
#include "plat/Shell.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <chrono>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::ipc {

void writeRecord(Writer& w, const WindowRecord& r) {
    w.u64(reinterpret_cast<uintptr_t>(r.hwnd)).u32(r.processId).i64(r.id).u8(r.visible ? 1 : 0);
    w.text(r.className).text(r.text);
    for (LONG v : {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom}) w.i64(v);
}

bool readRecord(Reader& in, WindowRecord& r) {
    r.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(in.u64()));
    r.processId = in.u32();
    r.id = in.i64();
    r.visible = in.u8() != 0;
    r.className = in.text();
    r.text = in.text();
    for (LONG* v : {&r.rect.left, &r.rect.top, &r.rect.right, &r.rect.bottom}) {
        const int64_t value = in.i64();
        if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max()) return false;
        *v = static_cast<LONG>(value);
    }
    return in.ok();
}

namespace {

// Longer than the device's tap-and-hold time, so a hold is always recognised as one.
constexpr auto kHoldDuration = std::chrono::milliseconds(1500);
// Client coordinates of a tap stay in what a stylus message's lParam can carry.
constexpr int64_t kMaxCoordinate = 32767;

wstring textOf(HWND hwnd) {
    const int length = GetWindowTextLength(hwnd);
    wstring text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    text.resize(static_cast<size_t>(std::max(GetWindowText(hwnd, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

WindowRecord recordOf(HWND hwnd, HWND parent) {
    WindowRecord r;
    r.hwnd = hwnd;
    r.processId = static_cast<DWORD>(::getpid());
    r.id = parent ? GetDlgCtrlID(hwnd) : 0;
    r.visible = IsWindowVisible(hwnd) != FALSE;
    char16_t className[256] = {};
    GetClassName(hwnd, className, 256);
    r.className = className;
    r.text = textOf(hwnd);
    GetWindowRect(hwnd, &r.rect);
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r.rect), 2);
    return r;
}

void addChildren(HWND parent, std::vector<WindowRecord>& out) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        out.push_back(recordOf(child, parent));
        addChildren(child, out);
    }
}

bool isOurs(HWND hwnd) { return isLocalWindowHandle(hwnd) && IsWindow(hwnd); }

std::string recordsAnswer(const std::vector<WindowRecord>& records) {
    Writer w;
    w.u32(static_cast<uint32_t>(records.size()));
    for (const WindowRecord& r : records) writeRecord(w, r);
    return resultPayload(true, 0, 0, w.bytes());
}

std::string listWindows() {
    std::vector<WindowRecord> records;
    for (HWND hwnd : localTopLevelHandles()) records.push_back(recordOf(hwnd, nullptr));
    return recordsAnswer(records);
}

std::string listChildren(HWND hwnd) {
    if (!isOurs(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);
    std::vector<WindowRecord> records;
    addChildren(hwnd, records);
    return recordsAnswer(records);
}

std::string windowText(HWND hwnd) {
    if (!isOurs(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);
    Writer w;
    w.text(textOf(hwnd));
    return resultPayload(true, 0, 0, w.bytes());
}

std::string inject(HWND hwnd, InputKind kind, int64_t x, int64_t y, uint32_t vk) {
    if (!isOurs(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);
    if (kind == InputKind::Key) {
        if (vk == 0 || vk > 0xFE) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
        // Keys go to the focus of the foreground window: the window's own top-level window takes the foreground.
        const HWND top = GetAncestor(hwnd, GA_ROOT);
        if (GetForegroundWindow() != top) SetForegroundWindow(top);
        injectKeyDown(vk);
        injectKeyUp(vk);
        return resultPayload(true, 0, 0);
    }
    if (kind != InputKind::Tap && kind != InputKind::Hold) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    if (x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate || y > kMaxCoordinate)
        return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    POINT at{static_cast<LONG>(x), static_cast<LONG>(y)};
    ClientToScreen(hwnd, &at);
    injectStylusDown(at.x, at.y);
    if (kind == InputKind::Hold) std::this_thread::sleep_for(kHoldDuration);
    injectStylusUp(at.x, at.y);
    return resultPayload(true, 0, 0);
}

}  // namespace

std::string answerBars() {
    const ShellBarsShown shown = shellBarsShown();
    Writer w;
    w.u64(reinterpret_cast<uintptr_t>(shown.front)).text(shown.title).u32(static_cast<uint32_t>(shown.softKeys.size()));
    for (const wstring& key : shown.softKeys) w.text(key);
    return resultPayload(true, 0, 0, w.bytes());
}

std::string answerControlRequest(Op op, const std::string& request) {
    Reader in(request);
    const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(op == Op::ListWindows ? 0 : in.u64()));
    switch (op) {
        case Op::ListWindows:
            return listWindows();
        case Op::Children:
            return in.ok() ? listChildren(hwnd) : resultPayload(false, 0, ERROR_INVALID_PARAMETER);
        case Op::WindowText:
            return in.ok() ? windowText(hwnd) : resultPayload(false, 0, ERROR_INVALID_PARAMETER);
        case Op::Input: {
            const auto kind = static_cast<InputKind>(in.u8());
            const int64_t x = in.i64(), y = in.i64();
            const uint32_t vk = in.u32();
            return in.ok() ? inject(hwnd, kind, x, y, vk) : resultPayload(false, 0, ERROR_INVALID_PARAMETER);
        }
        case Op::Shot:
            if (!in.ok()) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
            if (hwnd && !isOurs(hwnd)) return resultPayload(false, 0, ERROR_INVALID_WINDOW_HANDLE);
            return answerShot(hwnd);
        default:
            return resultPayload(false, 0, ERROR_NOT_SUPPORTED);
    }
}

}  // namespace plat::ipc
