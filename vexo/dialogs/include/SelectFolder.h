// CSelectFolder: the folder chooser. The device's folders as a tree under "My Device", read one level at a time as
// items open; a tap-and-hold menu adds, renames and deletes folders. Every path it gives or touches is a device
// path, so nothing outside the device can be chosen or created.
#pragma once

#include "GroupIds.h"

#include "plat/AfxCmnCtrls.h"
#include "plat/AfxDialog.h"

// The size of the caller's path buffer, in characters with the terminator.
constexpr int kSelectFolderPathChars = 10000;

// Copies text into a path buffer of kSelectFolderPathChars, cut to fit.
void CopyToFolderBuffer(LPWSTR buffer, LPCWSTR text);

// The chooser's tree: left and right arrows close and open the selected item, Enter confirms the dialog, and a
// tap-and-hold opens the folder menu.
class CTreeCtrlExt : public CTreeCtrl {
protected:
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);

private:
    bool ArrowKey(UINT key);
    void ShowFolderMenu(CPoint point);

    DECLARE_MESSAGE_MAP()
};

class CSelectFolder : public CDialog {
public:
    // path holds the folder to select; on IDOK it receives the chosen one ("" for "My Device").
    CSelectFolder(LPWSTR path, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    virtual void SelectPath(CTreeCtrl& tree, LPCWSTR path);
    virtual void GetItemPath(CTreeCtrl& tree, HTREEITEM item, CString& path);
    virtual int HasSubfolders(LPCWSTR parentPath, LPCWSTR name);
    virtual int AddSubfolders(CTreeCtrl& tree, HTREEITEM item, LPCWSTR path);

    // While something of that path exists, a counter goes on both the path and the name ("New Folder1" ...).
    static void MakeUniqueName(CString& path, CString& name);

private:
    void OnSize(UINT type, int cx, int cy);
    void OnSettingChange(UINT flags, LPCTSTR section);
    void OnItemExpanding(NMHDR* header, LRESULT* result);
    void OnItemExpanded(NMHDR* header, LRESULT* result);
    void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    void OnNewFolder();
    void OnRenameFolder();
    void OnDeleteFolder();
    void Layout();
    void EditLabel(HTREEITEM item);
    void RenameFolder(HTREEITEM item, LPCWSTR text);
    HTREEITEM FindChild(HTREEITEM parent, const CString& text);
    int IconOf(LPCWSTR name) const;

    LPWSTR m_pPath;
    CString m_strOldLabel;
    CTreeCtrlExt m_tree;
    // 0 while the dialog starts and while a label is edited: size changes then leave the controls alone.
    BOOL m_bLayoutReady = FALSE;

    DECLARE_MESSAGE_MAP()
};
