// The control classes' members that need more than one message or a buffer.
#include "plat/AfxCmnCtrls.h"
#include "plat/AfxStdCtrls.h"

#include <cstring>
#include <vector>

namespace {

// Wraps control messages that need a buffer, a filled structure or results passed back by
// reference. List and combo box text goes through readIndexedText, which asks for the length
// before the text. The tree members fill a TVITEM, whose mask tells the control which fields
// count, and hand it to GetItem, SetItem or InsertItem. A button's WM_DRAWITEM is turned into a
// call of DrawItem.
CString readIndexedText(HWND control, UINT lengthMessage, UINT textMessage, int index) {
    const auto length = ::SendMessage(control, lengthMessage, static_cast<WPARAM>(index), 0);
    if (length < 0) return CString();
    // The length leaves out the terminating null, so a text of 5 characters needs a buffer of 6.
    std::vector<WCHAR> buffer(static_cast<size_t>(length) + 1);
    const auto copied = ::SendMessage(control, textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return CString(buffer.data(), copied < 0 ? 0 : static_cast<int>(copied));
}

}  // namespace

// Draws nothing by default; an owner-drawn button's class overrides it.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// WM_DRAWITEM counts as handled even if DrawItem is not overridden, and pResult must then point to
// a result. Other messages go to CWnd.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *pResult = TRUE;
    return TRUE;
}

namespace {

// The longest label a tree item reads back whole.
constexpr int treeTextMax = 1024;

}  // namespace

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    // The positions come back through pointers because the message's return value has only 16 bits
    // for each, too few for positions above 65535.
    DWORD start = 0, end = 0;
    send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    nStartChar = static_cast<int>(start);
    nEndChar = static_cast<int>(end);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    rString = readIndexedText(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex);
}

void CListBox::GetText(int nIndex, CString& rString) const {
    rString = readIndexedText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCT insert{};
    insert.hParent = hParent;
    insert.hInsertAfter = hInsertAfter;
    insert.item.mask = TVIF_TEXT;
    // The structure also serves for reading text, so its pointer is not const; on insertion the
    // control only reads through it.
    insert.item.pszText = const_cast<LPTSTR>(lpszItem);
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    TVINSERTSTRUCT insert{};
    insert.hParent = hParent;
    insert.hInsertAfter = hInsertAfter;
    // Without the two image bits in the mask the control would ignore iImage and iSelectedImage.
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<LPTSTR>(lpszItem);
    insert.item.iImage = nImage;
    insert.item.iSelectedImage = nSelectedImage;
    return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    std::vector<WCHAR> buffer(treeTextMax, u'\0');
    TVITEM item{};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = buffer.data();
    item.cchTextMax = treeTextMax;
    if (!GetItem(&item)) return CString();
    // The control may point pszText at text of its own instead of filling the buffer, so the field
    // is read and not the buffer.
    return CString(item.pszText);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) {
    TVITEM item{};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = const_cast<LPTSTR>(lpszItem);
    return SetItem(&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    TVITEM item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    // A failed read gives 0, which a caller cannot tell from stored data of 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEM item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    TVITEM item{};
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.stateMask = nStateMask;
    // Bits outside the mask are dropped: state 0x22 with mask 0x02 gives 0x02.
    return GetItem(&item) ? (item.state & nStateMask) : 0;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    TVITEM item{};
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.state = nState;
    // Only bits in the mask change, so nState 0 with mask TVIS_BOLD clears bold and leaves the
    // expanded state alone.
    item.stateMask = nStateMask;
    return SetItem(&item);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    TVITEM item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = hItem;
    // On failure both output values stay as the caller left them.
    if (!GetItem(&item)) return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
    TVITEM item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = hItem;
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    return SetItem(&item);
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM hit = HitTest(&info);
    if (pFlags) *pFlags = info.flags;
    return hit;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    // The message takes the item in the rectangle it fills.
    std::memcpy(lpRect, &hItem, sizeof hItem);
    // FALSE means the item is not visible; lpRect then holds no usable rectangle.
    return static_cast<BOOL>(send(TVM_GETITEMRECT, static_cast<WPARAM>(bTextOnly), reinterpret_cast<LPARAM>(lpRect)));
}
