// The entries of the item pages and what activating or holding one does.
#include "ItemPane.h"
#include "CommandIds.h"

#include "PageView.h"

#include "plat/Menu.h"
#include "plat/Messages.h"

// Keeps a page's entries and lends them out as raw pointers, valid until RemoveAllItems or the
// destructor; the free functions act on one entry through the page view.
CItemPane::~CItemPane() { RemoveAllItems(); }

void CItemPane::AddItem(PageItem* item) {
    // Takes ownership; null is dropped, so ClearSelection can skip the check.
    if (item) m_items.emplace_back(item);
}

void CItemPane::RemoveAllItems() { m_items.clear(); }

PageItem* CItemPane::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

void CItemPane::ClearSelection() {
    for (auto& item : m_items) item->bSelected = 0;
}

void ActivateItem(const PageItem& item) {
    CWnd* view = GetPageView();
    // Command 0 means nothing to do; SendMessage returns only once the command is handled.
    if (item.nCommand != 0 && view && view->m_hWnd) view->SendMessage(WM_COMMAND, item.nCommand, 0);
}

void OpenItemHoldMenu(const PageItem& item, int x, int y) {
    CWnd* view = GetPageView();
    if (!view || !view->m_hWnd) return;
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenu(menu, MF_STRING, ID_DUMMY, item.strDescription);
    POINT at{x, y};
    // TrackPopupMenu expects screen coordinates, but x and y are relative to the view.
    view->ClientToScreen(&at);
    ::TrackPopupMenu(menu, 0, at.x, at.y, 0, view->m_hWnd, nullptr);
    ::DestroyMenu(menu);
}
