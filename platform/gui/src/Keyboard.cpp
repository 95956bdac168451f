// Keys: injection, key state, and the characters TranslateMessage makes of key presses (US layout).
#include "InputState.h"
#include "WindowTable.h"
#include "shell/ShellLayout.h"

#include "plat/Input.h"
#include "plat/Messages.h"
#include "plat/Tick.h"

#include <atomic>

namespace plat {

POINT cursorPosition();

namespace {

std::atomic<BYTE> g_asyncKeys[256];  // bit 0x80: the key is down now

HWND liveActiveLocked(const MessageQueue& queue) {
    return queue.active && findLocked(queue.active) ? queue.active : nullptr;
}

// The character a key makes, or 0.
char16_t characterFor(UINT vk, bool shift, bool capsLock, bool control) {
    if (vk >= 'A' && vk <= 'Z') {
        if (control) return static_cast<char16_t>(vk - 'A' + 1);
        return static_cast<char16_t>((shift != capsLock) ? vk : vk - 'A' + 'a');
    }
    if (control) return 0;
    if (vk >= '0' && vk <= '9') {
        static constexpr char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<char16_t>(vk);
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
    struct Pair {
        UINT vk;
        char16_t plain;
        char16_t shifted;
    };
    static constexpr Pair keys[] = {
        {VK_SPACE, u' ', u' '},      {VK_RETURN, u'\r', u'\r'},    {VK_BACK, 0x08, 0x08},
        {VK_TAB, u'\t', u'\t'},      {VK_ESCAPE, 0x1B, 0x1B},      {VK_MULTIPLY, u'*', u'*'},
        {VK_ADD, u'+', u'+'},        {VK_SUBTRACT, u'-', u'-'},    {VK_DECIMAL, u'.', u'.'},
        {VK_DIVIDE, u'/', u'/'},     {VK_OEM_1, u';', u':'},       {VK_OEM_PLUS, u'=', u'+'},
        {VK_OEM_COMMA, u',', u'<'},  {VK_OEM_MINUS, u'-', u'_'},   {VK_OEM_PERIOD, u'.', u'>'},
        {VK_OEM_2, u'/', u'?'},      {VK_OEM_3, u'`', u'~'},       {VK_OEM_4, u'[', u'{'},
        {VK_OEM_5, u'\\', u'|'},     {VK_OEM_6, u']', u'}'},       {VK_OEM_7, u'\'', u'"'},
    };
    for (const Pair& p : keys)
        if (p.vk == vk) return shift ? p.shifted : p.plain;
    return 0;
}

// Queues keyboard input for the focus of the foreground window's thread; with no focus the active window gets it
// as system input (systemMessage).
void queueKeyboardInput(UINT message, UINT systemMessage, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* foreground = findLocked(inputStateLocked().foreground);
    if (!foreground || !foreground->queue) return;  // nothing on screen takes keys
    MessageQueue& queue = *foreground->queue;
    HWND target = queue.focus && findLocked(queue.focus) ? queue.focus : nullptr;
    if (!target) {
        target = queue.active && findLocked(queue.active) ? queue.active : foreground->handle;
        message = systemMessage;
    }
    const MSG msg{target, message, wParam, lParam, GetTickCount(), inputStateLocked().cursor};
    std::lock_guard<std::mutex> k(kernelMutex());
    if (queue.ended) return;
    queue.input.push_back(msg);
    queue.arrived(QS_KEY);
}

void injectKey(UINT vk, BYTE scan, bool down) {
    vk &= 0xFF;
    const bool wasDown = (g_asyncKeys[vk].load() & 0x80) != 0;
    g_asyncKeys[vk].store(down ? 0x80 : 0);
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16);
    if (!down) lParam |= (1L << 30) | (1L << 31);
    else if (wasDown) lParam |= 1L << 30;
    if (down) queueKeyboardInput(WM_KEYDOWN, WM_SYSKEYDOWN, vk, lParam);
    else queueKeyboardInput(WM_KEYUP, WM_SYSKEYUP, vk, lParam);
}

}  // namespace

// The thread's own key state follows the input messages it takes from its queue.
void noteInputTaken(MessageQueue& queue, const MSG& msg) {
    auto press = [&](UINT vk, bool down) {
        BYTE& s = queue.keyState[vk & 0xFF];
        if (down && !(s & 0x80)) s ^= 0x01;
        s = down ? (s | 0x80) : (s & ~0x80);
    };
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: press(static_cast<UINT>(msg.wParam), true); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: press(static_cast<UINT>(msg.wParam), false); break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: press(VK_LBUTTON, true); break;
        case WM_LBUTTONUP: press(VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: press(VK_RBUTTON, true); break;
        case WM_RBUTTONUP: press(VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: press(VK_MBUTTON, true); break;
        case WM_MBUTTONUP: press(VK_MBUTTON, false); break;
        default: break;
    }
}

// Typed ahead of a focus change, a key goes to the window that has the focus when the thread takes it, as a system
// key to the active window when none has; its target at the time of the press is kept only when neither exists.
// The soft keys belong to the menu bar of the active window, whichever of its controls has the focus, as the device
// gives them to its bar; with Alt held they stay keys of the focus.
void routeKeyInput(MessageQueue& queue, MSG& msg) {
    const bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (!character && !down && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return;
    HWND active = nullptr;
    {
        std::lock_guard<std::mutex> g(windowLock());
        if (queue.focus && findLocked(queue.focus)) {
            msg.hwnd = queue.focus;
            msg.message = character ? WM_CHAR : down ? WM_KEYDOWN : WM_KEYUP;
        } else if (queue.active && findLocked(queue.active)) {
            msg.hwnd = queue.active;
            msg.message = character ? WM_SYSCHAR : down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
        }
        active = liveActiveLocked(queue);
    }
    if (character) return;
    const bool softKey = msg.wParam == VK_TSOFT1 || msg.wParam == VK_TSOFT2;
    if (!softKey || !active || (queue.keyState[VK_MENU] & 0x80)) return;
    if (const HWND bar = shell::softKeyBarOf(active)) {
        msg.hwnd = bar;
        msg.message = down ? WM_KEYDOWN : WM_KEYUP;
    }
}

bool asyncKeyDown(UINT vk) { return (g_asyncKeys[vk & 0xFF].load() & 0x80) != 0; }

void injectKeyDown(UINT vk) { injectKey(vk, 0, true); }
void injectKeyUp(UINT vk) { injectKey(vk, 0, false); }
void injectCharacter(char16_t ch) { queueKeyboardInput(WM_CHAR, WM_SYSCHAR, ch, 1); }

}  // namespace plat

using namespace plat;

SHORT GetKeyState(int vk) {
    const BYTE s = currentQueue().keyState[vk & 0xFF];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

SHORT GetAsyncKeyState(int vk) { return static_cast<SHORT>(asyncKeyDown(static_cast<UINT>(vk)) ? 0x8000 : 0); }

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) { injectKey(vk, scan, !(flags & KEYEVENTF_KEYUP)); }

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool keyMessage = down || msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    if (!down) return keyMessage ? TRUE : FALSE;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
    const char16_t ch = characterFor(static_cast<UINT>(msg->wParam), shift, capsLock, control);
    if (!ch) return TRUE;
    // The character comes next, ahead of anything posted meanwhile.
    const MSG charMsg{msg->hwnd, msg->message == WM_KEYDOWN ? static_cast<UINT>(WM_CHAR) : static_cast<UINT>(WM_SYSCHAR),
                      ch, msg->lParam, msg->time, msg->pt};
    MessageQueue& queue = currentQueue();
    std::lock_guard<std::mutex> g(kernelMutex());
    queue.posted.push_front(charMsg);
    queue.arrived(QS_POSTMESSAGE);
    return TRUE;
}
