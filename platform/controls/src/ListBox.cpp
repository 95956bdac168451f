// The list box: a column of text items, one of them selected, drawn white with the selection in the highlight
// colour. The combo box's list is the same window under the class "ComboLBox": its items are kept by its combo
// box (ComboList), and it notifies that combo box, never takes the focus, and says when the stylus is lifted.
#include "plat/controls/ListBox.h"

#include "ControlLook.h"
#include "ControlRegistry.h"
#include "ListBoxInternal.h"
#include "plat/AddressMessages.h"
#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/Strings.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace plat {
namespace {

using controls::notifyCommand;
using controls::scaled;
using controls::stateOf;

struct Item {
    std::u16string text;
    // Zero until LB_SETITEMDATA stores a value. It lives beside the text, so it moves with its
    // item when others are inserted or erased.
    LPARAM data = 0;
};

// Holds the items, selection and scroll position for both kinds of list. Messages reach it through
// handleMessage and listMessage. A combo box's list has no window for part of its life, so methods
// that listMessage can call must also work while hwnd is null.
struct ListBox {
    ListBox(HWND window, const CREATESTRUCT&) : hwnd(window) {}
    // A combo box's list, without a window until one is made for it.
    ListBox(HWND comboBox, DWORD listStyle) : inCombo(true), combo(comboBox), styleWithoutWindow(listStyle) {}

    HWND hwnd = nullptr;
    bool inCombo = false;
    HWND combo = nullptr;  // the combo box this list belongs to, told of everything instead of the parent
    // Answers style() while there is no window, and makeWindow passes it on as the style of the
    // window it creates.
    DWORD styleWithoutWindow = 0;
    std::vector<Item> items;
    // An index into items, or -1 for no selection. insert and erase shift it so that it stays on
    // the same item.
    int selected = -1;
    // The index of the first row drawn. It is clamped to 0..maxTop() again whenever the item
    // count, the font or the window size may have lowered that limit.
    int top = 0;
    HFONT font = nullptr;
    // True between stylus down and stylus up. Moves select nothing unless it is set.
    bool tracking = false;

    DWORD style() const { return hwnd ? static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) : styleWithoutWindow; }
    int count() const { return static_cast<int>(items.size()); }
    bool valid(int index) const { return index >= 0 && index < count(); }
    int itemHeight() const { return controls::fontHeight(font) + scaled(2); }
    // The rectangle starts zeroed, so if nothing is filled in the height is 0 and pageSize() still
    // answers 1.
    int clientHeight() const {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        return rc.bottom - rc.top;
    }
    // Items that fit whole in the client area, at least one.
    int pageSize() const { return std::max(1, clientHeight() / itemHeight()); }
    // Scrolling stops when the last page is full: 10 items on a page of 4 give 6, while 3 items on
    // the same page give 0.
    int maxTop() const { return std::max(0, count() - pageSize()); }

    void notify(int code) {
        if (style() & LBS_NOTIFY) notifyCommand(hwnd, code, combo);
    }
    // Items can change before a combo box's list has a window, and then there is nothing to
    // invalidate.
    void redraw() {
        if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
    }

    void setTop(int index) {
        const int clamped = std::clamp(index, 0, maxTop());
        if (clamped == top) return;
        top = clamped;
        redraw();
    }
    // Scrolls by the smallest amount that shows the row. With top 2 and a page of 5, rows 2 to 6
    // show; asking for row 9 sets top to 9 - 5 + 1 = 5, and asking for row 1 sets it to 1.
    void ensureVisible(int index) {
        if (!valid(index)) return;
        if (index < top)
            setTop(index);
        else if (index >= top + pageSize())
            setTop(index - pageSize() + 1);
    }
    // An index out of range clears the selection instead of failing. Nothing is announced here, so
    // a selection set by a message sends no LBN_SELCHANGE.
    void select(int index) {
        if (!valid(index)) index = -1;
        if (index == selected) return;
        selected = index;
        ensureVisible(index);
        redraw();
    }
    // A change made by the user, as opposed to one asked for by a message, is announced.
    void selectByUser(int index) {
        // Unlike select, this ignores an index out of range. Moving up from the first item asks
        // for -1 and must leave the selection as it is, without a notification.
        if (!valid(index) || index == selected) return;
        select(index);
        notify(LBN_SELCHANGE);
    }

    // Finds the place after the items that compare equal, so duplicates keep the order in which
    // they were added. The binary search needs items already ordered by this same comparison.
    int sortedPosition(const std::u16string& text) const {
        auto at = std::upper_bound(items.begin(), items.end(), text, [](const std::u16string& t, const Item& item) {
            return lstrcmpi(t.c_str(), item.text.c_str()) < 0;
        });
        return static_cast<int>(at - items.begin());
    }
    int insert(int index, const std::u16string& text) {
        // An index out of range appends.
        if (index < 0 || index > count()) index = count();
        items.insert(items.begin() + index, Item{text, 0});
        // An item inserted at or before the selected one pushes it down: with 2 selected,
        // inserting at 2 makes the selection 3, still the same item. With nothing selected, -1 is
        // below any index and stays.
        if (selected >= index) ++selected;
        redraw();
        return index;
    }
    int erase(int index) {
        if (!valid(index)) return LB_ERR;
        items.erase(items.begin() + index);
        // Erasing the selected item leaves nothing selected and sends no notification. Erasing an
        // earlier one moves the index up: 3 becomes 2 when item 1 goes.
        if (selected == index)
            selected = -1;
        else if (selected > index)
            --selected;
        // With fewer rows the old top may lie beyond the last full page.
        top = std::clamp(top, 0, maxTop());
        redraw();
        return count();
    }

    // Searches after `start` (-1: from the first item) round to it; prefix or whole text, without case.
    int find(int start, const char16_t* text, bool exact) const {
        if (!text || count() == 0) return LB_ERR;
        const std::u16string wanted(text);
        // Any start out of range, not just -1, begins at the first item. With 4 items and start 2
        // the order is 3, 0, 1, 2, so the start item itself is tried last.
        const int first = valid(start) ? start + 1 : 0;
        for (int n = 0; n < count(); ++n) {
            const int index = (first + n) % count();
            const std::u16string& candidate = items[index].text;
            // For a prefix search the candidate is cut to the length of the wanted text. The
            // length test on the next line then rejects candidates shorter than that text.
            const std::u16string head = exact ? candidate : candidate.substr(0, wanted.size());
            if (head.size() == wanted.size() && _wcsicmp(head.c_str(), wanted.c_str()) == 0) return index;
        }
        return LB_ERR;
    }

    int indexAt(int y) const {
        // Integer division rounds towards zero, so without this test a point just above the list
        // would count as the top row.
        if (y < 0) return -1;
        // With top 4 and rows 15 high, y = 32 gives 4 + 2 = 6. A point below the last item gives
        // -1.
        const int index = top + y / itemHeight();
        return valid(index) ? index : -1;
    }
    // Client coordinates, relative to top: a row scrolled off above gets a negative position. The
    // width is that of the client area.
    RECT itemRect(int index) const {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        rc.top = (index - top) * itemHeight();
        rc.bottom = rc.top + itemHeight();
        return rc;
    }

    void paint() {
        // The scroll bar learns count, page and position here, so code that changes them needs
        // just a redraw to bring the bar up to date.
        controls::showRowsOnBar(hwnd, count(), pageSize(), top);
        controls::ControlPaint paint(hwnd, font, GetSysColorBrush(COLOR_WINDOW));
        const HDC dc = paint.dc();
        const bool focused = GetFocus() == hwnd;
        for (int index = top; index < count(); ++index) {
            RECT rc = itemRect(index);
            // A row that is partly inside the client area is still drawn; the loop ends at the
            // first one wholly below it.
            if (rc.top >= paint.client().bottom) break;
            const bool isSelected = index == selected;
            if (isSelected) FillRect(dc, &rc, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(isSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT text = rc;
            text.left += scaled(2);
            // DT_NOPREFIX keeps an ampersand in an item's text as a plain character.
            DrawText(dc, items[index].text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (isSelected && focused && !inCombo) DrawFocusRect(dc, &rc);
        }
    }

    // Drops the bottom part row so only whole items show, unless the style keeps the height as given.
    void fitIntegralHeight() {
        if (style() & LBS_NOINTEGRALHEIGHT) return;
        // With a client height of 100 and rows of 15, 10 are left over and the window becomes 10
        // lower.
        const int extra = clientHeight() % itemHeight();
        // A list no higher than one row is left alone. At height 10 with rows of 15 the remainder
        // is the whole 10, and removing it would leave no client area.
        if (extra == 0 || clientHeight() <= itemHeight()) return;
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top - extra,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Returns false for a key the list does not use, so that WM_KEYDOWN goes on to DefWindowProc.
    // Targets beyond either end may be passed on, since selectByUser drops them.
    bool keyDown(UINT vk) {
        int target = selected;
        switch (vk) {
            case VK_UP: target = selected < 0 ? 0 : selected - 1; break;
            case VK_DOWN: target = selected + 1; break;
            case VK_HOME: target = 0; break;
            case VK_END: target = count() - 1; break;
            // A page step is one less than the page, so one row stays in common: from item 7 with
            // a page of 5 the target is 3.
            case VK_PRIOR: target = std::max(0, (selected < 0 ? 0 : selected) - (pageSize() - 1)); break;
            // In an empty list the target comes out as -1, which selectByUser ignores.
            case VK_NEXT: target = std::min(count() - 1, std::max(selected, 0) + pageSize() - 1); break;
            default: return false;
        }
        selectByUser(target);
        return true;
    }

    void stylusAt(int y) {
        const int index = indexAt(y);
        // A point on no item keeps the current selection, so dragging off the list does not clear
        // it.
        if (index >= 0) selectByUser(index);
    }
};

std::u16string textOf(LPARAM lParam) {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    return text ? std::u16string(text) : std::u16string();
}

// Answers the LB_ messages, with or without a window: ComboList::send calls it directly while no
// window exists.
LRESULT listMessage(ListBox& box, UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast turns an all-ones wParam back into -1, which clears the selection, appends, or
    // starts a search at the first item, depending on the message.
    const int index = static_cast<int>(wParam);
    switch (message) {
        case LB_ADDSTRING: {
            const std::u16string text = textOf(lParam);
            // LBS_SORT matters for LB_ADDSTRING alone. LB_INSERTSTRING puts the item where it is
            // told, even in a sorted list.
            return box.insert((box.style() & LBS_SORT) ? box.sortedPosition(text) : box.count(), text);
        }
        case LB_INSERTSTRING: return box.insert(index == -1 ? box.count() : index, textOf(lParam));
        case LB_DELETESTRING: return box.erase(index);
        case LB_RESETCONTENT:
            box.items.clear();
            box.selected = -1;
            box.top = 0;
            box.redraw();
            return LB_OKAY;
        case LB_GETCOUNT: return box.count();
        case LB_GETCURSEL: return box.selected;
        case LB_SETCURSEL:
            box.select(index);
            // Clearing with -1 succeeds and yet answers LB_ERR, because the answer tells whether
            // an item is selected by this call.
            return box.valid(index) ? index : LB_ERR;
        case LB_GETTEXT: {
            if (!box.valid(index)) return LB_ERR;
            const std::u16string& text = box.items[index].text;
            // Copies the terminator too and knows no buffer size, so the caller must provide room
            // for LB_GETTEXTLEN + 1 characters. With a null buffer just the length is returned.
            if (auto* out = reinterpret_cast<char16_t*>(lParam)) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
            return static_cast<LRESULT>(text.size());
        }
        case LB_GETTEXTLEN: return box.valid(index) ? static_cast<LRESULT>(box.items[index].text.size()) : LB_ERR;
        case LB_GETITEMDATA: return box.valid(index) ? box.items[index].data : LB_ERR;
        case LB_SETITEMDATA:
            if (!box.valid(index)) return LB_ERR;
            box.items[index].data = lParam;
            return LB_OKAY;
        case LB_FINDSTRING: return box.find(index, reinterpret_cast<const char16_t*>(lParam), false);
        case LB_FINDSTRINGEXACT: return box.find(index, reinterpret_cast<const char16_t*>(lParam), true);
        case LB_SELECTSTRING: {
            const int found = box.find(index, reinterpret_cast<const char16_t*>(lParam), false);
            // A failed search leaves the old selection in place.
            if (found != LB_ERR) box.select(found);
            return found;
        }
        case LB_GETTOPINDEX: return box.top;
        case LB_SETTOPINDEX:
            if (!box.valid(index)) return LB_ERR;
            box.setTop(index);
            return LB_OKAY;
        case LB_GETITEMHEIGHT: return box.itemHeight();
        case LB_GETITEMRECT:
            if (!box.valid(index) || !lParam) return LB_ERR;
            *reinterpret_cast<RECT*>(lParam) = box.itemRect(index);
            return LB_OKAY;
    }
    return box.hwnd ? DefWindowProc(box.hwnd, message, wParam, lParam) : 0;
}

LRESULT handleMessage(ListBox& box, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = box.hwnd;
    switch (message) {
        // Done at creation, when the style and the first size are known.
        case WM_CREATE: box.fitIntegralHeight(); return 0;
        case WM_PAINT: box.paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            box.font = reinterpret_cast<HFONT>(wParam);
            // A smaller font fits more rows on a page, which lowers maxTop().
            box.top = std::clamp(box.top, 0, box.maxTop());
            if (LOWORD(lParam)) box.redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(box.font);
        case WM_SIZE: box.top = std::clamp(box.top, 0, box.maxTop()); return 0;
        case WM_GETDLGCODE: return controls::kDlgCodeWantArrows | controls::kDlgCodeWantChars;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            box.redraw();
            box.notify(message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            if (box.keyDown(static_cast<UINT>(wParam))) return 0;
            break;
        case WM_LBUTTONDOWN:
            box.tracking = true;
            // A combo box's list is handed the stylus by its combo box, which keeps the focus and capture.
            if (!box.inCombo) {
                SetFocus(hwnd);
                SetCapture(hwnd);
            }
            box.stylusAt(GET_Y_LPARAM(lParam));
            return 0;
        case WM_MOUSEMOVE:
            if (box.tracking) box.stylusAt(GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
            // A stylus lifted here without having been put down here must neither release a
            // capture nor tell the combo box of a tap.
            if (!box.tracking) return 0;
            box.tracking = false;
            if (box.inCombo)
                notifyCommand(hwnd, kComboListTapEnded, box.combo);
            else
                ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED: box.tracking = false; return 0;
        case WM_VSCROLL: box.setTop(controls::scrolledTop(wParam, box.top, box.pageSize(), box.maxTop())); return 0;
        case WM_LBUTTONDBLCLK:
            box.stylusAt(GET_Y_LPARAM(lParam));
            box.notify(LBN_DBLCLK);
            return 0;
    }
    // LB_ messages in this range that listMessage has no case for still end in DefWindowProc.
    if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT) return listMessage(box, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK listBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return controls::withState<ListBox>(hwnd, message, wParam, lParam, handleMessage);
}

// The list a ComboList is making a window for, handed to that window at its creation on this thread.
thread_local ListBox* comboListBeingMade = nullptr;

// A combo box's list window shows the items its ComboList keeps and leaves them to it when destroyed. Made only
// by a ComboList: any other creation of the class is refused.
LRESULT CALLBACK comboListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        ListBox* box = comboListBeingMade;
        // Returning FALSE from WM_NCCREATE makes the creation fail. The window is accepted if a
        // list is being made on this thread, has no window yet, and is the one named in the
        // creation parameter.
        if (!box || box->hwnd || reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams != box) return FALSE;
        // Cleared at once, so one call of makeWindow can attach just one window.
        comboListBeingMade = nullptr;
        box->hwnd = hwnd;
        // The slot points at a ListBox owned by the ComboList. It is set before the default
        // handling so that later messages find their state.
        SetWindowLong(hwnd, controls::kStateSlot, reinterpret_cast<LONG_PTR>(box));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    ListBox* box = stateOf<ListBox>(hwnd);
    if (!box) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLong(hwnd, controls::kStateSlot, 0);
        // The items, selection and font stay with the ComboList. With hwnd null again, send
        // answers from them directly and makeWindow can make another window.
        box->hwnd = nullptr;
        box->tracking = false;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    return handleMessage(*box, message, wParam, lParam);
}

}  // namespace

struct ComboList::Items {
    ListBox box;
};

ComboList::ComboList(HWND combo, DWORD listStyle) : items_(new Items{ListBox(combo, listStyle)}) {}

// The window goes first, because its state slot points into items_, which is freed after this
// body.
ComboList::~ComboList() { destroyWindow(); }

LRESULT ComboList::send(UINT message, WPARAM wParam, LPARAM lParam) const {
    ListBox& box = items_->box;
    if (box.hwnd) return SendMessage(box.hwnd, message, wParam, lParam);
    // Without a window only the kept items answer; input and painting need the window.
    if (message == WM_SETFONT || message == WM_GETFONT) return handleMessage(box, message, wParam, lParam);
    if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT) return listMessage(box, message, wParam, lParam);
    return 0;
}

HWND ComboList::window() const { return items_->box.hwnd; }

HWND ComboList::makeWindow() {
    ListBox& box = items_->box;
    if (box.hwnd) return box.hwnd;
    comboListBeingMade = &box;
    CreateWindowEx(0, kComboListClass, u"", box.styleWithoutWindow, 0, 0, 1, 1, box.combo, nullptr, nullptr, &box);
    // Needed when creation fails before WM_NCCREATE is handled, since that handler would otherwise
    // have cleared it.
    comboListBeingMade = nullptr;
    // WM_NCCREATE sets this handle and WM_NCDESTROY clears it, so it is right even if creation
    // fails half way.
    return box.hwnd;
}

void ComboList::destroyWindow() {
    // A copy is kept because WM_NCDESTROY sets box.hwnd to null during DestroyWindow, and the test
    // below relies on that.
    const HWND shown = items_->box.hwnd;
    if (!shown) return;
    DestroyWindow(shown);
    // A window that could not be destroyed (another thread's) must not reach the items once they are freed.
    if (items_->box.hwnd) {
        SetWindowLong(shown, controls::kStateSlot, 0);
        items_->box.hwnd = nullptr;
    }
}

void registerListBoxClass() {
    controls::registerControlClass(WC_LISTBOX, listBoxProc);
    controls::registerControlClass(kComboListClass, comboListProc);
    // These are the messages whose lParam listMessage uses as an address. LB_SETITEMDATA is absent
    // because its lParam is stored as a plain value.
    declareAddressMessages({LB_ADDSTRING, LB_INSERTSTRING, LB_GETTEXT, LB_FINDSTRING, LB_FINDSTRINGEXACT,
                            LB_SELECTSTRING, LB_GETITEMRECT});
}

}  // namespace plat
