// The "Static" class: a label, an icon, a bitmap or an etched line, in the colours the parent gives through
// WM_CTLCOLORSTATIC; with SS_NOTIFY a tap on it tells the parent.
#include "plat/controls/Static.h"

#include "plat/controls/DialogCodes.h"

#include "ControlSupport.h"

#include "plat/Icons.h"

#include <string>

namespace plat::controls {
namespace {

// Paints a control whose content is chosen by its style bits, read afresh at each paint. The icon
// and bitmap handles are stored by setImage and drawn by paint, while the text stays with the
// window and is fetched when needed. paint first fills the background and then hands over to one
// drawing function for the kind. The handles are borrowed: nothing here deletes them, so a picture
// must stay alive while it is set.
struct StaticState {
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

UINT textFormat(DWORD style) {
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    // The type bits form one value, not separate flags, so they are masked and compared as a
    // whole. Types not named here get left-aligned, wrapped text.
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: return format | DT_CENTER | DT_WORDBREAK;
        case SS_RIGHT: return format | DT_RIGHT | DT_WORDBREAK;
        case SS_LEFTNOWORDWRAP: return format | DT_LEFT;
        default: return format | DT_LEFT | DT_WORDBREAK;
    }
}

void paintText(HWND hwnd, HDC dc, RECT client) {
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)), u'\0');
    // The count includes the terminator: a text of 4 characters passes 5, and the final null lands
    // in the string's own terminator slot.
    GetWindowText(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    DWORD style = styleOf(hwnd);
    UINT format = textFormat(style);
    // This must follow the parentColors call in paint, so that the grey replaces the text colour
    // chosen there.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
    // DT_VCENTER works only on a single line, so centring gives up word wrap.
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    // With -1 drawing stops at the first null, so unused characters at the end of the buffer are
    // not drawn.
    DrawText(dc, text.c_str(), -1, &client, format);
}

// Where a picture of the given size goes: the top left corner, or the middle with SS_CENTERIMAGE.
POINT pictureOrigin(HWND hwnd, RECT client, int width, int height) {
    if (!(styleOf(hwnd) & SS_CENTERIMAGE)) return {client.left, client.top};
    // A picture 32 wide in a client 100 wide starts 34 from the left. One larger than the client
    // gets a negative offset and loses about the same on both sides.
    return {client.left + (client.right - client.left - width) / 2,
            client.top + (client.bottom - client.top - height) / 2};
}

void paintBitmap(HWND hwnd, HBITMAP bitmap, HDC dc, RECT client) {
    BITMAP info{};
    // With no bitmap set, or a handle GetObject cannot describe, only the background remains.
    if (!bitmap || !GetObject(bitmap, sizeof info, &info)) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    const POINT at = pictureOrigin(hwnd, client, info.bmWidth, info.bmHeight);
    BitBlt(dc, at.x, at.y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before the DC is deleted, and its owner can then
    // select it elsewhere.
    SelectObject(source, old);
    DeleteDC(source);
}

void paintIcon(HWND hwnd, HICON icon, HDC dc, RECT client) {
    if (!icon) return;
    // The system icon width serves for both directions, so an icon of another size is scaled to
    // that square.
    const int size = GetSystemMetrics(SM_CXICON);
    const POINT at = pictureOrigin(hwnd, client, size, size);
    DrawIconEx(dc, at.x, at.y, icon, size, size, 0, nullptr, DI_NORMAL);
}

void paintEtched(DWORD kind, HDC dc, RECT client) {
    // A horizontal line is the top edge alone and a vertical one the left edge alone; the
    // remaining kind draws all four sides.
    const UINT sides = kind == SS_ETCHEDHORZ ? BF_TOP : kind == SS_ETCHEDVERT ? BF_LEFT : BF_RECT;
    DrawEdge(dc, &client, EDGE_ETCHED, sides);
}

void paint(HWND hwnd, const StaticState& s) {
    ControlPaint p(hwnd, s.font);
    RECT client = p.client();
    // The whole client is filled before any content, which is why setImage can invalidate without
    // erasing.
    FillRect(p.dc(), &client, parentColors(hwnd, p.dc(), WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT));
    const DWORD kind = styleOf(hwnd) & SS_TYPEMASK;
    switch (kind) {
        case SS_ICON: paintIcon(hwnd, s.icon, p.dc(), client); break;
        case SS_BITMAP: paintBitmap(hwnd, s.bitmap, p.dc(), client); break;
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
        case SS_ETCHEDFRAME: paintEtched(kind, p.dc(), client); break;
        default: paintText(hwnd, p.dc(), client); break;
    }
}

// STM_SETIMAGE and STM_SETICON: the previous picture of that kind goes back to the caller, who owns it.
LRESULT setImage(HWND hwnd, StaticState& s, WPARAM kind, LPARAM image) {
    // The two kinds have separate slots, so setting an icon leaves the bitmap in place. A null
    // image clears its slot, and an unknown kind returns 0 without a change or a repaint.
    LRESULT previous = 0;
    if (kind == IMAGE_BITMAP) {
        previous = reinterpret_cast<LRESULT>(s.bitmap);
        s.bitmap = reinterpret_cast<HBITMAP>(image);
    } else if (kind == IMAGE_ICON) {
        previous = reinterpret_cast<LRESULT>(s.icon);
        s.icon = reinterpret_cast<HICON>(image);
    } else {
        return 0;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

// The handle returned is the stored one, not a copy. Zero means either an empty slot or an unknown
// kind.
LRESULT getImage(const StaticState& s, WPARAM kind) {
    if (kind == IMAGE_BITMAP) return reinterpret_cast<LRESULT>(s.bitmap);
    if (kind == IMAGE_ICON) return reinterpret_cast<LRESULT>(s.icon);
    return 0;
}

LRESULT handleMessage(HWND hwnd, StaticState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: paint(hwnd, state); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Without SS_NOTIFY the tap is still consumed, but the parent hears nothing.
            if (styleOf(hwnd) & SS_NOTIFY)
                notifyParent(hwnd, message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
            return 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        case STM_SETIMAGE: return setImage(hwnd, state, wParam, lParam);
        case STM_GETIMAGE: return getImage(state, wParam);
        // STM_SETICON carries the icon in wParam, so it is moved to the image argument and the
        // kind is fixed.
        case STM_SETICON: return setImage(hwnd, state, IMAGE_ICON, static_cast<LPARAM>(wParam));
        case STM_GETICON: return getImage(state, IMAGE_ICON);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void registerStaticClass() { registerControlClass(WC_STATIC, controlProc<StaticState, handleMessage>); }

}  // namespace plat::controls
