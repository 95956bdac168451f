// A program for the platctl tests: a full-screen window with nested children, shown on the display back-end that
// the environment picks. It reports on its standard output what reaches it, one line at a time:
//   display <backend> | ready <hwnd> | command <id> | posted <wparam> <lparam> | down|up <id> <x> <y> |
//   held (after an up that came a hold's time after its down) | key <vk> | copydata <text>
// The frame's id is 0; its children are 101 (holding 102) and 103. Each paints itself in its own colour (see
// colourOf); the frame adds a disc. Command 4712 recolours 103, as work that is still under way when the next
// request arrives: it holds the thread until something is sent to it, then posts the change.
#include "plat/Display.h"
#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"

#include <cstdio>
#include <string>

namespace {

constexpr UINT kSumMessage = WM_APP + 1;   // sent: answers wParam + lParam
constexpr UINT kPostedMessage = WM_APP + 2;
constexpr UINT kRecolourMessage = WM_APP + 3;
constexpr WORD kRecolourCommand = 4712;
constexpr DWORD kRecolourHoldMs = 30000;  // the longest the command waits for the next request
bool g_recoloured = false;                // part 103 has its second colour
constexpr DWORD kHoldMs = 1000;  // the device's tap-and-hold time
DWORD g_downAt = 0;              // when the stylus last went down

COLORREF colourOf(int id) {
    switch (id) {
        case 101: return RGB(200, 40, 40);
        case 102: return RGB(40, 180, 60);
        case 103: return g_recoloured ? RGB(30, 120, 230) : RGB(230, 210, 30);
        default: return RGB(20, 40, 90);
    }
}
constexpr COLORREF kDiscColour = RGB(250, 250, 250);
constexpr RECT kDisc{20, 100, 200, 220};

void paint(HWND hwnd, int id) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH fill = CreateSolidBrush(colourOf(id));
    FillRect(dc, &client, fill);
    DeleteObject(fill);
    if (id == 0) {
        HRGN disc = CreateEllipticRgnIndirect(&kDisc);
        HBRUSH white = CreateSolidBrush(kDiscColour);
        FillRgn(dc, disc, white);
        DeleteObject(white);
        DeleteObject(disc);
    }
    EndPaint(hwnd, &ps);
}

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
            if (LOWORD(wParam) == kRecolourCommand) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, kRecolourHoldMs, QS_SENDMESSAGE);
                PostMessage(hwnd, kRecolourMessage, 0, 0);
            }
            return 0;
        case kRecolourMessage:
            g_recoloured = true;
            InvalidateRect(GetDlgItem(hwnd, 103), nullptr, TRUE);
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
            // The times the stylus gave the messages, not when this slow program got round to them.
            if (message == WM_LBUTTONDOWN) g_downAt = DWORD(GetMessageTime());
            else if (DWORD(GetMessageTime()) - g_downAt >= kHoldMs) say("held");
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
        case WM_PAINT:
            paint(hwnd, id);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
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
    say("display " + plat::startDisplay());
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
