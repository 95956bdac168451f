// The group picker: filling its tree from the group store, selecting by group or id, and adding a group.
#include "GroupPicker.h"
#include "TextIds.h"

#include "DownloadGroups.h"
#include "GroupDlg.h"
#include "ResourceText.h"
#include "Settings.h"
#include "Theme.h"

namespace {

}  // namespace

// Shows the group store as a tree in a drop-down and translates between tree items and groups. The
// item data of an entry is its index in m_entries, and entry 0 is "All Groups", which has no
// group. Embed puts the control into a dialog and calls Fill, which walks the store recursively
// through AddGroupItems and AddEntry. The selection methods search m_entries for an item, and
// GetSelectedGroup goes the other way from item data to group. Code that adds an item must
// therefore append its entry in the same step.
CGroupPicker::~CGroupPicker() = default;

// The drop-down tree and the edit are separate windows, so each has to be given the font.
void CGroupPicker::SetPickerFont(HFONT font) {
    GetDropList().SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ::SendDlgItemMessage(m_hWnd, IDC_EDIT, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

BOOL CGroupPicker::Embed(UINT placeholderId, CWnd* dialog) {
    SetCheckBoxes(FALSE);
    // The tree is filled only once the control has taken the placeholder's place; on failure it
    // stays unfilled.
    if (!ReplaceDlgItem(placeholderId, dialog)) return FALSE;
    SetPickerFont(reinterpret_cast<HFONT>(g_Theme.fontNormal.GetSafeHandle()));
    Fill();
    return TRUE;
}

HTREEITEM CGroupPicker::AddEntry(HTREEITEM parent, const CRefPtr& group, LPCTSTR text) {
    HTREEITEM item = AddItemByPath(text, parent);
    // When no item was added, an item already present under that text is used instead.
    if (!item) item = GetDropList().FindItemByPath(text, parent);
    if (!item) return nullptr;
    // The size before the append is the index the new entry will get: with three entries stored,
    // the item gets 3 and the entry lands at m_entries[3].
    SetItemData(item, static_cast<DWORD>(m_entries.size()));
    m_entries.push_back({item, group});
    return item;
}

void CGroupPicker::Fill() {
    // The tree and m_entries are cleared together, because old item data would point at the wrong
    // entries.
    GetDropList().DeleteAllItems();
    m_entries.clear();
    HTREEITEM all = GetDropList().InsertItem(ResourceText(IDS_ALL_GROUPS), TVI_ROOT, TVI_SORT);
    SetItemData(all, 0);
    m_entries.push_back({all, CRefPtr()});
    AddGroupItems(g_GroupStore.GetRoot(), all);
    ExpandAll(all);
    SelectAndNotify(all);
}

void CGroupPicker::AddGroupItems(CGroupNode* node, HTREEITEM parent) {
    std::vector<CGroupNode*> children;
    {
        // The lock is held only while the child pointers are copied, not during the tree work and
        // the recursion below.
        CMutexLockGuard hold(node->m_children.GetLock());
        for (int i = 0; i < node->m_children.GetCount(); ++i) children.push_back(node->m_children.GetAt(i)->value);
    }
    for (CGroupNode* child : children) {
        CDownloadGroup* group = child->GetGroup();
        // A node without a group is left out together with everything under it.
        if (!group) continue;
        // The default group is "Other" whatever name it was saved under.
        const CString text = group->m_dwId == 0 ? ResourceText(IDS_GROUP_OTHER) : group->m_strName;
        HTREEITEM item = AddEntry(parent, child->m_group, text);
        if (!item) continue;
        AddGroupItems(child, item);
        // Expanding waits until the children have been inserted.
        ExpandAll(item);
    }
}

// Runs the selection handler explicitly after the base class has selected the item. CGroupDlg uses
// m_bReady to ignore such selections while it starts up.
void CGroupPicker::SelectAndNotify(HTREEITEM item) {
    CComboTreeCtrl::SelectItem(item);
    OnSelectionChanged();
}

// Returns 1 when an item was selected and 0 otherwise. An empty reference means the first entry,
// "All Groups".
int CGroupPicker::SelectGroup(CRefPtr group) {
    if (!group) {
        SelectAndNotify(m_entries.empty() ? nullptr : m_entries[0].item);
        return m_entries.empty() ? 0 : 1;
    }
    const DWORD id = group.As<CDownloadGroup>()->m_dwId;
    // Starts at 1 because entry 0 has no group whose id could be read.
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (m_entries[i].group.As<CDownloadGroup>()->m_dwId != id) continue;
        if (!m_entries[i].item) return 0;
        SelectAndNotify(m_entries[i].item);
        return 1;
    }
    return 0;
}

// An id unknown to the store selects "All Groups". A group that is in the store but not in this
// tree returns 0 and leaves the selection as it was.
int CGroupPicker::SelectGroupById(DWORD id) {
    const CRefPtr group = g_GroupStore.FindGroupById(id);
    // No group with the id: the item without a group, "All Groups".
    size_t wanted = 0;
    if (group) {
        // The size is no valid index, so it serves as the mark for "not found".
        wanted = m_entries.size();
        for (size_t i = 1; i < m_entries.size(); ++i)
            if (m_entries[i].group == group) wanted = i;
        if (wanted == m_entries.size()) return 0;
    }
    HTREEITEM item = FindItemByData(static_cast<DWORD>(wanted));
    if (!item) return 0;
    SelectAndNotify(item);
    return 1;
}

CRefPtr CGroupPicker::GetSelectedGroup() {
    HTREEITEM item = GetSelectedItem();
    if (!item) return CRefPtr();
    const size_t index = GetItemData(item);
    // Index 0 is "All Groups". Returning here leaves m_lastSelected at the group read before.
    if (index == 0 || index >= m_entries.size() || !m_entries[index].group) return CRefPtr();
    m_lastSelected = m_entries[index].group;
    return m_lastSelected;
}

// The dialog puts the new group into the store itself; this method only adds the matching tree
// item and selects it.
CRefPtr CGroupPicker::AddNewGroup(CRefPtr parent) {
    CGroupDlg dialog(CRefPtr(), std::move(parent), GetParent());
    if (dialog.DoModal() != IDOK) return CRefPtr();
    // Under the parent chosen in the dialog; at the top level, beside "All Groups", when it has none.
    HTREEITEM under = TVI_ROOT;
    // The dialog's OK handler replaced m_parent with the user's choice, which can differ from the
    // parent passed in.
    if (const auto* chosen = dialog.m_parent.As<CDownloadGroup>()) {
        for (size_t i = 1; i < m_entries.size(); ++i) {
            if (m_entries[i].group.As<CDownloadGroup>()->m_dwId == chosen->m_dwId) {
                under = m_entries[i].item;
                break;
            }
        }
    }
    auto* group = dialog.m_group.As<CDownloadGroup>();
    HTREEITEM item = GetDropList().InsertItem(group->m_strName, under, TVI_SORT);
    SetItemData(item, static_cast<DWORD>(m_entries.size()));
    m_entries.push_back({item, dialog.m_group});
    // Works only after the entry has been appended, since the search goes through m_entries.
    SelectGroupById(group->m_dwId);
    return dialog.m_group;
}

void CGroupPicker::StoreNewDownloadGroup() {
    // Called for its side effect of updating m_lastSelected. With "All Groups" selected, the group
    // remembered earlier is the one stored.
    GetSelectedGroup();
    const auto* last = m_lastSelected.As<CDownloadGroup>();
    g_Settings.Downloads.dwNewGroupID = last ? last->m_dwId : 0;
}
