// The drop-down tree: paths, items by data, and the three-state check boxes.
#include "ComboTreeDropList.h"

#include "ComboTreeCtrl.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"

// The window classes keep no run-time records of their own; the record hangs below the object root.
IMPLEMENT_DYNAMIC(vxComboTreeDropList, CObject)

BEGIN_MESSAGE_MAP(vxComboTreeDropList, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_KEYDOWN()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

namespace {

constexpr int checkPictureWidth = 13;
constexpr UINT dlgCodeAllKeys = DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;

}  // namespace

// Needs the owner set first, and the owner's check-box setting too, since the state pictures are
// attached only here. On FALSE no tree window is left behind, and the owner's OnCreate then fails
// as well.
BOOL vxComboTreeDropList::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (!m_owner || !CTreeCtrl::Create(dwStyle, rect, pParentWnd, nID)) return FALSE;
    m_tipHook.Attach(this);
    if (!hasCheckBoxes()) return TRUE;
    if (m_checkImages.Create(IDB_COMBOTREECHECKS, checkPictureWidth, 1, RGB(255, 255, 255))) {
        SetImageList(&m_checkImages, TVSIL_STATE);
        return TRUE;
    }
    ::MessageBox(m_hWnd,
                 u"Can't create tree check image list! Make sure bitmap with \"COMBOTREECHECKS\" (note quotes) was "
                 u"added as resource",
                 nullptr, MB_OK);
    DestroyWindow();
    return FALSE;
}

// The answer cannot change while the tree window exists, because the owner's SetCheckBoxes refuses
// a different setting from then on.
bool vxComboTreeDropList::hasCheckBoxes() const { return m_owner && m_owner->GetCheckBoxes(); }

// Climbs from the item to its root, putting each parent's text in front. A null item gives an
// empty path.
CString vxComboTreeDropList::GetItemPath(HTREEITEM item) const {
    CString path;
    for (HTREEITEM level = item; level; level = GetParentItem(level))
        path = level == item ? GetItemText(level) : GetItemText(level) + m_separator + path;
    return path;
}

CString vxComboTreeDropList::GetSelectedPath() const { return GetItemPath(GetSelectedItem()); }

// Cuts at the first separator only: with '/' as separator, "A/B/C" gives head "A" and tail "B/C".
// Without a separator the whole path is the head and the tail is empty, which marks the last
// level.
void vxComboTreeDropList::SplitPath(const CString& path, CString& head, CString& tail) const {
    const int separator = path.Find(m_separator);
    if (separator < 0) {
        head = path;
        tail.Empty();
        return;
    }
    head = path.Left(separator);
    tail = path.Mid(separator + 1);
}

// Compares the whole text; among siblings of equal text the first one wins.
HTREEITEM vxComboTreeDropList::FindSibling(HTREEITEM first, const CString& name) const {
    for (HTREEITEM item = first; item; item = GetNextSiblingItem(item))
        if (GetItemText(item) == name) return item;
    return nullptr;
}

// On a miss the out-parameters tell AddPath where to go on. If the tree holds A with child B and
// the path is A, B, C, D, then deepestFound is B, head is "C" and tail is "D". A null parent
// starts at the root items.
HTREEITEM vxComboTreeDropList::FindPath(HTREEITEM parent, const CString& path, HTREEITEM& deepestFound,
                                        CString& head, CString& tail) const {
    deepestFound = parent;
    SplitPath(path, head, tail);
    HTREEITEM level = parent ? GetChildItem(parent) : GetRootItem();
    // An empty head, from an empty path or two separators in a row, ends the search with null.
    while (!head.IsEmpty()) {
        HTREEITEM found = FindSibling(level, head);
        if (!found) return nullptr;
        if (tail.IsEmpty()) return found;
        deepestFound = found;
        const CString rest = tail;
        SplitPath(rest, head, tail);
        level = GetChildItem(found);
    }
    return nullptr;
}

HTREEITEM vxComboTreeDropList::insertChild(HTREEITEM parent, const CString& text) {
    HTREEITEM item = InsertItem(text, parent ? parent : TVI_ROOT, TVI_SORT);
    // State image 0 draws no box, so a new item gets its unchecked picture at once.
    if (item && hasCheckBoxes()) setCheckState(item, CHECK_UNCHECKED);
    return item;
}

// Creates only the levels FindPath did not find and returns the last one. A path that is already
// there gives null, not the existing item.
HTREEITEM vxComboTreeDropList::AddPath(HTREEITEM parent, const CString& path) {
    if (!m_owner) return nullptr;
    HTREEITEM last = nullptr;
    CString head;
    CString tail;
    if (FindPath(parent, path, last, head, tail)) return nullptr;
    while (!tail.IsEmpty()) {
        last = insertChild(last, head);
        const CString rest = tail;
        SplitPath(rest, head, tail);
    }
    return insertChild(last, head);
}

HTREEITEM vxComboTreeDropList::AddItemByPath(LPCTSTR path, HTREEITEM parent) {
    if (!path || !*path) return nullptr;
    return AddPath(parent, path);
}

// A null path counts as an empty one and finds nothing. CancelDropDown relies on that null to
// clear the selection when nothing was selected before.
HTREEITEM vxComboTreeDropList::FindItemByPath(LPCTSTR path, HTREEITEM parent) const {
    HTREEITEM deepest = nullptr;
    CString head;
    CString tail;
    return FindPath(parent, path ? path : u"", deepest, head, tail);
}

HTREEITEM vxComboTreeDropList::SelectPath(LPCTSTR path, HTREEITEM parent) {
    HTREEITEM item = FindItemByPath(path, parent);
    if (item) SelectItem(item);
    return item;
}

// Searches depth first, each item before its children, and compares the data as 32 bits. The data
// of start itself is not looked at, only what lies below it.
HTREEITEM vxComboTreeDropList::FindItemByData(DWORD data, HTREEITEM start) const {
    if (GetCount() == 0) return nullptr;
    for (HTREEITEM item = start ? GetChildItem(start) : GetRootItem(); item; item = GetNextSiblingItem(item)) {
        if (static_cast<DWORD>(GetItemData(item)) == data) return item;
        if (ItemHasChildren(item))
            if (HTREEITEM found = FindItemByData(data, item)) return found;
    }
    return nullptr;
}

void vxComboTreeDropList::ExpandAll(HTREEITEM item) {
    if (!item) {
        for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) ExpandAll(root);
        return;
    }
    if (ItemHasChildren(item)) {
        Expand(item, TVE_EXPAND);
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) ExpandAll(child);
    }
    // Expanding moves the rows, so the selected item is scrolled back into view.
    if (HTREEITEM selected = GetSelectedItem()) EnsureVisible(selected);
}

int vxComboTreeDropList::GetCheckState(HTREEITEM item) const {
    // The state picture's number sits in bits 12 to 15: 0x2000 >> 12 is 2, the checked picture.
    return static_cast<int>(GetItemState(item, TVIS_STATEIMAGEMASK) >> 12);
}

void vxComboTreeDropList::setCheckState(HTREEITEM item, int state) {
    SetItemState(item, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(state)), TVIS_STATEIMAGEMASK);
}

void vxComboTreeDropList::SetSubtreeCheck(HTREEITEM item, int state) {
    setCheckState(item, state);
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) SetSubtreeCheck(child, state);
}

// Works upwards, so each parent's fresh state counts when its own parent is worked out. One
// checked and one unchecked child make the parent partly checked, and that makes every ancestor
// above it partly checked too.
void vxComboTreeDropList::UpdateParentChecks(HTREEITEM item) {
    for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(parent)) {
        bool allChecked = true;
        bool anyChecked = false;
        for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
            const int state = GetCheckState(child);
            allChecked = allChecked && state == CHECK_CHECKED;
            anyChecked = anyChecked || state == CHECK_CHECKED || state == CHECK_PARTIAL;
        }
        setCheckState(parent, allChecked ? CHECK_CHECKED : anyChecked ? CHECK_PARTIAL : CHECK_UNCHECKED);
    }
}

// Returns 0 without check boxes or without an item, else 1, even when the state stays the same.
int vxComboTreeDropList::SetCheck(HTREEITEM item, int action) {
    if (!hasCheckBoxes() || !item) return 0;
    const int present = GetCheckState(item);
    int next = present;
    switch (action) {
        case CHECK_SET: next = CHECK_CHECKED; break;
        case CHECK_CLEAR: next = CHECK_UNCHECKED; break;
        case CHECK_TOGGLE:
            // A partly checked item is cleared, not filled; the next toggle then checks its whole
            // subtree.
            if (present == CHECK_UNCHECKED) next = CHECK_CHECKED;
            else if (present == CHECK_CHECKED || present == CHECK_PARTIAL) next = CHECK_UNCHECKED;
            break;
        default: break;
    }
    if (action == CHECK_REAPPLY) {
        // A partly checked item is not pushed down, as that would wipe out its children's
        // differing states.
        if ((present == CHECK_UNCHECKED || present == CHECK_CHECKED) && ItemHasChildren(item))
            SetSubtreeCheck(item, present);
        if (GetParentItem(item)) UpdateParentChecks(item);
    }
    setCheckState(item, next);
    if (next == CHECK_UNCHECKED || next == CHECK_CHECKED) {
        if (ItemHasChildren(item)) SetSubtreeCheck(item, next);
    }
    if (next >= CHECK_UNCHECKED && next <= CHECK_PARTIAL && GetParentItem(item)) UpdateParentChecks(item);
    // Sent last, so that the parent window reads settled states in the subtree and the ancestors.
    if (action >= CHECK_SET && action <= CHECK_TOGGLE) m_owner->NotifyParent(CTN_CHECKCHANGED);
    return 1;
}

void vxComboTreeDropList::tookSelection() {
    m_owner->OnSelectionChanged(true);
}

void vxComboTreeDropList::OnLButtonDown(UINT, CPoint point) {
    UINT flags = 0;
    // Tested before the tree handles the tap, which may move or expand items.
    HTREEITEM item = HitTest(point, &flags);
    if (item && (flags & TVHT_ONITEMSTATEICON)) {
        // The tree never sees a tap on a box, so the selection stays and the list remains open.
        SetCheck(item, CHECK_TOGGLE);
        return;
    }
    Default();
    // Default has already selected the tapped item, whose text the owner now copies. A tap on an
    // expand button does not close the list.
    if (item && (flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) && m_owner) tookSelection();
}

void vxComboTreeDropList::OnLButtonDblClk(UINT, CPoint) {
    Default();
    if (m_owner) tookSelection();
}

void vxComboTreeDropList::OnKeyDown(UINT nChar, UINT, UINT) {
    if (nChar == VK_SPACE) {
        SetCheck(GetSelectedItem(), CHECK_TOGGLE);
        return;
    }
    HTREEITEM before = GetSelectedItem();
    Default();
    // Reports only a real move of the selection; the list stays open.
    if (GetSelectedItem() != before && m_owner) m_owner->NotifyParent(CBN_SELCHANGE);
}

UINT vxComboTreeDropList::OnGetDlgCode() {
    Default();
    return dlgCodeAllKeys;
}
