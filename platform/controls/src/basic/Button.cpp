// The "Button" class: push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons, drawn flat,
// pressed by the stylus (released inside) or by Space and the action key, telling the parent with BN_CLICKED.
#include "plat/controls/Button.h"

#include "ControlSupport.h"

#include "plat/Strings.h"

#include <string>

namespace plat::controls {
namespace {

// Runs a button from its window messages, with the state here kept per window and handed to
// handleMessage by controlProc. Stylus and key messages go to onInput and BM_* messages to
// onButtonMessage; both change the state through setCheck and setPushed, which ask for a repaint
// when the value really changes. A finished press ends in click, which updates the check mark and
// then tells the parent. WM_PAINT reads the state and the style bits and picks one of four
// painters by button kind. The kind is not stored here: kindOf reads it from the window style at
// each use, so BM_SETSTYLE takes effect at once.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;    // drawn pressed: the stylus or Space is down on it, or BM_SETSTATE said so
    bool tracking = false;  // the stylus went down on it and has not come up
    bool focused = false;
    HFONT font = nullptr;
};

DWORD kindOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool isCheckBox(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool isRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// No erase is asked for, because the painters fill their own background.
void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

void setCheck(HWND hwnd, ButtonState& s, UINT check) {
    if (s.check == check) return;
    s.check = check;
    redraw(hwnd);
}

// The siblings from the group's first (WS_GROUP) window up to the next group.
template <typename Visit>
void forEachInGroup(HWND hwnd, Visit visit) {
    HWND first = hwnd;
    // Walks back through the siblings to the nearest one with WS_GROUP, which may be hwnd itself;
    // without one, the very first sibling starts the group.
    while (!(GetWindowLong(first, GWL_STYLE) & WS_GROUP)) {
        HWND previous = GetWindow(first, GW_HWNDPREV);
        if (!previous) break;
        first = previous;
    }
    for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
        // The first window is exempt because it usually carries WS_GROUP itself. With siblings A
        // (group), B, C, D (group), a call for C goes back to A, visits A, B and C and stops at D.
        if (w != first && (GetWindowLong(w, GWL_STYLE) & WS_GROUP)) break;
        visit(w);
    }
}

void checkRadioInGroup(HWND hwnd) {
    forEachInGroup(hwnd, [hwnd](HWND w) {
        // The kind bits mean something else in other window classes, so a match here still needs
        // the class name compared below.
        if (w == hwnd || kindOf(w) != BS_AUTORADIOBUTTON) return;
        WCHAR className[16];
        GetClassName(w, className, 16);
        // The other button's state belongs to its own window, so it is cleared by message instead
        // of directly.
        if (lstrcmpiW(className, WC_BUTTON) == 0) SendMessage(w, BM_SETCHECK, BST_UNCHECKED, 0);
    });
    SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
}

// What a completed press does: the automatic kinds change their own state, then the parent hears of it.
void click(HWND hwnd, ButtonState& s) {
    switch (kindOf(hwnd)) {
        // An indeterminate box becomes checked here, as whatever is not checked does.
        case BS_AUTOCHECKBOX: setCheck(hwnd, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
        // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate and back to unchecked.
        case BS_AUTO3STATE: setCheck(hwnd, s, (s.check + 1) % 3); break;
        case BS_AUTORADIOBUTTON: checkRadioInGroup(hwnd); break;
        default: break;
    }
    // Sent after the state change, so a parent that asks BM_GETCHECK in its handler gets the new
    // value. The handler may also destroy the button, so neither this function nor its callers
    // touch the state afterwards.
    notifyParent(hwnd, BN_CLICKED);
}

void setPushed(HWND hwnd, ButtonState& s, bool pushed) {
    // While the stylus is dragged inside the button, each move arrives here with the same value;
    // returning early saves the repaints.
    if (s.pushed == pushed) return;
    s.pushed = pushed;
    redraw(hwnd);
}

bool pointInside(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    // The coordinates are read as signed values: with the stylus captured, a point left of or
    // above the button is negative. PtInRect counts the right and bottom edges as outside.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&client, p) != FALSE;
}

UINT dialogCode(DWORD kind) {
    switch (kind) {
        // The dialog manager reads these codes to move the default frame between push buttons and
        // to treat radio buttons as a group; check boxes and owner-drawn buttons give the plain
        // code.
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
    }
}

UINT textFormat(DWORD style, UINT horizontalDefault) {
    // DT_VCENTER works for single lines only, so drawLabel centres wrapped text vertically by
    // itself.
    UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves both as the mask and as a case.
    // With neither bit set, the caller's default applies: centred for push buttons, left for check
    // boxes and radio buttons.
    switch (style & BS_CENTER) {
        case BS_LEFT: return format | DT_LEFT;
        case BS_RIGHT: return format | DT_RIGHT;
        case BS_CENTER: return format | DT_CENTER;
        default: return format | horizontalDefault;
    }
}

std::u16string textOf(HWND hwnd) {
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)), u'\0');
    // The count includes the terminator, which lands on the one the string already holds past its
    // last character.
    GetWindowText(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    return text;
}

void drawLabel(HDC dc, HWND hwnd, RECT area, UINT format, bool focused) {
    const std::u16string text = textOf(hwnd);
    // Comes after the painters have set the parent's colours, so grey wins on a disabled button.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (format & DT_WORDBREAK) {
        // A wrapped label is centred as a block, as a single line is.
        RECT measure = area;
        DrawText(dc, text.c_str(), -1, &measure, format | DT_CALCRECT);
        const int offset = ((area.bottom - area.top) - (measure.bottom - measure.top)) / 2;
        // A label taller than its area keeps its top, so the first lines stay visible. A block 26
        // high in an area of 40 moves down by 7.
        if (offset > 0) area.top += offset;
    }
    DrawText(dc, text.c_str(), -1, &area, format);
    if (focused && !text.empty()) {
        RECT box = area;
        // Measures the text from the top left corner with the alignment removed; the lines below
        // then put the box where DrawText placed the text. For an area from 10 to 110 and a text
        // 40 wide, centring gives a left edge of 10 + (100 - 40) / 2 = 40.
        DrawText(dc, text.c_str(), -1, &box, (format & ~(DT_VCENTER | DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
        const int width = box.right - box.left, height = box.bottom - box.top;
        if (format & DT_CENTER) box.left = area.left + (area.right - area.left - width) / 2;
        if (format & DT_RIGHT) box.left = area.right - width;
        if (format & DT_VCENTER) box.top = area.top + (area.bottom - area.top - height) / 2;
        box.right = box.left + width;
        box.bottom = box.top + height;
        InflateRect(&box, scaled(2), scaled(1));
        DrawFocusRect(dc, &box);
    }
}

void framePixels(HDC dc, RECT r, int thickness, int colorIndex) {
    HBRUSH brush = GetSysColorBrush(colorIndex);
    // The four strips lie inside r, so the frame does not reach past the client area; they overlap
    // at the corners, which is harmless in one solid colour.
    const RECT sides[] = {{r.left, r.top, r.right, r.top + thickness},
                          {r.left, r.bottom - thickness, r.right, r.bottom},
                          {r.left, r.top, r.left + thickness, r.bottom},
                          {r.right - thickness, r.top, r.right, r.bottom}};
    for (const RECT& side : sides) FillRect(dc, &side, brush);
}

void paintPush(HWND hwnd, const ButtonState& s, HDC dc, RECT client) {
    // Called even when the pressed look ignores the brush, because it also sets the text colours
    // on the DC. The highlight colour must therefore be set after it.
    HBRUSH face = parentColors(hwnd, dc, WM_CTLCOLORBTN, COLOR_BTNFACE, COLOR_BTNTEXT);
    if (s.pushed) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        FillRect(dc, &client, face);
    }
    const bool isDefault = kindOf(hwnd) == BS_DEFPUSHBUTTON;
    framePixels(dc, client, scaled(isDefault ? 2 : 1), COLOR_WINDOWFRAME);
    RECT inner = client;
    InflateRect(&inner, -scaled(4), -scaled(2));
    drawLabel(dc, hwnd, inner, textFormat(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)), DT_CENTER),
              s.focused);
}

void paintCheckOrRadio(HWND hwnd, const ButtonState& s, HDC dc, RECT client) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    FillRect(dc, &client, parentColors(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT));
    const int box = scaled(13);
    const bool boxRight = (style & BS_LEFTTEXT) != 0;
    RECT mark;
    mark.left = boxRight ? client.right - box : client.left;
    // Centres the mark vertically: a client 20 high and a box of 13 leave 3 pixels above it.
    mark.top = client.top + (client.bottom - client.top - box) / 2;
    mark.right = mark.left + box;
    mark.bottom = mark.top + box;
    UINT state = DFCS_FLAT;
    // Radio is tested first, since BM_SETCHECK can make a radio button indeterminate too, and it
    // must still be drawn round.
    if (isRadio(kindOf(hwnd))) state |= DFCS_BUTTONRADIO;
    else if (s.check == BST_INDETERMINATE) state |= DFCS_BUTTON3STATE;
    // An indeterminate box gets this flag as well as DFCS_BUTTON3STATE.
    if (s.check != BST_UNCHECKED) state |= DFCS_CHECKED;
    if (s.pushed) state |= DFCS_PUSHED;
    if (!IsWindowEnabled(hwnd)) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &mark, DFC_BUTTON, state);
    RECT text = client;
    const int gap = box + scaled(5);
    // The label gives up the mark's width and a small gap on the side where the mark stands.
    if (boxRight) text.right -= gap;
    else text.left += gap;
    drawLabel(dc, hwnd, text, textFormat(style, DT_LEFT), s.focused);
}

// A group box draws its frame and label only: the controls it surrounds may lie beneath it.
void paintGroupBox(HWND hwnd, HDC dc, RECT client) {
    HBRUSH background = parentColors(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT);
    const std::u16string text = textOf(hwnd);
    TEXTMETRICW metrics;
    GetTextMetrics(dc, &metrics);
    RECT frame = client;
    // The upper frame line runs through the middle of the label's row: with a text height of 16 it
    // starts 8 pixels down.
    frame.top += metrics.tmHeight / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (text.empty()) return;
    SIZE extent;
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const int pad = scaled(2);
    // Leaves a pad on both sides of the text. At 96 dots per inch, a text 60 wide gives a label
    // from 8 to 72.
    RECT label{client.left + scaled(8), client.top, client.left + scaled(8) + extent.cx + 2 * pad,
               client.top + metrics.tmHeight};
    if (label.right > client.right) label.right = client.right;
    // Paints out the piece of frame behind the label; it must come after DrawEdge and before the
    // text.
    FillRect(dc, &label, background);
    InflateRect(&label, -pad, 0);
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_LEFT | DT_TOP);
}

void paintOwnerDrawn(HWND hwnd, const ButtonState& s, HDC dc, RECT client) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    // A change of focus or of the pressed look also repaints the whole button, so the parent is
    // asked to draw everything, with the present state in itemState.
    item.itemAction = ODA_DRAWENTIRE;
    if (s.pushed) item.itemState |= ODS_SELECTED;
    if (s.focused) item.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd)) item.itemState |= ODS_DISABLED;
    item.hwndItem = hwnd;
    item.hDC = dc;
    item.rcItem = client;
    // The structure lives on this stack frame, so the message has to be sent, not posted. Without
    // a parent nothing is drawn.
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void paint(HWND hwnd, const ButtonState& s) {
    // Opened before the kinds part ways, so BeginPaint and EndPaint run even for an owner-drawn
    // button whose parent draws nothing; otherwise WM_PAINT would keep coming.
    ControlPaint p(hwnd, s.font);
    const DWORD kind = kindOf(hwnd);
    if (kind == BS_OWNERDRAW) paintOwnerDrawn(hwnd, s, p.dc(), p.client());
    else if (kind == BS_GROUPBOX) paintGroupBox(hwnd, p.dc(), p.client());
    else if (isCheckBox(kind) || isRadio(kind)) paintCheckOrRadio(hwnd, s, p.dc(), p.client());
    else paintPush(hwnd, s, p.dc(), p.client());
}

bool activatesByKey(WPARAM key) { return key == VK_SPACE || key == VK_RETURN; }

LRESULT onInput(HWND hwnd, ButtonState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click;
        // taking it as a press lets both count.
        case WM_LBUTTONDBLCLK:
            SetFocus(hwnd);
            // Capture brings the moves and the release here even when the stylus has left the
            // button.
            SetCapture(hwnd);
            s.tracking = true;
            setPushed(hwnd, s, true);
            return 0;
        case WM_MOUSEMOVE:
            // Sliding off lifts the button and sliding back presses it again, while the press
            // stays open.
            if (s.tracking) setPushed(hwnd, s, pointInside(hwnd, lParam));
            return 0;
        case WM_LBUTTONUP: {
            if (!s.tracking) return 0;
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be handled as
            // a cancelled press.
            s.tracking = false;
            // Must be worked out before setPushed clears the flag it reads.
            const bool clicked = s.pushed && pointInside(hwnd, lParam);
            setPushed(hwnd, s, false);
            ReleaseCapture();
            if (clicked) click(hwnd, s);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture: the press ends without a click.
            if (s.tracking) {
                s.tracking = false;
                setPushed(hwnd, s, false);
            }
            return 0;
        case WM_KEYDOWN:
            // Key repeat sends this message again and again, which setPushed ignores. Keys do
            // nothing while the stylus holds the button.
            if (activatesByKey(wParam) && !s.tracking) setPushed(hwnd, s, true);
            return 0;
        case WM_KEYUP:
            // Without the pushed test, releasing a key that was pressed in another window before
            // the focus came here would click.
            if (activatesByKey(wParam) && s.pushed && !s.tracking) {
                setPushed(hwnd, s, false);
                click(hwnd, s);
            }
            return 0;
        default: return 0;
    }
}

LRESULT onButtonMessage(HWND hwnd, ButtonState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    const DWORD kind = kindOf(hwnd);
    switch (message) {
        case BM_GETCHECK: return (isCheckBox(kind) || isRadio(kind)) ? s.check : BST_UNCHECKED;
        case BM_SETCHECK:
            // A value of 2 means indeterminate and other nonzero values mean checked; button kinds
            // without a mark ignore the message.
            if (isCheckBox(kind) || isRadio(kind))
                setCheck(hwnd, s, wParam == BST_INDETERMINATE ? BST_INDETERMINATE : wParam ? BST_CHECKED : 0);
            return 0;
        case BM_GETSTATE:
            // The check value sits in the low two bits and the flags above them: a checked button
            // with the focus answers 1 + 8 = 9.
            return s.check | (s.pushed ? BST_PUSHED : 0u) | (s.focused ? BST_FOCUS : 0u);
        case BM_SETSTATE: setPushed(hwnd, s, wParam != 0); return 0;
        case BM_SETSTYLE: {
            const LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
            // Replaces the low 16 bits, where the button styles are, and keeps the general window
            // styles such as WS_GROUP and WS_VISIBLE.
            SetWindowLong(hwnd, GWL_STYLE, (style & ~0xFFFF) | (static_cast<LONG_PTR>(wParam) & 0xFFFF));
            if (lParam) redraw(hwnd);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) click(hwnd, s);
            return 0;
        default: return 0;
    }
}

LRESULT handleMessage(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE && kindOf(hwnd) == BS_GROUPBOX) {
        // The controls a group box surrounds show through it and take the stylus beneath it.
        SetWindowLong(hwnd, GWL_EXSTYLE, GetWindowLong(hwnd, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    }
    switch (message) {
        case WM_PAINT: paint(hwnd, state); return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            state.focused = message == WM_SETFOCUS;
            // If the focus leaves while Space is held, its release goes elsewhere, so the press is
            // dropped here without a click. A stylus press is left to the capture messages.
            if (!state.focused && !state.tracking) setPushed(hwnd, state, false);
            redraw(hwnd);
            if (GetWindowLong(hwnd, GWL_STYLE) & BS_NOTIFY)
                notifyParent(hwnd, state.focused ? BN_SETFOCUS : BN_KILLFOCUS);
            return 0;
        case WM_GETDLGCODE: return dialogCode(kindOf(hwnd));
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
        case WM_KEYDOWN:
        case WM_KEYUP:
            // A group box takes no part in presses, keys or focus by stylus.
            if (kindOf(hwnd) == BS_GROUPBOX) return DefWindowProc(hwnd, message, wParam, lParam);
            return onInput(hwnd, state, message, wParam, lParam);
        case BM_GETCHECK:
        case BM_SETCHECK:
        case BM_GETSTATE:
        case BM_SETSTATE:
        case BM_SETSTYLE:
        case BM_CLICK: return onButtonMessage(hwnd, state, message, wParam, lParam);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void registerButtonClass() { registerControlClass(WC_BUTTON, controlProc<ButtonState, handleMessage>); }

}  // namespace plat::controls
