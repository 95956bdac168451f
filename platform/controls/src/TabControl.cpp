// The tab control: a row of flat tabs on the window colour, the current one in the dialog colour and open towards
// the display area, so that it joins the page shown above it. When the row is wider than the control, two arrows at its
// end scroll it one tab at a time.
#include "plat/controls/TabControl.h"

#include "ControlLook.h"
#include "ControlRegistry.h"
#include "plat/AddressMessages.h"
#include "plat/Input.h"
#include "plat/GdiRegion.h"
#include "plat/Rect.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plat {
namespace {

using controls::scaled;

// Room on one side of a label; measure adds it twice. This and the two sizes below are passed
// through scaled() where they are used.
constexpr int kTextPadding96 = 6;
// Keeps a tab with a very short label wide enough to tap.
constexpr int kMinTabWidth96 = 24;
// The width of one arrow. A row that scrolls gives up two of them at its right end.
constexpr int kArrowWidth96 = 14;

struct Tab {
    std::u16string text;
    LPARAM param = 0;
    // Stored by measure() and valid for the current text and font. Inserting a tab and WM_SETFONT
    // both measure; other code that changes either must do so too.
    int width = 0;
};

// Positions are not stored: they are worked out from the tab widths, the first tab shown and the
// client size whenever they are needed. Painting, hit testing and TCM_GETITEMRECT share itemRect
// and therefore agree.
struct TabControl {
    TabControl(HWND window, const CREATESTRUCT&) : hwnd(window) {}

    HWND hwnd;
    HFONT font = nullptr;
    std::vector<Tab> tabs;
    // -1 until the first tab is inserted, and a valid index from then on.
    int current = -1;
    int first = 0;  // the leftmost tab shown while the row is scrolled

    bool atBottom() const { return (GetWindowLong(hwnd, GWL_STYLE) & TCS_BOTTOM) != 0; }
    int count() const { return static_cast<int>(tabs.size()); }
    int stripHeight() const { return controls::fontHeight(font) + scaled(8); }

    RECT client() const {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        return rc;
    }
    // The full-width band holding the tabs, at the bottom with TCS_BOTTOM and otherwise at the
    // top. The arrows lie inside it.
    RECT strip() const {
        RECT rc = client();
        if (atBottom()) rc.top = rc.bottom - stripHeight();
        else rc.bottom = rc.top + stripHeight();
        return rc;
    }
    int rowWidth() const {
        int width = 0;
        for (const Tab& tab : tabs) width += tab.width;
        return width;
    }
    // Compares the whole row with the full client width, whatever tab is first, so scrolling
    // cannot make the arrows come and go.
    bool scrolls() const { return rowWidth() > client().right; }
    // Where the tabs may go: the whole strip, less the arrows when the row does not fit.
    int tabsRight() const { return client().right - (scrolls() ? 2 * scaled(kArrowWidth96) : 0); }
    RECT arrow(int side) const {  // side -1: left arrow, +1: right arrow
        RECT rc = strip();
        // In a client 200 wide with arrows of 14, the left arrow covers 172 to 186 and the right
        // one 186 to 200.
        rc.left = client().right - (side < 0 ? 2 : 1) * scaled(kArrowWidth96);
        rc.right = rc.left + scaled(kArrowWidth96);
        return rc;
    }
    // The row can go left while tabs are hidden there, and right while the last tab ends beyond
    // the room left by the arrows.
    bool canScroll(int side) const { return side < 0 ? first > 0 : itemRect(count() - 1).right > tabsRight(); }

    RECT itemRect(int index) const {
        RECT rc = strip();
        // An index out of range gives an empty rectangle at the left edge, so callers may pass
        // count() - 1 even when there are no tabs.
        if (index < 0 || index >= count()) return RECT{0, rc.top, 0, rc.bottom};
        int left = 0;
        // The first shown tab starts at 0, and tabs before it get negative positions. With widths
        // 40, 50, 60 and first = 1, tab 2 spans 50 to 110 and tab 0 spans -40 to 0.
        for (int i = first; i < index; ++i) left += tabs[static_cast<size_t>(i)].width;
        for (int i = index; i < first; ++i) left -= tabs[static_cast<size_t>(i)].width;
        rc.left = left;
        rc.right = left + tabs[static_cast<size_t>(index)].width;
        return rc;
    }

    void measure(Tab& tab) const {
        const HDC dc = GetDC(hwnd);
        // The text must be measured in the font it is drawn with. The old font is put back before
        // the DC is released.
        const HGDIOBJ old = SelectObject(dc, controls::fontOrSystem(font));
        SIZE size{};
        GetTextExtentPoint32(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        // At a scale of 1, a label 30 wide gives 30 + 12 = 42, while one 5 wide gives 17 and is
        // raised to 24.
        tab.width = std::max(static_cast<int>(size.cx) + 2 * scaled(kTextPadding96), scaled(kMinTabWidth96));
    }

    // No erase is requested, since paint() fills both the display area and the strip.
    void redraw() { InvalidateRect(hwnd, nullptr, FALSE); }

    // Scrolls the row so that the tab is wholly shown, or as far as the row can go.
    void ensureVisible(int index) {
        if (index < 0) return;
        // A tab hidden on the left becomes the first one shown. The loop below moves right for a
        // tab that is cut off, but stops at the tab itself, so one wider than the room shows from
        // its start.
        first = std::min(first, index);
        while (first < index && itemRect(index).right > tabsRight()) ++first;
        // Moves the row back while the tab before the first still fits, so no space is wasted
        // after widening. With five tabs of 50 and room for 172, showing tab 4 moves first to 2,
        // where the row ends at 150; another 50 would not fit.
        while (first > 0 && itemRect(count() - 1).right + tabs[static_cast<size_t>(first - 1)].width <= tabsRight())
            --first;
        redraw();
    }

    // The header can live on the stack because SendMessage returns after the parent has handled
    // it. Without a parent the answer is 0, which choose takes as consent.
    LRESULT notify(UINT code) {
        NMHDR nm{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
        const HWND parent = GetParent(hwnd);
        return parent ? SendMessage(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
    }

    // A change the user asked for: the parent hears of it first and may keep the current tab.
    void choose(int index) {
        // This also stops the arrow keys at both ends, as they ask for current - 1 or current + 1
        // without checking.
        if (index < 0 || index >= count() || index == current) return;
        if (notify(TCN_SELCHANGING)) return;
        // Set before TCN_SELCHANGE, so that a parent asking for TCM_GETCURSEL in its handler gets
        // the new tab.
        current = index;
        ensureVisible(index);
        notify(TCN_SELCHANGE);
    }

    // Selection by message sends no notifications. It returns the previous tab, or -1 for an index
    // out of range, which changes nothing.
    LRESULT setCurrent(WPARAM index) {
        if (index >= tabs.size()) return -1;
        const int previous = current;
        current = static_cast<int>(index);
        ensureVisible(current);
        return previous;
    }

    LRESULT insert(WPARAM at, const TCITEM* item) {
        if (!item) return -1;
        Tab tab;
        if ((item->mask & TCIF_TEXT) && item->pszText) tab.text = item->pszText;
        if (item->mask & TCIF_PARAM) tab.param = item->lParam;
        // The width must be known before the tab joins the row, because ensureVisible adds up the
        // widths.
        measure(tab);
        // A position beyond the end appends.
        const int index = static_cast<int>(std::min<size_t>(at, tabs.size()));
        tabs.insert(tabs.begin() + index, std::move(tab));
        // Keeps the same tab current: if tab 1 is current and another is inserted at 1, current
        // becomes 2.
        if (current >= index) ++current;
        // The first tab inserted becomes current, without a notification.
        if (current < 0) current = 0;
        ensureVisible(current);
        return index;
    }

    BOOL get(WPARAM index, TCITEM* item) const {
        if (!item || index >= tabs.size()) return FALSE;
        const Tab& tab = tabs[index];
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            // cchTextMax counts the terminator: with room for 5, "General" is returned as "Gene".
            const size_t length = std::min(tab.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            tab.text.copy(item->pszText, length);
            item->pszText[length] = u'\0';
        }
        if (item->mask & TCIF_PARAM) item->lParam = tab.param;
        return TRUE;
    }

    // Converts between the window's rectangle and its display area by moving the one edge next to
    // the strip. With a strip 22 high at the top, FALSE moves the top edge down by 22 and TRUE
    // moves it up by 22; with TCS_BOTTOM the bottom edge moves instead.
    BOOL adjust(BOOL toWindow, RECT* rc) const {
        if (!rc) return FALSE;
        const int height = stripHeight();
        LONG& edge = atBottom() ? rc->bottom : rc->top;
        const int outwards = atBottom() ? 1 : -1;
        edge += (toWindow ? outwards : -outwards) * height;
        return TRUE;
    }

    void tap(POINT at) {
        const RECT row = strip();
        // A tap on the display area neither takes the focus nor changes the tab.
        if (!PtInRect(&row, at)) return;
        SetFocus(hwnd);
        for (int side : {-1, +1}) {
            const RECT zone = arrow(side);
            if (scrolls() && PtInRect(&zone, at)) {
                // Scrolling moves the row without changing the current tab. A tap on a greyed
                // arrow still ends here, so it cannot reach a tab lying beneath.
                if (canScroll(side)) first += side;
                redraw();
                return;
            }
        }
        if (at.x >= tabsRight()) return;
        for (int i = first; i < count(); ++i) {
            const RECT rc = itemRect(i);
            if (at.x >= rc.left && at.x < rc.right) return choose(i);
        }
    }

    void paintArrow(HDC dc, int side) const {
        RECT box = arrow(side);
        FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
        const bool enabled = canScroll(side);
        const HBRUSH ink = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        const int mid = (box.top + box.bottom) / 2, half = scaled(4);
        // Moves the tip off centre in the arrow's direction, so that the triangle as a whole sits
        // in the middle.
        const int tipX = (box.left + box.right) / 2 + side * half / 2;
        for (int dx = 0; dx <= half; ++dx) {  // the triangle, column by column from its tip
            const int x = tipX - side * dx;
            // Each step away from the tip adds one pixel above and below: with half = 4 the
            // columns grow from 1 to 9 pixels high.
            RECT column{x, mid - dx, x + 1, mid + dx + 1};
            FillRect(dc, &column, ink);
        }
    }

    void paintTab(HDC dc, int index, bool focused) const {
        RECT rc = itemRect(index);
        const bool isCurrent = index == current;
        const int line = scaled(1);
        const HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
        if (isCurrent) {
            // The fill covers the strip's full height, including the frame line paint() drew along
            // the display area. That is what makes the current tab open towards its page.
            FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
            // The edge away from the display area: the lower one with TCS_BOTTOM, the upper one
            // otherwise. The opposite edge stays without a frame.
            const RECT outer = atBottom() ? RECT{rc.left, rc.bottom - line, rc.right, rc.bottom}
                                          : RECT{rc.left, rc.top, rc.right, rc.top + line};
            const RECT sides[] = {{rc.left, rc.top, rc.left + line, rc.bottom},
                                  {rc.right - line, rc.top, rc.right, rc.bottom}, outer};
            for (const RECT& side : sides) FillRect(dc, &side, frame);
        } else if (index + 1 != current) {
            // The tab just before the current one gets no divider, because the current tab's own
            // frame stands there.
            const int inset = scaled(4);
            RECT divider{rc.right - line, rc.top + inset, rc.right, rc.bottom - inset};
            FillRect(dc, &divider, GetSysColorBrush(COLOR_BTNSHADOW));
        }
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT text = rc;
        DrawText(dc, tabs[static_cast<size_t>(index)].text.c_str(), -1, &text,
                 DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        if (isCurrent && focused) {
            InflateRect(&text, -scaled(3), -scaled(3));
            DrawFocusRect(dc, &text);
        }
    }

    void paint() {
        controls::ControlPaint p(hwnd, font, GetSysColorBrush(COLOR_WINDOW));
        const HDC dc = p.dc();
        RECT display = client();
        // Uses the same calculation as TCM_ADJUSTRECT, so the painted area matches what the parent
        // is told.
        adjust(FALSE, &display);
        FillRect(dc, &display, GetSysColorBrush(COLOR_BTNFACE));
        const RECT row = strip();
        FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
        const int line = scaled(1);
        const RECT edge = atBottom() ? RECT{row.left, row.top, row.right, row.top + line}
                                     : RECT{row.left, row.bottom - line, row.right, row.bottom};
        // Must come before the tabs, since the current tab paints over its part of this line.
        FillRect(dc, &edge, GetSysColorBrush(COLOR_WINDOWFRAME));
        // Keeps a tab that is cut off at the right from being drawn into the arrows' area.
        const HRGN clip = CreateRectRgn(0, row.top, tabsRight(), row.bottom);
        SelectClipRgn(dc, clip);
        const bool focused = GetFocus() == hwnd;
        for (int i = first; i < count() && itemRect(i).left < tabsRight(); ++i) paintTab(dc, i, focused);
        // The clip has to be lifted before the arrows are drawn, as they lie outside it.
        // SelectClipRgn works with a copy, so the region can be deleted here.
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
        if (scrolls())
            for (int side : {-1, +1}) paintArrow(dc, side);
    }
};

LRESULT handleMessage(TabControl& tab, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: tab.paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            tab.font = reinterpret_cast<HFONT>(wParam);
            // All widths depend on the font and must be renewed before ensureVisible uses them.
            for (Tab& t : tab.tabs) tab.measure(t);
            tab.ensureVisible(tab.current);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(tab.font);
        // A wider control may have room for tabs hidden on the left, and a narrower one may have
        // cut off the current tab.
        case WM_SIZE: tab.ensureVisible(tab.current); return 0;
        case WM_GETDLGCODE: return controls::kDlgCodeWantArrows;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: tab.redraw(); return 0;
        case WM_KEYDOWN:
            if (wParam == VK_LEFT || wParam == VK_RIGHT) tab.choose(tab.current + (wParam == VK_LEFT ? -1 : 1));
            return 0;
        case WM_LBUTTONDOWN: tab.tap(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case TCM_GETITEMCOUNT: return tab.count();
        case TCM_GETCURSEL: return tab.current;
        case TCM_SETCURSEL: return tab.setCurrent(wParam);
        case TCM_INSERTITEM: return tab.insert(wParam, reinterpret_cast<const TCITEM*>(lParam));
        case TCM_GETITEM: return tab.get(wParam, reinterpret_cast<TCITEM*>(lParam));
        case TCM_ADJUSTRECT: return tab.adjust(static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        case TCM_GETITEMRECT:
            if (wParam >= tab.tabs.size() || !lParam) return FALSE;
            *reinterpret_cast<RECT*>(lParam) = tab.itemRect(static_cast<int>(wParam));
            return TRUE;
    }
    return DefWindowProc(tab.hwnd, message, wParam, lParam);
}

LRESULT CALLBACK tabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controls::withState<TabControl>(hwnd, message, wParam, lParam, handleMessage);
}

}  // namespace

void registerTabControlClass() {
    controls::registerControlClass(WC_TABCONTROL, tabControlProc);
    // The messages whose lParam is used as an address.
    declareAddressMessages({TCM_INSERTITEM, TCM_GETITEM, TCM_ADJUSTRECT, TCM_GETITEMRECT});
}

}  // namespace plat
