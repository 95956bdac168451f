// The up-down control: two flat arrows that step a position within a range. Each step is offered to the parent
// first (UDN_DELTAPOS, which may refuse it), then reported with WM_VSCROLL or WM_HSCROLL; a buddy given
// UDS_SETBUDDYINT shows the position as its text and is read back before each step.
#include "plat/controls/UpDown.h"

#include "ControlSupport.h"

#include "plat/AddressMessages.h"
#include "plat/ScrollCodes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace plat::controls {
namespace {

// Keeps a position for a control and moves it by stylus, key, timer or message. controlProc passes
// messages with the window's UpDownState to handleMessage, which hands presses to onStylus and the
// UDM_ messages to the range and position handlers. Presses, timer repeats and arrow keys meet in
// step, which reads the buddy, asks the parent, wraps or clamps, stores through setPosition and
// then reports the scroll. Buddies with hooked keys are found through g_buddies, whose lock must
// be free before step runs, because step can send messages back to the same buddy.
struct UpDownState {
    int low = 100;  // a new control's range runs backwards, 100 down to 0
    int high = 0;
    int position = 0;
    HWND buddy = nullptr;
    int pressed = 0;  // +1 or -1 while an arrow is held down
    HFONT font = nullptr;
};

// Holding an arrow steps again after a pause, then at a quicker pace.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 100;

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
bool isHorizontal(HWND hwnd) { return (styleOf(hwnd) & UDS_HORZ) != 0; }

// The buddies whose arrow keys step an up-down (UDS_ARROWKEYS), with the procedures they had.
struct ArrowKeyBuddy {
    // The control to step. It may be destroyed before the buddy, so arrowKeyBuddyProc checks it
    // with IsWindow before use.
    HWND upDown;
    WNDPROC previous;
};
std::mutex g_buddiesLock;
std::map<HWND, ArrowKeyBuddy> g_buddies;  // under g_buddiesLock

std::u16string formatPosition(int value, bool thousands) {
    std::u16string digits;
    // Widened before negating, because the negative of the smallest int does not fit in an int.
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    const std::string plain = std::to_string(magnitude);
    for (size_t i = 0; i < plain.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left. For 1234567 that is at i =
        // 1 (six left) and i = 4 (three left), giving 1,234,567; i > 0 keeps 123456 from starting
        // with a comma.
        if (thousands && i > 0 && (plain.size() - i) % 3 == 0) digits += u',';
        digits += static_cast<char16_t>(plain[i]);
    }
    return value < 0 ? u"-" + digits : digits;
}

// The buddy's text as a number, thousands separators allowed; false when it is no number.
bool parsePosition(const std::u16string& text, int& out) {
    long long value = 0;
    bool negative = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A minus sign counts as the first character alone; anywhere else it falls through to the
        // last branch and the text is refused.
        if (c == u'-' && i == 0) negative = true;
        else if (c == u',') continue;
        else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c - u'0');
            any = true;
            // Checked after each digit, so value stays far inside a long long however long the
            // text is.
            if (value > 0x7fffffffLL) return false;
        } else if (c != u' ') return false;
    }
    // Text with no digits, such as an empty string, spaces or a lone minus sign, is not taken as
    // zero.
    if (!any) return false;
    out = static_cast<int>(negative ? -value : value);
    return true;
}

// The range may be given either way round, so limits are compared through lowEnd and highEnd;
// s.low and s.high themselves still tell which way "up" goes.
int lowEnd(const UpDownState& s) { return std::min(s.low, s.high); }
int highEnd(const UpDownState& s) { return std::max(s.low, s.high); }

// Takes the position from the buddy's text when it holds one within the range; false otherwise.
bool readBuddy(HWND hwnd, UpDownState& s) {
    // With no buddy text to read, the stored position is the current one, so this counts as
    // success.
    if (!s.buddy || !(styleOf(hwnd) & UDS_SETBUDDYINT)) return true;
    std::u16string text(static_cast<size_t>(GetWindowTextLength(s.buddy)), u'\0');
    // The count passed is one more than the length, for the terminating null, which lands in the
    // slot the string keeps after its last character.
    GetWindowText(s.buddy, text.data(), static_cast<int>(text.size()) + 1);
    int value = 0;
    // Text that is no number, or a number outside the range, leaves s.position as it was. With a
    // range of 0 to 100, "250" returns false and the old position stands.
    if (!parsePosition(text, value) || value < lowEnd(s) || value > highEnd(s)) return false;
    s.position = value;
    return true;
}

void writeBuddy(HWND hwnd, const UpDownState& s) {
    if (!s.buddy || !(styleOf(hwnd) & UDS_SETBUDDYINT)) return;
    SetWindowText(s.buddy, formatPosition(s.position, !(styleOf(hwnd) & UDS_NOTHOUSANDS)).c_str());
}

// Out-of-range values are clamped, not refused: 120 in a range of 0 to 100 is stored as 100. The
// buddy's text is rewritten even when the position stays the same, and the position from before
// the call is returned. The parent is not told; step does that itself.
LRESULT setPosition(HWND hwnd, UpDownState& s, int position) {
    const int previous = s.position;
    s.position = std::clamp(position, lowEnd(s), highEnd(s));
    writeBuddy(hwnd, s);
    return previous;
}

void reportScroll(HWND hwnd, const UpDownState& s, WORD code) {
    // The message carries the low 16 bits of the position beside the scroll code, and the
    // control's handle in lParam tells the parent which control moved.
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, isHorizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL,
                    MAKEWPARAM(code, static_cast<WORD>(s.position)), reinterpret_cast<LPARAM>(hwnd));
}

// One step toward the high end of the range (+1) or the low end (-1), as the arrows and keys give it.
void step(HWND hwnd, UpDownState& s, int direction) {
    // The result is ignored on purpose of stepping: when the buddy's text cannot be used, the step
    // starts from the last stored position.
    readBuddy(hwnd, s);
    // The arrow toward "up" moves toward the range's second value, whichever way round the range is given.
    const int delta = s.high >= s.low ? direction : -direction;
    NMUPDOWN request{};
    request.hdr = {hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS};
    request.iPos = s.position;
    request.iDelta = delta;
    HWND parent = GetParent(hwnd);
    // A nonzero answer refuses the step, and nothing is stored or reported.
    if (parent && SendMessage(parent, WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request))) return;
    // iDelta is read back from the request, so a parent can change the size of the step while
    // answering. The sum is a long long because position plus delta may pass the limits of an int.
    long long next = static_cast<long long>(s.position) + request.iDelta;
    // In a range of 0 to 10, a step from 10 gives 11, which becomes 0 with UDS_WRAP and 10 without
    // it. A step past an end lands on an end, whatever its size.
    if (next > highEnd(s)) next = (styleOf(hwnd) & UDS_WRAP) ? lowEnd(s) : highEnd(s);
    if (next < lowEnd(s)) next = (styleOf(hwnd) & UDS_WRAP) ? highEnd(s) : lowEnd(s);
    // A step held at the end of the range changes nothing, so the parent gets no scroll message
    // for it.
    if (next == s.position) return;
    setPosition(hwnd, s, static_cast<int>(next));
    reportScroll(hwnd, s, SB_THUMBPOSITION);
}

// Stands in front of the buddy's own procedure. The entry is copied out under the lock and the
// lock dropped before stepping or forwarding: step may set the buddy's text, which brings a
// message back here, and g_buddiesLock cannot be taken twice by one thread.
LRESULT CALLBACK arrowKeyBuddyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ArrowKeyBuddy entry{};
    {
        std::lock_guard<std::mutex> g(g_buddiesLock);
        auto it = g_buddies.find(hwnd);
        if (it == g_buddies.end()) return DefWindowProc(hwnd, message, wParam, lParam);
        entry = it->second;
        // The buddy's last message removes its entry, so a later window with the same handle does
        // not inherit it. The copy still lets the message reach the previous procedure.
        if (message == WM_NCDESTROY) g_buddies.erase(it);
    }
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && IsWindow(entry.upDown)) {
        if (auto* s = stateOf<UpDownState>(entry.upDown)) step(entry.upDown, *s, wParam == VK_UP ? 1 : -1);
        // The key stops here, so the buddy does not also act on it, for example by moving its
        // caret.
        return 0;
    }
    return CallWindowProc(entry.previous, hwnd, message, wParam, lParam);
}

void watchBuddyKeys(HWND hwnd, HWND buddy) {
    if (!buddy || !(styleOf(hwnd) & UDS_ARROWKEYS)) return;
    std::lock_guard<std::mutex> g(g_buddiesLock);
    // A buddy that is already hooked just changes the control it steps. Hooking it again would
    // record arrowKeyBuddyProc as its own previous procedure, and forwarding would then never end.
    if (g_buddies.count(buddy)) {
        g_buddies[buddy].upDown = hwnd;
        return;
    }
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLong(buddy, GWL_WNDPROC));
    g_buddies[buddy] = {hwnd, previous};
    // Installed after the entry is stored, because arrowKeyBuddyProc needs the entry to find the
    // previous procedure.
    SetWindowLong(buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(arrowKeyBuddyProc));
}

// UDS_ALIGNRIGHT and UDS_ALIGNLEFT: the arrows take the buddy's edge, and the buddy gives up that width.
void alignToBuddy(HWND hwnd, HWND buddy) {
    const DWORD style = styleOf(hwnd);
    if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    RECT own, other;
    GetWindowRect(hwnd, &own);
    GetWindowRect(buddy, &other);
    HWND parent = GetParent(hwnd);
    // MoveWindow places a child in its parent's client coordinates, so the buddy's screen
    // rectangle is converted as two points. The control's own rectangle supplies just a width and
    // needs no conversion.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&other), 2);
    const int width = own.right - own.left;
    const int height = other.bottom - other.top;
    // With a buddy from 10 to 110 and arrows 16 wide, the buddy becomes 10 to 94 and the arrows 94
    // to 110. This side wins when both styles are set.
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(buddy, other.left, other.top, other.right - other.left - width, height, TRUE);
        MoveWindow(hwnd, other.right - width, other.top, width, height, TRUE);
    } else {
        MoveWindow(buddy, other.left + width, other.top, other.right - other.left - width, height, TRUE);
        MoveWindow(hwnd, other.left, other.top, width, height, TRUE);
    }
}

// A null buddy detaches the text: the alignment and key steps then do nothing. The former buddy is
// returned.
LRESULT setBuddy(HWND hwnd, UpDownState& s, HWND buddy) {
    HWND previous = s.buddy;
    s.buddy = buddy;
    alignToBuddy(hwnd, buddy);
    watchBuddyKeys(hwnd, buddy);
    return reinterpret_cast<LRESULT>(previous);
}

// Which arrow a point is on: +1 for up (or right), -1 for down (or left).
int arrowAt(HWND hwnd, POINT point) {
    RECT client;
    GetClientRect(hwnd, &client);
    if (isHorizontal(hwnd)) return point.x >= client.right / 2 ? 1 : -1;
    // Client coordinates start at zero, so bottom is the height. In a control 20 high, y = 9 is up
    // and y = 10 is down.
    return point.y < client.bottom / 2 ? 1 : -1;
}

void paint(HWND hwnd, const UpDownState& s) {
    ControlPaint p(hwnd, s.font);
    RECT client = p.client();
    RECT first = client, second = client;
    UINT firstArrow = DFCS_SCROLLUP, secondArrow = DFCS_SCROLLDOWN;
    if (isHorizontal(hwnd)) {
        first.right = second.left = client.right / 2;
        firstArrow = DFCS_SCROLLLEFT;
        secondArrow = DFCS_SCROLLRIGHT;
    } else {
        first.bottom = second.top = client.bottom / 2;
    }
    // The first box is "up" when vertical, "down" (left) when horizontal.
    const int firstDirection = isHorizontal(hwnd) ? -1 : 1;
    const UINT disabled = IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE;
    DrawFrameControl(p.dc(), &first, DFC_SCROLL,
                     firstArrow | DFCS_FLAT | disabled | (s.pressed == firstDirection ? DFCS_PUSHED : 0));
    DrawFrameControl(p.dc(), &second, DFC_SCROLL,
                     secondArrow | DFCS_FLAT | disabled | (s.pressed == -firstDirection ? DFCS_PUSHED : 0));
}

LRESULT onStylus(HWND hwnd, UpDownState& s, UINT message, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The second tap of a quick pair arrives as a double click, and has to step like any other
    // press.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        SetCapture(hwnd);
        s.pressed = arrowAt(hwnd, point);
        InvalidateRect(hwnd, nullptr, FALSE);
        step(hwnd, s, s.pressed);
        // The first step is immediate; the timer covers the repeats, at about 500 ms after the
        // press and then every 100 ms.
        SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
    } else if (message == WM_LBUTTONUP && s.pressed) {
        // Cleared before ReleaseCapture, which brings WM_CAPTURECHANGED to this control. A release
        // that comes after the capture was lost finds pressed at 0 and reports no end of
        // scrolling.
        s.pressed = 0;
        KillTimer(hwnd, kRepeatTimer);
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        reportScroll(hwnd, s, SB_ENDSCROLL);
    }
    return 0;
}

LRESULT rangeMessage(HWND hwnd, UpDownState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case UDM_SETRANGE:
            // The low word holds the upper value and the high word the lower one. Both are signed
            // 16-bit numbers, so 0xFFFF means -1.
            s.high = static_cast<short>(LOWORD(lParam));
            s.low = static_cast<short>(HIWORD(lParam));
            s.position = std::clamp(s.position, lowEnd(s), highEnd(s));
            return 0;
        case UDM_SETRANGE32:
            s.low = static_cast<int>(wParam);
            s.high = static_cast<int>(lParam);
            s.position = std::clamp(s.position, lowEnd(s), highEnd(s));
            return 0;
        case UDM_GETRANGE: return MAKELRESULT(s.high, s.low);
        case UDM_GETRANGE32:
            // Either address may be null when the caller wants just one end of the range.
            if (auto* low = reinterpret_cast<int*>(wParam)) *low = s.low;
            if (auto* high = reinterpret_cast<int*>(lParam)) *high = s.high;
            return 0;
        default: (void)hwnd; return 0;
    }
}

LRESULT positionMessage(HWND hwnd, UpDownState& s, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case UDM_SETPOS: return setPosition(hwnd, s, static_cast<short>(LOWORD(lParam)));
        case UDM_SETPOS32: return setPosition(hwnd, s, static_cast<int>(lParam));
        case UDM_GETPOS: {
            const bool read = readBuddy(hwnd, s);
            // The high word is 1 when the buddy's text could not be used; the low word then still
            // carries the last stored position.
            return MAKELRESULT(s.position, read ? 0 : 1);
        }
        case UDM_GETPOS32: {
            const bool read = readBuddy(hwnd, s);
            if (auto* failed = reinterpret_cast<BOOL*>(lParam)) *failed = read ? FALSE : TRUE;
            return s.position;
        }
        default: return 0;
    }
}

LRESULT handleMessage(HWND hwnd, UpDownState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The automatic buddy is the sibling just before this control in the window order, so
            // it has to exist before the control is created.
            if (styleOf(hwnd) & UDS_AUTOBUDDY) setBuddy(hwnd, s, GetWindow(hwnd, GW_HWNDPREV));
            return 0;
        case WM_PAINT: paint(hwnd, s); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP: return onStylus(hwnd, s, message, lParam);
        case WM_TIMER:
            // Checking pressed makes a tick that was already queued when the press ended harmless.
            if (wParam == kRepeatTimer && s.pressed) {
                step(hwnd, s, s.pressed);
                // Setting the same timer again replaces its interval, which turns the first long
                // pause into the short one.
                SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the press without a release, so repeating
            // has to stop here too.
            KillTimer(hwnd, kRepeatTimer);
            s.pressed = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN:
            if ((styleOf(hwnd) & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN))
                step(hwnd, s, wParam == VK_UP ? 1 : -1);
            return 0;
        case UDM_SETBUDDY: return setBuddy(hwnd, s, reinterpret_cast<HWND>(wParam));
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s.buddy);
        case UDM_SETRANGE:
        case UDM_SETRANGE32:
        case UDM_GETRANGE:
        case UDM_GETRANGE32: return rangeMessage(hwnd, s, message, wParam, lParam);
        case UDM_SETPOS:
        case UDM_SETPOS32:
        case UDM_GETPOS:
        case UDM_GETPOS32: return positionMessage(hwnd, s, message, wParam, lParam);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void registerUpDownClass() {
    registerControlClass(UPDOWN_CLASS, controlProc<UpDownState, handleMessage>);
    // These two messages carry addresses that the control writes its answers through.
    declareAddressMessages({UDM_GETRANGE32, UDM_GETPOS32});
}

}  // namespace plat::controls
