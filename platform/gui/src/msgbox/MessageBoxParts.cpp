// The text and button children of a message box. A button is chosen when the stylus goes up on it after going
// down on it; it then tells the box with WM_COMMAND, as a push button tells its dialog.
#include "MessageBoxParts.h"

#include "../look/DeviceLook.h"

#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Window.h"

namespace plat::msgbox {
namespace {

// Creates, paints and moves the child windows that show a message box's text and buttons, and
// turns stylus presses into WM_COMMAND. The window procedures keep nothing of their own: a paint
// or a press asks lookOfBox for the parent's BoxLook, and a button finds its entry there by its
// control id. A press captures the stylus and sets pressed in that shared look; a release or a
// lost capture sets it back to -1. createParts makes the children from a finished layout, and
// layOutAgain later moves the same windows to a new one.
constexpr LPCWSTR kTextClass = u"plat.MessageBoxText";
constexpr LPCWSTR kButtonClass = u"plat.MessageBoxButton";
constexpr WORD kClicked = 0;  // the notification code of a push button's click

// Gives -1 when the look has no button with this window's id, the same value pressed holds when
// nothing is down, so callers rule out negatives before they index or compare.
int buttonIndex(const BoxLook& look, HWND button) {
    const int id = GetDlgCtrlID(button);
    for (size_t i = 0; i < look.buttons.size(); ++i)
        if (look.buttons[i].id == id) return int(i);
    return -1;
}

template <typename PaintPart>
void paintPart(HWND hwnd, PaintPart paint) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    // BeginPaint and EndPaint run even when there is no look, because an update region that is
    // never validated would keep bringing WM_PAINT.
    if (const BoxLook* look = lookOfBox(GetParent(hwnd))) paint(dc, *look);
    EndPaint(hwnd, &ps);
}

LRESULT textProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: paintPart(hwnd, [](HDC dc, const BoxLook& look) { paintText(dc, look); }); return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void setPressed(HWND button, int index) {
    const HWND box = GetParent(button);
    BoxLook* look = lookOfBox(box);
    // A release can get here twice, through WM_CAPTURECHANGED and from stylusUp itself; the second
    // call finds -1 already set and skips the repaint.
    if (!look || look->pressed == index) return;
    look->pressed = index;
    redrawBox(box);
}

void stylusUp(HWND button, LPARAM lParam) {
    const BoxLook* look = lookOfBox(GetParent(button));
    // Read before the capture is let go: ReleaseCapture brings WM_CAPTURECHANGED, whose handler
    // sets pressed to -1, and the click would be lost.
    const bool wasPressed = look && look->pressed >= 0 && look->pressed == buttonIndex(*look, button);
    if (GetCapture() == button) ReleaseCapture();
    setPressed(button, -1);
    RECT client;
    GetClientRect(button, &client);
    // The capture also delivers releases outside the button, with coordinates that may be
    // negative; those choose nothing.
    if (wasPressed && PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
        SendMessage(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), kClicked),
                    reinterpret_cast<LPARAM>(button));
}

LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            paintPart(hwnd, [hwnd](HDC dc, const BoxLook& look) {
                const int index = buttonIndex(look, hwnd);
                if (index >= 0) paintButton(dc, look, size_t(index));
            });
            return 0;
        case WM_LBUTTONDOWN:
            if (const BoxLook* look = lookOfBox(GetParent(hwnd))) {
                // The capture comes first: a sibling button that loses it clears the shared
                // pressed index, which would wipe out a press already set here.
                SetCapture(hwnd);
                setPressed(hwnd, buttonIndex(*look, hwnd));
            }
            return 0;
        case WM_LBUTTONUP: stylusUp(hwnd, lParam); return 0;
        case WM_CAPTURECHANGED: setPressed(hwnd, -1); return 0;
        // The box chooses among its buttons by keys, wherever the focus went.
        case WM_KEYDOWN: return SendMessage(GetParent(hwnd), message, wParam, lParam);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool createChild(HWND box, LPCWSTR windowClass, wstring_view text, int id, const RECT& r) {
    const wstring title(text);
    return CreateWindowEx(0, windowClass, title.c_str(), WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                          nullptr) != nullptr;
}

}  // namespace

bool createParts(HWND box, const BoxLook& look) {
    // Registration runs once, for the first box, and its outcome is kept: if it fails, later calls
    // return false as well.
    static const bool registered =
        look::registerLayerClass(kTextClass, textProc) && look::registerLayerClass(kButtonClass, buttonProc);
    if (!registered || !createChild(box, kTextClass, look.text, kTextId, look.textArea)) return false;
    for (const BoxButton& button : look.buttons)
        if (!createChild(box, kButtonClass, buttonText(button.id), button.id, button.rect)) return false;
    return true;
}

// RDW_UPDATENOW paints before the call returns, so a press shows at once instead of waiting for
// the message queue.
void redrawBox(HWND box) { RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

void layOutAgain(HWND box, BoxLook& look) {
    // The new look replaces the old one whole, so the focused and pressed indices have to be
    // carried over before the move.
    BoxLook fresh = layOutBox(look.text, look.caption, look.type);
    fresh.focused = look.focused;
    fresh.pressed = look.pressed;
    look = std::move(fresh);
    const RECT& at = look.window;
    // The moves pass FALSE for repainting; the single redrawBox at the end draws the box and its
    // parts in their new places.
    MoveWindow(box, at.left, at.top, at.right - at.left, at.bottom - at.top, FALSE);
    auto place = [box](int id, const RECT& r) {
        if (HWND part = GetDlgItem(box, id)) MoveWindow(part, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    };
    place(kTextId, look.textArea);
    for (const BoxButton& button : look.buttons) place(button.id, button.rect);
    redrawBox(box);
}

}  // namespace plat::msgbox
