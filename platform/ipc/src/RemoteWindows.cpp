// Window handles of other processes: lookup, messages, and the forwarded window calls. Linking this library
// installs it into the window system (the anchor below makes the linker keep this file).
#include "PeerCall.h"
#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unistd.h>

extern "C" {
// Referenced by the link options of the library so that every program that links it gets the code below.
extern const int plat_ipc_anchor;
const int plat_ipc_anchor = 1;
}

namespace plat {
namespace {

using namespace ipc;

struct TimeoutSlot {
    std::mutex lock;  // guards value
    RemoteTimeouts value;
};
TimeoutSlot& timeoutSlot() {
    static TimeoutSlot* slot = new TimeoutSlot;
    return *slot;
}

bool sameText(wstring_view a, wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool matches(const WindowSummary& s, LPCWSTR className, LPCWSTR windowName) {
    return (!className || sameText(s.className, view(className))) && (!windowName || sameText(s.title, view(windowName)));
}

class RemoteWindows : public RemoteWindowHandler {
public:
    bool isWindow(HWND hwnd) override { return describe(hwnd).has_value(); }

    std::optional<WindowSummary> describe(HWND hwnd) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        if (!directory.has(hwnd)) return std::nullopt;
        return describeRemote(directory, hwnd);
    }

    bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
              LRESULT& result) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        if (!directory.has(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        bool supported = true;
        Writer request;
        request.u64(reinterpret_cast<uintptr_t>(hwnd));
        const std::string body = marshalSend(hwnd, message, wParam, lParam, flags, timeoutMs, supported);
        if (!supported) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        const DWORD pid = processIdOfWindowHandle(hwnd);
        const CallResult call = longCall(directory, pid, Op::Send, request.bytes() + body, timeoutMs, !(flags & SMTO_BLOCK));
        std::string text;
        if (!readCallResult(call, directory, pid, result, &text)) return false;
        if (message == WM_GETTEXT && lParam && wParam) {
            auto* out = reinterpret_cast<char16_t*>(lParam);
            const size_t chars = std::min(text.size() / sizeof(char16_t), static_cast<size_t>(wParam - 1));
            std::memcpy(out, text.data(), chars * sizeof(char16_t));
            out[chars] = 0;
            result = static_cast<LRESULT>(chars);
        }
        return true;
    }

    bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        if (!directory.has(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        Writer request;
        request.u64(reinterpret_cast<uintptr_t>(hwnd)).u32(message).u64(wParam).i64(lParam);
        const DWORD pid = processIdOfWindowHandle(hwnd);
        LRESULT ignored;
        return readCallResult(quickCall(directory, pid, Op::Post, request.bytes()), directory, pid, ignored);
    }

    void broadcastSend(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        bool supported = true;
        const std::string body = marshalSend(nullptr, message, wParam, lParam, flags, timeoutMs, supported);
        if (!supported) return;
        for (DWORD pid : peerProcesses(directory)) {
            LRESULT ignored;
            readCallResult(longCall(directory, pid, Op::BroadcastSend, body, timeoutMs, !(flags & SMTO_BLOCK)), directory,
                       pid, ignored);
        }
    }

    void broadcastPost(UINT message, WPARAM wParam, LPARAM lParam) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        Writer request;
        request.u32(message).u64(wParam).i64(lParam);
        for (DWORD pid : peerProcesses(directory)) {
            LRESULT ignored;
            readCallResult(quickCall(directory, pid, Op::BroadcastPost, request.bytes()), directory, pid, ignored);
        }
    }

    bool showWindow(HWND hwnd, int cmd, bool& wasVisible) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        Writer request;
        request.u64(reinterpret_cast<uintptr_t>(hwnd)).u32(static_cast<uint32_t>(cmd));
        const DWORD pid = processIdOfWindowHandle(hwnd);
        LRESULT result = 0;
        if (!directory.has(hwnd) ||
            !readCallResult(quickCall(directory, pid, Op::Show, request.bytes()), directory, pid, result))
            return false;
        wasVisible = result != 0;
        return true;
    }

    bool setForegroundWindow(HWND hwnd) override {
        const WindowDirectory directory = WindowServer::instance().ensureRunning();
        Writer request;
        request.u64(reinterpret_cast<uintptr_t>(hwnd));
        const DWORD pid = processIdOfWindowHandle(hwnd);
        LRESULT result = 0;
        return directory.has(hwnd) &&
               readCallResult(quickCall(directory, pid, Op::Foreground, request.bytes()), directory, pid, result);
    }
};

bool isTopLevel(HWND hwnd) { return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow(); }

// Top-level windows go into the directory when they appear and leave it when they go. An entry holds what a lookup
// matches on (class and title); showing or hiding does not rewrite it: the window's process answers that.
void onWindowEvent(WindowEvent event, HWND hwnd) {
    WindowServer& server = WindowServer::instance();
    switch (event) {
        case WindowEvent::Created:
            if (!isTopLevel(hwnd)) return;
            server.ensureRunning();
            server.publish(hwnd);
            break;
        case WindowEvent::TextChanged:
            if (server.isPublished(hwnd)) server.publish(hwnd);
            break;
        case WindowEvent::Destroyed:
            server.withdraw(hwnd);
            break;
        default:
            break;
    }
}

const bool g_installed = [] {
    setRemoteWindowHandler(std::make_shared<RemoteWindows>());
    addWindowObserver(onWindowEvent);
    return true;
}();

}  // namespace

void setRemoteTimeouts(const RemoteTimeouts& timeouts) {
    std::lock_guard<std::mutex> g(timeoutSlot().lock);
    timeoutSlot().value = timeouts;
}

RemoteTimeouts remoteTimeouts() {
    std::lock_guard<std::mutex> g(timeoutSlot().lock);
    return timeoutSlot().value;
}

}  // namespace plat

using namespace plat;

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
    for (auto& window : localTopLevelWindows())
        if (matches(window, className, windowName)) return window.hwnd;
    // The directory names the candidates; each one's own process confirms it before it is trusted.
    const ipc::WindowDirectory directory = ipc::WindowServer::instance().ensureRunning();
    const DWORD self = static_cast<DWORD>(::getpid());
    for (auto& entry : directory.list()) {
        const WindowSummary& window = entry.window;
        if (window.processId == self || !matches(window, className, windowName)) continue;
        if (auto confirmed = ipc::describeRemote(directory, window.hwnd); confirmed && matches(*confirmed, className, windowName))
            return window.hwnd;
    }
    return nullptr;
}
