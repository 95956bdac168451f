// The option dialogs of "Tools" > "Options": History, Miscellaneous (the browser settings) and Site Manager.
// Each shows a group of settings, checks them on OK and writes them back; Cancel changes nothing, except
// "Delete all Passwords", which acts at once.
#pragma once

#include "OptionDialogIds.h"

#include "plat/AfxDialog.h"

class CHistorySettingsDlg : public CDialog {
public:
    explicit CHistorySettingsDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSaveClicked() { showDependents(); }

private:
    void showDependents();
    DECLARE_MESSAGE_MAP()
};

class CPocketIESettingsDlg : public CDialog {
public:
    explicit CPocketIESettingsDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSize(UINT type, int cx, int cy);

private:
    DECLARE_MESSAGE_MAP()
};

class CSiteMgrSettingsDlg : public CDialog {
public:
    explicit CSiteMgrSettingsDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnManageClicked() { showDependents(); }
    void OnDeleteAllPasswords();

private:
    void showDependents();
    DECLARE_MESSAGE_MAP()
};
