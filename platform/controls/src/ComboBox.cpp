// The combo box: a field above a list of choices. The list is a "ComboLBox" window, a child under the field for
// CBS_SIMPLE, otherwise a popup dropped under the field while the combo box holds the stylus, made at the first
// drop (its items are kept until then without a window). The field is an "Edit" child for CBS_SIMPLE and
// CBS_DROPDOWN, and is drawn here for CBS_DROPDOWNLIST.
#include "plat/controls/ComboBox.h"
#include "plat/controls/Edit.h"

#include "ControlLook.h"
#include "ControlRegistry.h"
#include "ListBoxInternal.h"
#include "plat/AddressMessages.h"
#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/controls/ListBox.h"

#include <algorithm>
#include <memory>
#include <string>

namespace plat {
namespace {

using controls::notifyCommand;
using controls::scaled;
using controls::stateOf;

struct ComboBox {
    ComboBox(HWND window, const CREATESTRUCT& cs) : hwnd(window), list(window, listStyleFor(cs.style)) {}

    static DWORD listStyleFor(DWORD comboStyle) {
        return LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | ((comboStyle & CBS_SORT) ? LBS_SORT : 0) | WS_BORDER |
               ((comboStyle & 0x3) == CBS_SIMPLE ? WS_CHILD | WS_VISIBLE : WS_POPUP);
    }

    HWND hwnd = nullptr;
    ComboList list;
    HWND edit = nullptr;
    WNDPROC editProc = nullptr;
    HFONT font = nullptr;
    int dropHeight = 0;  // the most the dropped list may take, from the height the combo box was created with
    int droppedWidth = 0;
    bool dropped = false;
    bool hasFocus = false;
    bool listTracking = false;  // the stylus went down on the dropped list, which follows it until it is lifted
    bool fillingEdit = false;  // the edit's text changes because the selection did, not by the user
    int selectionWhenDropped = -1;

    DWORD kind() const { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x3; }
    bool isSimple() const { return kind() == CBS_SIMPLE; }
    bool isDropList() const { return kind() == CBS_DROPDOWNLIST; }

    int fieldHeight() const { return controls::fontHeight(font) + scaled(6); }
    int buttonWidth() const { return isSimple() ? 0 : std::max(GetSystemMetrics(SM_CXVSCROLL), scaled(13)); }
    RECT clientRect() const {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        return rc;
    }
    RECT fieldRect() const {
        RECT rc = clientRect();
        rc.bottom = fieldHeight();
        return rc;
    }
    RECT buttonRect() const {
        RECT rc = fieldRect();
        InflateRect(&rc, -1, -1);
        rc.left = rc.right - buttonWidth();
        return rc;
    }

    LRESULT toList(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return list.send(message, wParam, lParam);
    }
    int selection() const { return static_cast<int>(toList(LB_GETCURSEL)); }
    std::u16string itemText(int index) const {
        const LRESULT length = toList(LB_GETTEXTLEN, static_cast<WPARAM>(index));
        if (length < 0) return {};
        std::u16string text(static_cast<size_t>(length), u'\0');
        toList(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        return text;
    }
    void notify(int code) { notifyCommand(hwnd, code); }

    // The field shows the selected item: the edit takes its text, all of it selected.
    void showSelection() {
        if (edit) {
            fillingEdit = true;
            SetWindowText(edit, itemText(selection()).c_str());
            SendMessage(edit, EM_SETSEL, 0, -1);
            fillingEdit = false;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    void select(int index) {
        toList(LB_SETCURSEL, static_cast<WPARAM>(index));
        showSelection();
    }

    void create(const CREATESTRUCT& cs);
    void layout();
    void drop();
    void closeUp(bool accepted);
    bool key(UINT vk, bool alt);
    void stylusDown(POINT client);
    void stylusToList(UINT message, POINT client);
    void focusGained();
    void focusLost(HWND newFocus);
    void fromChild(HWND child, int code);
    void paint();
};

LRESULT CALLBACK comboEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void ComboBox::create(const CREATESTRUCT& cs) {
    // The scroll bar styles speak of the list, which scrolls by keys; the field itself has no bars.
    SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<DWORD>(cs.style) & ~(WS_VSCROLL | WS_HSCROLL)));
    if (isSimple()) list.makeWindow();  // always shown
    WNDCLASS editClass{};
    if (!isDropList() && GetClassInfo(nullptr, u"Edit", &editClass)) {
        edit = CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 1, 1, hwnd, nullptr,
                              nullptr, nullptr);
        if (edit) {
            editProc = reinterpret_cast<WNDPROC>(GetWindowLong(edit, GWL_WNDPROC));
            SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(comboEditProc));
        }
    }
    dropHeight = std::max(cs.cy - fieldHeight(), scaled(40));
    SetWindowPos(hwnd, nullptr, 0, 0, cs.cx, isSimple() ? cs.cy : fieldHeight(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    layout();
}

void ComboBox::layout() {
    const RECT field = fieldRect();
    const int inset = scaled(2);
    if (edit)
        MoveWindow(edit, field.left + 1 + inset, field.top + 1 + inset / 2,
                   field.right - field.left - buttonWidth() - 2 - inset, field.bottom - field.top - 2 - inset, TRUE);
    if (isSimple()) {
        const RECT client = clientRect();
        MoveWindow(list.window(), 0, field.bottom, client.right, std::max<int>(0, client.bottom - field.bottom), TRUE);
    }
    if (font) {
        if (edit) SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        toList(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

void ComboBox::drop() {
    if (dropped || isSimple() || !list.makeWindow()) return;
    notify(CBN_DROPDOWN);
    selectionWhenDropped = selection();
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    const int border = 2 * GetSystemMetrics(SM_CYBORDER);
    const int itemHeight = static_cast<int>(toList(LB_GETITEMHEIGHT));
    const int count = std::max(1, static_cast<int>(toList(LB_GETCOUNT)));
    // Whole items only, between the title bar and the menu bar: below the field where they fit, else on the side
    // with more room.
    RECT work{};
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0))
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto itemsIn = [&](int room) { return std::max(1, (room - border) / std::max(1, itemHeight)); };
    const int wanted = std::min(count, itemsIn(std::max(itemHeight, dropHeight)));
    const int below = itemsIn(work.bottom - rc.bottom), above = itemsIn(rc.top - work.top);
    const bool upwards = wanted > below && above > below;
    const int height = std::min(wanted, upwards ? above : below) * itemHeight + border;
    const int width = std::max<int>(droppedWidth, rc.right - rc.left);
    SetWindowPos(list.window(), HWND_TOP, rc.left, upwards ? rc.top - height : rc.bottom, width, height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (selectionWhenDropped >= 0) toList(LB_SETTOPINDEX, static_cast<WPARAM>(selectionWhenDropped));
    dropped = true;
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Closing by choosing keeps the selection; cancelling puts back the one from before the list opened.
void ComboBox::closeUp(bool accepted) {
    if (!dropped) return;
    dropped = false;
    listTracking = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (const HWND shown = list.window()) ShowWindow(shown, SW_HIDE);
    if (!accepted && selection() != selectionWhenDropped) select(selectionWhenDropped);
    notify(accepted ? CBN_SELENDOK : CBN_SELENDCANCEL);
    notify(CBN_CLOSEUP);
    InvalidateRect(hwnd, nullptr, TRUE);
}

bool ComboBox::key(UINT vk, bool alt) {
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (dropped)
            closeUp(true);
        else
            drop();
        return true;
    }
    if (dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
        closeUp(vk == VK_RETURN);
        return true;
    }
    // With an edit box, Home, End and the page keys stay the edit's while the list is closed.
    const bool listKey = vk == VK_UP || vk == VK_DOWN ||
                         ((dropped || isDropList()) && (vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT));
    if (!listKey) return false;
    // The list's keys move its selection and announce it: the list needs its window for that.
    if (list.makeWindow()) toList(WM_KEYDOWN, vk);
    return true;
}

void ComboBox::stylusDown(POINT client) {
    if (dropped) {
        POINT screen = client;
        ClientToScreen(hwnd, &screen);
        RECT listRect{};
        GetWindowRect(list.window(), &listRect);
        if (PtInRect(&listRect, screen)) {
            listTracking = true;
            stylusToList(WM_LBUTTONDOWN, client);
        } else {
            closeUp(false);
        }
        return;
    }
    SetFocus(hwnd);
    const RECT button = buttonRect();
    if (isDropList() || PtInRect(&button, client)) drop();
}

// While the list is dropped the combo box holds the stylus and hands the list what falls to it.
void ComboBox::stylusToList(UINT message, POINT client) {
    POINT inList = client;
    MapWindowPoints(hwnd, list.window(), &inList, 1);
    toList(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(inList.x, inList.y));
}

void ComboBox::focusGained() {
    if (hasFocus) return;
    hasFocus = true;
    notify(CBN_SETFOCUS);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ComboBox::focusLost(HWND newFocus) {
    if (newFocus == hwnd || (edit && newFocus == edit)) return;
    closeUp(false);
    if (!hasFocus) return;
    hasFocus = false;
    notify(CBN_KILLFOCUS);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ComboBox::fromChild(HWND child, int code) {
    if (child && child == list.window()) {
        if (code == LBN_SELCHANGE) {
            showSelection();
            notify(CBN_SELCHANGE);
        } else if (code == LBN_DBLCLK && isSimple()) {
            notify(CBN_DBLCLK);
        } else if (code == kComboListTapEnded) {
            closeUp(true);
        }
        return;
    }
    if (child != edit) return;
    switch (code) {
        case EN_CHANGE:
            if (!fillingEdit) notify(CBN_EDITCHANGE);
            break;
        case EN_UPDATE:
            if (!fillingEdit) notify(CBN_EDITUPDATE);
            break;
        case EN_SETFOCUS: focusGained(); break;
        case EN_KILLFOCUS: focusLost(GetFocus()); break;
    }
}

void ComboBox::paint() {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    const RECT client = clientRect();
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const RECT field = fieldRect();
    controls::frameRect(dc, field);
    if (!isSimple()) {
        RECT button = buttonRect();
        DrawFrameControl(dc, &button, DFC_SCROLL,
                         DFCS_SCROLLDOWN | (dropped ? DFCS_PUSHED : 0) | (IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE));
    }
    if (!edit) {
        RECT text = field;
        InflateRect(&text, -scaled(2), -scaled(2));
        text.right = buttonRect().left - scaled(1);
        const bool highlighted = hasFocus && !dropped;
        if (highlighted) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
        const HGDIOBJ oldFont = SelectObject(dc, controls::fontOrSystem(font));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        text.left += scaled(1);
        DrawText(dc, itemText(selection()).c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &ps);
}

// The messages that only pass the list's answer on, and the list message each one is.
UINT listMessageFor(UINT message) {
    switch (message) {
        case CB_ADDSTRING: return LB_ADDSTRING;
        case CB_INSERTSTRING: return LB_INSERTSTRING;
        case CB_GETCOUNT: return LB_GETCOUNT;
        case CB_GETCURSEL: return LB_GETCURSEL;
        case CB_GETLBTEXT: return LB_GETTEXT;
        case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
        case CB_FINDSTRING: return LB_FINDSTRING;
        case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
        case CB_GETITEMDATA: return LB_GETITEMDATA;
        case CB_SETITEMDATA: return LB_SETITEMDATA;
        case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
        case CB_GETTOPINDEX: return LB_GETTOPINDEX;
        case CB_SETTOPINDEX: return LB_SETTOPINDEX;
    }
    return 0;
}

LRESULT comboMessage(ComboBox& combo, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const UINT listMessage = listMessageFor(message)) return combo.toList(listMessage, wParam, lParam);
    switch (message) {
        case CB_DELETESTRING: {
            const bool wasSelected = static_cast<int>(wParam) == combo.selection();
            const LRESULT left = combo.toList(LB_DELETESTRING, wParam);
            if (wasSelected) combo.showSelection();
            return left;
        }
        case CB_RESETCONTENT:
            combo.toList(LB_RESETCONTENT);
            combo.showSelection();
            return CB_OKAY;
        case CB_SETCURSEL:
            combo.select(static_cast<int>(wParam));
            return combo.selection() == static_cast<int>(wParam) && wParam != static_cast<WPARAM>(-1) ? combo.selection()
                                                                                                     : CB_ERR;
        case CB_SELECTSTRING: {
            const LRESULT found = combo.toList(LB_FINDSTRING, wParam, lParam);
            if (found != LB_ERR) combo.select(static_cast<int>(found));
            return found;
        }
        case CB_SHOWDROPDOWN:
            if (wParam)
                combo.drop();
            else
                combo.closeUp(false);
            return TRUE;
        case CB_GETDROPPEDSTATE: return combo.dropped;
        case CB_SETDROPPEDWIDTH: combo.droppedWidth = static_cast<int>(wParam); [[fallthrough]];
        case CB_GETDROPPEDWIDTH: {
            RECT rc{};
            GetWindowRect(combo.hwnd, &rc);
            return std::max<LRESULT>(combo.droppedWidth, rc.right - rc.left);
        }
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lParam) return FALSE;
            RECT rc{};
            GetWindowRect(combo.hwnd, &rc);
            const int width = std::max<int>(combo.droppedWidth, rc.right - rc.left);
            *reinterpret_cast<RECT*>(lParam) = RECT{rc.left, rc.top, rc.left + width, rc.bottom + combo.dropHeight};
            return TRUE;
        }
        case CB_GETEDITSEL:
            if (!combo.edit) return CB_ERR;
            return SendMessage(combo.edit, EM_GETSEL, wParam, lParam);
        case CB_SETEDITSEL:
            if (!combo.edit) return CB_ERR;
            SendMessage(combo.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                        static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))));
            return TRUE;
        case CB_LIMITTEXT:
            if (!combo.edit) return CB_ERR;
            SendMessage(combo.edit, EM_LIMITTEXT, wParam, 0);
            return TRUE;
    }
    return DefWindowProc(combo.hwnd, message, wParam, lParam);
}

// The field's text: the edit's, or the selected item's.
LRESULT textMessage(ComboBox& combo, UINT message, WPARAM wParam, LPARAM lParam) {
    if (combo.edit) return SendMessage(combo.edit, message, wParam, lParam);
    const std::u16string text = combo.itemText(combo.selection());
    if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
    if (message == WM_SETTEXT) return CB_ERR;
    auto* out = reinterpret_cast<char16_t*>(lParam);
    const size_t room = static_cast<size_t>(wParam);
    if (!out || room == 0) return 0;
    const size_t copied = std::min(text.size(), room - 1);
    std::copy_n(text.c_str(), copied, out);
    out[copied] = u'\0';
    return static_cast<LRESULT>(copied);
}

bool altHeld(UINT keyMessage) { return keyMessage == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0; }

LRESULT CALLBACK comboEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboBox* combo = stateOf<ComboBox>(GetParent(hwnd));
    if (!combo) return DefWindowProc(hwnd, message, wParam, lParam);
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && combo->key(static_cast<UINT>(wParam), altHeld(message)))
        return 0;
    if (message == WM_GETDLGCODE && combo->dropped)
        return CallWindowProc(combo->editProc, hwnd, message, wParam, lParam) | controls::kDlgCodeWantAllKeys;
    return CallWindowProc(combo->editProc, hwnd, message, wParam, lParam);
}

LRESULT handleMessage(ComboBox& combo, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = combo.hwnd;
    switch (message) {
        case WM_CREATE: combo.create(*reinterpret_cast<const CREATESTRUCT*>(lParam)); return 0;
        case WM_DESTROY: combo.list.destroyWindow(); return 0;
        case WM_SIZE: combo.layout(); return 0;
        case WM_PAINT: combo.paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            combo.font = reinterpret_cast<HFONT>(wParam);
            combo.layout();
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(combo.font);
        case WM_GETDLGCODE:
            return controls::kDlgCodeWantArrows | (combo.dropped ? controls::kDlgCodeWantAllKeys : 0);
        case WM_SETFOCUS:
            if (combo.edit)
                SetFocus(combo.edit);
            else
                combo.focusGained();
            return 0;
        case WM_KILLFOCUS: combo.focusLost(reinterpret_cast<HWND>(wParam)); return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (combo.key(static_cast<UINT>(wParam), altHeld(message))) return 0;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            combo.stylusDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            if (combo.listTracking) {
                if (message == WM_LBUTTONUP) combo.listTracking = false;
                combo.stylusToList(message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            }
            return 0;
        case WM_CANCELMODE: combo.closeUp(false); return 0;
        case WM_COMMAND:
            combo.fromChild(reinterpret_cast<HWND>(lParam), static_cast<int>(HIWORD(wParam)));
            return 0;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
        case WM_SETTEXT: return textMessage(combo, message, wParam, lParam);
        case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); break;
    }
    if (message >= CB_GETEDITSEL && message <= CB_SETDROPPEDWIDTH) return comboMessage(combo, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK comboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controls::withState<ComboBox>(hwnd, message, wParam, lParam, handleMessage);
}

}  // namespace

void registerComboBoxClass() {
    controls::registerControlClass(WC_COMBOBOX, comboBoxProc);
    declareAddressMessages({CB_ADDSTRING, CB_INSERTSTRING, CB_GETLBTEXT, CB_FINDSTRING, CB_FINDSTRINGEXACT,
                            CB_SELECTSTRING, CB_GETDROPPEDCONTROLRECT, CB_GETEDITSEL});
}

}  // namespace plat
