// CGroupDlg: the "Group Properties" dialog that creates a download group or edits one, and saves the group tree.
// The group picker's "+ Group" and the Groups page's add and properties commands open it:
//
//   CGroupDlg dialog(group, parentGroup, parentWindow);   // an empty group: a new one under parentGroup
//   if (dialog.DoModal() == IDOK) ... dialog.m_group, dialog.m_parent ...
#pragma once

#include "GroupIds.h"
#include "GroupPicker.h"
#include "IconButton.h"
#include "RefPtr.h"

#include "plat/AfxDialog.h"

class CGroupDlg : public CDialog {
public:
    CGroupDlg(CRefPtr group, CRefPtr parentGroup, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // After IDOK: the group (the new one in create mode) and, in create mode, the parent chosen.
    CRefPtr m_group;
    CRefPtr m_parent;

private:
    void OnSize(UINT type, int cx, int cy);
    void OnNameChanged();
    void OnParentChanged();
    void OnChooseFolder();
    void ShowFolder(const CString& folder);
    int FirstEmptyField() const;
    void RefuseEmptyField(int control);
    void Refuse(UINT text, int control);
    void Refuse(const CString& text, int control);

    CString m_strParentFolder;
    BOOL m_bFolderFollowsName = FALSE;
    // Set once the initialisation has filled the fields: the controls' own notifications before that are not
    // the user's.
    BOOL m_bReady = FALSE;
    CGroupPicker m_picker;
    CIconButton m_folderButton;

    DECLARE_MESSAGE_MAP()
};
