// CGroupPicker: a combo box whose drop-down is the tree of every download group, headed by "All Groups". The
// dialogs that file a download or a site under a group embed one in place of a plain combo box.
#pragma once

#include "ComboTreeCtrl.h"
#include "RefPtr.h"

#include <vector>

class CGroupNode;

// One item of the picker's tree and the group it shows (empty for "All Groups"); the reference keeps the group
// alive while the picker exists.
struct GroupPickerEntry {
    HTREEITEM item = nullptr;
    CRefPtr group;
};

class CGroupPicker : public CComboTreeCtrl {
public:
    CGroupPicker() = default;
    ~CGroupPicker() override;

    void SetPickerFont(HFONT font);
    // Takes the place of the dialog's placeholder combo box, without check boxes, in the theme's normal font,
    // filled; "All Groups" is selected.
    BOOL Embed(UINT placeholderId, CWnd* dialog);
    // The tree from the group store, "All Groups" first and selected.
    void Fill();
    // 1 when an item was selected; a group not in the tree leaves the selection as it was and gives 0. An id no
    // group has (such as -1) selects "All Groups".
    int SelectGroupById(DWORD id);
    // Empty selects "All Groups".
    int SelectGroup(CRefPtr group);
    // Empty for "All Groups" or no selection.
    CRefPtr GetSelectedGroup();
    // A new group under parent through the Group Properties dialog, selected; empty when cancelled.
    CRefPtr AddNewGroup(CRefPtr parent);
    // The id of the last group this picker gave into "Downloads.dwNewGroupID" (0 when it never gave one).
    void StoreNewDownloadGroup();

private:
    void AddGroupItems(CGroupNode* node, HTREEITEM parent);
    HTREEITEM AddEntry(HTREEITEM parent, const CRefPtr& group, LPCTSTR text);
    void SelectAndNotify(HTREEITEM item);

    // Each item's data is its entry's index here; entry 0 is "All Groups".
    std::vector<GroupPickerEntry> m_entries;
    CRefPtr m_lastSelected;
};
