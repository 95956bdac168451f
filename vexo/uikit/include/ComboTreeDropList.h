// The tree that drops down under a combo tree control. Items are named by paths whose levels are joined by '/'
// (Video/Clips is the item Clips under Video). With check boxes on, every item has a three-state check box and
// parents follow their children. Labels cut off at the right edge show in a hover tip.
#pragma once

#include "TreeTipHook.h"
#include "UikitBitmapIds.h"

#include "plat/AfxCmnCtrls.h"
#include "plat/AfxImageList.h"

class CComboTreeCtrl;

// A check changed: WM_COMMAND to the combo's parent with this code.
inline constexpr WORD CTN_CHECKCHANGED = 0x88F3;

class vxComboTreeDropList : public CTreeCtrl {
    DECLARE_DYNAMIC(vxComboTreeDropList)

public:
    // The check states kept in an item's state picture.
    enum CheckState { CHECK_NONE = 0, CHECK_UNCHECKED = 1, CHECK_CHECKED = 2, CHECK_PARTIAL = 3 };
    // SetCheck's actions.
    enum CheckAction { CHECK_SET = 0, CHECK_CLEAR = 1, CHECK_TOGGLE = 2, CHECK_REAPPLY = 3 };

    explicit vxComboTreeDropList(CComboTreeCtrl* owner = nullptr) : m_owner(owner) {}
    ~vxComboTreeDropList() override = default;

    // Fails without an owner, and when the check pictures are wanted but missing.
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    CString GetItemPath(HTREEITEM item) const;
    CString GetSelectedPath() const;
    // head: the text before the first separator (all of it when there is none); tail: the text after it.
    void SplitPath(const CString& path, CString& head, CString& tail) const;
    // The first of first and its later siblings whose text is name (case-sensitive).
    HTREEITEM FindSibling(HTREEITEM first, const CString& name) const;
    // The item of the whole path below parent (null: from the root), or null; deepestFound is the last item
    // matched (parent when none), head and tail the part not matched yet.
    HTREEITEM FindPath(HTREEITEM parent, const CString& path, HTREEITEM& deepestFound, CString& head,
                       CString& tail) const;
    // Adds the levels of the path that are missing; the item of the last level, or null when it existed.
    HTREEITEM AddPath(HTREEITEM parent, const CString& path);
    HTREEITEM AddItemByPath(LPCTSTR path, HTREEITEM parent = nullptr);
    HTREEITEM FindItemByPath(LPCTSTR path, HTREEITEM parent = nullptr) const;
    HTREEITEM SelectPath(LPCTSTR path, HTREEITEM parent = nullptr);

    // Depth-first below start (null: the whole tree).
    HTREEITEM FindItemByData(DWORD data, HTREEITEM start = nullptr) const;
    // Expands the item's subtree (null: every root item's), then shows the selected item.
    void ExpandAll(HTREEITEM item);

    // 1 when done; 0 when check boxes are off or item is null.
    int SetCheck(HTREEITEM item, int action);
    int GetCheckState(HTREEITEM item) const;
    void SetSubtreeCheck(HTREEITEM item, int state);
    void UpdateParentChecks(HTREEITEM item);

protected:
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    UINT OnGetDlgCode();

private:
    bool hasCheckBoxes() const;
    void setCheckState(HTREEITEM item, int state);
    HTREEITEM insertChild(HTREEITEM parent, const CString& text);
    void tookSelection();

    CComboTreeCtrl* m_owner;
    TCHAR m_separator = u'/';
    CImageList m_checkImages;
    CTreeTipHook m_tipHook;

    DECLARE_MESSAGE_MAP()
};
