// A program for the platctl tests: a full-screen window with nested children. It reports on its standard output
// what reaches it, one line at a time:
//   ready <hwnd> | command <id> | posted <wparam> <lparam> | down|up <id> <x> <y> |
//   key <vk> | copydata <text>
// The frame's id is 0; its children are 101 (holding 102) and 103.
#include "plat/Gui.h"
#include "plat/Ipc.h"

#include <cstdio>
#include <string>

namespace {

constexpr UINT kSumMessage = WM_APP + 1;   // sent: answers wParam + lParam
constexpr UINT kPostedMessage = WM_APP + 2;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(HWND hwnd) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return buffer;
}

LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const int id = GetParent(hwnd) ? GetDlgCtrlID(hwnd) : 0;
    switch (message) {
        case WM_COMMAND:
            say("command " + std::to_string(LOWORD(wParam)));
            return 0;
        case kSumMessage:
            return static_cast<LRESULT>(wParam) + lParam;
        case kPostedMessage:
            say("posted " + std::to_string(wParam) + " " + std::to_string(lParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            say(std::string(message == WM_LBUTTONDOWN ? "down " : "up ") + std::to_string(id) + " " +
                std::to_string(GET_X_LPARAM(lParam)) + " " + std::to_string(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_KEYDOWN:
            say("key " + std::to_string(wParam));
            return 0;
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* text = static_cast<const char16_t*>(data->lpData);
            const size_t chars = data->cbData / sizeof(char16_t);
            const plat::wstring received(text, chars && !text[chars - 1] ? chars - 1 : chars);
            say("copydata " + plat::toUtf8(received));
            return static_cast<LRESULT>(received.size());
        }
        case WM_DESTROY:
            if (!GetParent(hwnd)) PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HWND child(HWND parent, int id, const char16_t* text, int x, int y, int w, int h) {
    return CreateWindowEx(0, u"ControlledPart", text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

}  // namespace

int main() {
    for (const char16_t* name : {u"ControlledFrame", u"ControlledPart"}) {
        WNDCLASS wc{};
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = name;
        RegisterClass(&wc);
    }
    HWND frame = CreateWindowEx(0, u"ControlledFrame", u"Controlled", WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
    HWND left = child(frame, 101, u"Left", 10, 10, 100, 50);
    child(left, 102, u"Inner \"quoted\"", 5, 5, 40, 20);
    child(frame, 103, u"Right", 120, 10, 100, 50);
    SetForegroundWindow(frame);
    SetFocus(frame);
    UpdateWindow(frame);
    say("ready " + hex(frame));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}
