// A drop-down-list combo box whose list is a tree: a display-only field shows the chosen item's text, an arrow
// button opens the tree under it, the stylus or the keys choose an item, and the parent dialog receives the combo
// box notifications. A dialog lays out a plain combo box and replaces it at run time with ReplaceDlgItem.
#pragma once

#include "ComboTreeDropList.h"
#include "SubclassWnd.h"

#include "plat/AfxStdCtrls.h"

class CComboTreeCtrl;

// The display-only field.
class CComboTreeEdit : public CEdit {
public:
    explicit CComboTreeEdit(CComboTreeCtrl* combo) : m_combo(combo) {}

protected:
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    LRESULT OnSwallowed(WPARAM wParam, LPARAM lParam);
    void OnSetFocusReflect();
    void OnKillFocusReflect();
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    UINT OnGetDlgCode();

private:
    CComboTreeCtrl* m_combo;

    DECLARE_MESSAGE_MAP()
};

// The arrow button.
class CComboTreeButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    UINT OnGetDlgCode();

    DECLARE_MESSAGE_MAP()
};

// Watches the parent while the tree is open: activity anywhere else on it cancels the tree.
class CComboParentHook : public CSubclassWnd {
public:
    explicit CComboParentHook(CComboTreeCtrl* combo) : m_combo(combo) {}
    void Prepare(HWND parent) { m_parent = parent; }
    HWND GetWatched() const { return m_parent; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CComboTreeCtrl* m_combo;
    HWND m_parent = nullptr;
};

class CComboTreeCtrl : public CWnd {
public:
    // The children's ids.
    static constexpr UINT IDC_BUTTON = 4317;
    static constexpr UINT IDC_EDIT = 4318;
    static constexpr UINT IDC_TREE = 4319;

    CComboTreeCtrl();
    ~CComboTreeCtrl() override = default;

    // Takes the place, id and tab position of the dialog's combo box id, which goes.
    BOOL ReplaceDlgItem(UINT id, CWnd* dialog);
    BOOL Create(const RECT& rect, int dropWidth, int dropHeight, CWnd* parent, UINT id);

    // Only before the control exists: 0 when the value would change afterwards.
    int SetCheckBoxes(BOOL on);
    BOOL GetCheckBoxes() const { return m_checkBoxes; }
    // Pixels by which the tree opens higher, over the control.
    void SetDropOverlap(int pixels) { m_dropOverlap = pixels; }

    HTREEITEM AddItemByPath(LPCTSTR path, HTREEITEM parent = nullptr) { return m_dropList.AddItemByPath(path, parent); }
    HTREEITEM FindItemByData(DWORD data, HTREEITEM start = nullptr) const { return m_dropList.FindItemByData(data, start); }
    void ExpandAll(HTREEITEM item) { m_dropList.ExpandAll(item); }
    int SetItemData(HTREEITEM item, DWORD data);
    DWORD GetItemData(HTREEITEM item) const { return static_cast<DWORD>(m_dropList.GetItemData(item)); }
    BOOL SelectItem(HTREEITEM item) { return m_dropList.SelectItem(item); }
    HTREEITEM GetSelectedItem() const { return m_dropList.GetSelectedItem(); }
    // 0, or -1 when the item's text is empty.
    int GetItemText(HTREEITEM item, CString& text) const;
    vxComboTreeDropList& GetDropList() { return m_dropList; }
    BOOL IsDropped() const { return m_dropped; }

    void OpenDropDown();
    void ShowDropDown();
    void CalcDropRect(RECT& rect);
    // Shows the chosen item, closes the tree and then tells the parent (CBN_DBLCLK first when it was tapped).
    void OnSelectionChanged(bool tapped = false);
    void CancelDropDown();
    void CloseDropDown();
    // The focus is on the control, its field or its button.
    bool HasFocus() const;
    // WM_COMMAND with the code to the parent.
    void NotifyParent(WORD code) const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    UINT OnGetDlgCode();
    void OnChildTapped();

private:
    void layoutChildren(int width, int height);
    void invalidateParts();
    void moveFocus(bool previous);
    void keyWhileClosed(const MSG& msg);
    void keyWhileOpen(MSG* msg);

    int m_dropOverlap = 0;
    vxComboTreeDropList m_dropList;
    CComboTreeEdit m_edit;
    CComboTreeButton m_button;
    CString m_savedPath;
    int m_dropWidth;
    int m_dropHeight;
    bool m_dropped = false;
    bool m_checkBoxes = false;
    CComboParentHook m_parentHook;

    DECLARE_MESSAGE_MAP()
};
