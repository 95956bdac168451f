// Keyboard navigation in a dialog: Tab through the tab stops, arrows inside a group, Enter for the default
// button, Escape for Cancel, each left to a control that asks for the key through WM_GETDLGCODE.
#include "DialogState.h"

#include "plat/Input.h"
#include "plat/controls/Button.h"
#include "plat/controls/Edit.h"

#include <algorithm>
#include <vector>

namespace plat::dialog {
namespace {

std::vector<HWND> childrenInOrder(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

DWORD styleOf(HWND hwnd) { return DWORD(GetWindowLong(hwnd, GWL_STYLE)); }

// By the control's own style: a dialog that is not shown yet still has its first tab stop.
bool canTakeFocus(HWND hwnd) { return (styleOf(hwnd) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

bool isControlParent(HWND hwnd) { return DWORD(GetWindowLong(hwnd, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT; }

// The dialog's controls in tab order: a child dialog that is a control parent (a page hosted in the dialog) is
// not a control itself, its own controls take its place; a hidden or disabled one has none to give.
void appendControls(HWND parent, std::vector<HWND>& controls) {
    for (HWND child : childrenInOrder(parent)) {
        if (!isControlParent(child)) controls.push_back(child);
        else if (canTakeFocus(child)) appendControls(child, controls);
    }
}

std::vector<HWND> controlsInOrder(HWND dialog) {
    std::vector<HWND> controls;
    appendControls(dialog, controls);
    return controls;
}

// The control of the list that holds the window (the edit inside a combo box stands for the combo box).
HWND controlHolding(const std::vector<HWND>& controls, HWND dialog, HWND hwnd) {
    for (; hwnd && hwnd != dialog; hwnd = GetParent(hwnd))
        if (std::find(controls.begin(), controls.end(), hwnd) != controls.end()) return hwnd;
    return nullptr;
}

bool isPushButton(UINT code) { return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON); }

// The next (or previous) child after `from`, going round once, that `accept` takes; `from` itself when none.
template <class Accept>
HWND stepRound(const std::vector<HWND>& children, HWND from, bool previous, Accept accept) {
    const int count = int(children.size());
    if (count == 0) return nullptr;
    int start = -1;
    for (int i = 0; i < count; ++i)
        if (children[i] == from) start = i;
    if (start < 0) start = previous ? 0 : count - 1;
    const int step = previous ? count - 1 : 1;
    for (int n = 1, i = (start + step) % count; n <= count; ++n, i = (i + step) % count)
        if (accept(children[i])) return children[i];
    return from;
}

// The button's whole style goes with the message, its type replaced, so that its other style bits stay.
void setButtonType(HWND button, DWORD type) {
    const DWORD style = styleOf(button) & 0xFFFF;
    SendMessage(button, BM_SETSTYLE, (style & ~BS_TYPEMASK) | type, TRUE);
}

void pressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// A focused push button is pressed where it lives, which may be a page the dialog hosts; else the default id.
void pressDefaultButton(HWND dialog) {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus) && (dialogCode(focus) & DLGC_DEFPUSHBUTTON)) {
        if (IsWindowEnabled(focus))
            SendMessage(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                        reinterpret_cast<LPARAM>(focus));
        return;
    }
    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    pressButton(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
}

void dispatch(MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
}

// Arrows move inside the group; an automatic radio button reached this way is checked as if tapped.
void arrowInGroup(HWND dialog, HWND from, bool previous) {
    HWND target = GetNextDlgGroupItem(dialog, from, previous);
    if (!target || target == from) return;
    moveDialogFocus(dialog, target);
    if ((dialogCode(target) & DLGC_RADIOBUTTON) && (styleOf(target) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessage(target, BM_CLICK, 0, 0);
}

// A control that wants all keys (DLGC_WANTMESSAGE) never gets here.
bool handleKeyDown(HWND dialog, MSG& msg, UINT code) {
    switch (msg.wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) return false;
            SendMessage(dialog, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (code & DLGC_WANTARROWS) return false;
            arrowInGroup(dialog, msg.hwnd, msg.wParam == VK_LEFT || msg.wParam == VK_UP);
            return true;
        case VK_RETURN:
            pressDefaultButton(dialog);
            return true;
        case VK_ESCAPE:
            pressButton(dialog, IDCANCEL);
            return true;
        default: return false;
    }
}

// The characters of keys the dialog took are dropped, so that no control sees them.
bool swallowChar(const MSG& msg, UINT code) {
    if (code & DLGC_WANTCHARS) return false;
    switch (msg.wParam) {
        case u'\t': return !(code & DLGC_WANTTAB);
        case u'\r':
        case 0x1B: return true;
        default: return false;
    }
}

}  // namespace

UINT dialogCode(HWND control, const MSG* msg) {
    return UINT(SendMessage(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

void refreshDefaultButton(HWND dialog, HWND focus) {
    auto state = dialogState(dialog);
    if (!state) return;
    const bool focusIsPush = focus && IsChild(dialog, focus) && isPushButton(dialogCode(focus));
    HWND wanted = focusIsPush ? focus : GetDlgItem(dialog, state->defaultId);
    for (HWND child : controlsInOrder(dialog))
        if (child != wanted && (dialogCode(child) & DLGC_DEFPUSHBUTTON)) setButtonType(child, BS_PUSHBUTTON);
    if (wanted && (dialogCode(wanted) & DLGC_UNDEFPUSHBUTTON)) setButtonType(wanted, BS_DEFPUSHBUTTON);
}

void moveDialogFocus(HWND dialog, HWND target) {
    showDialogControl(dialog, target);
    SetFocus(target);
    if (auto state = dialogState(dialog)) state->focusToRestore = target;
    refreshDefaultButton(dialog, target);
    if (dialogCode(target) & DLGC_HASSETSEL) SendMessage(target, EM_SETSEL, 0, -1);
}

void nextDialogControl(HWND dialog, WPARAM wParam, LPARAM lParam) {
    HWND target;
    if (LOWORD(lParam)) {
        target = reinterpret_cast<HWND>(wParam);
    } else {
        HWND focus = GetFocus();
        if (focus && !IsChild(dialog, focus)) focus = nullptr;
        target = GetNextDlgTabItem(dialog, focus, wParam != 0);
    }
    if (target && IsChild(dialog, target)) moveDialogFocus(dialog, target);
}

}  // namespace plat::dialog

using namespace plat::dialog;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    const auto controls = controlsInOrder(dialog);
    return stepRound(controls, controlHolding(controls, dialog, control), previous,
                     [](HWND child) { return (styleOf(child) & WS_TABSTOP) && canTakeFocus(child); });
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog) || !control || !IsChild(dialog, control)) return nullptr;
    const auto children = controlsInOrder(dialog);
    control = controlHolding(children, dialog, control);
    if (!control) return nullptr;
    // A group runs from a control with WS_GROUP up to the control before the next one.
    std::size_t at = 0;
    while (children[at] != control) ++at;
    std::size_t first = at;
    while (first > 0 && !(styleOf(children[first]) & WS_GROUP)) --first;
    std::size_t last = at + 1;
    while (last < children.size() && !(styleOf(children[last]) & WS_GROUP)) ++last;
    const std::vector<HWND> group(children.begin() + first, children.begin() + last);
    return stepRound(group, control, previous, canTakeFocus);
}

BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        const UINT code = dialogCode(msg->hwnd, msg);
        if (!(code & DLGC_WANTMESSAGE)) {
            if (msg->message == WM_KEYDOWN && handleKeyDown(dialog, *msg, code)) return TRUE;
            if (msg->message == WM_CHAR && swallowChar(*msg, code)) return TRUE;
        }
    }
    dispatch(*msg);
    return TRUE;
}
