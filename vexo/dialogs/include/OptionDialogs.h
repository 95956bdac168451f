// The option dialogs of "Tools" > "Options": Speed (the connection type), Mirror, History, Miscellaneous (the
// browser settings) and Site Manager. Each shows a group of settings, checks them on OK and writes them back;
// Cancel changes nothing, except what acts at once: a speed selection, a usage radio, "Suggest" and "Delete all
// Passwords".
#pragma once

#include "OptionDialogIds.h"

#include "DownloadsManager.h"

#include "plat/AfxDialog.h"

class CConnectionTypeDlg : public CDialog {
public:
    explicit CConnectionTypeDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSpeedChanged();
    void OnUsageClicked(UINT id);
    void OnLimitClicked(UINT) { showDependents(); }

private:
    // The usage ("Connections.dwCT") whose profile the fields show: 0 Min, 1 Medium, 2 Max.
    int currentUsage() const;
    void showProfile();
    void showDependents();
    bool readProfile(TrafficProfile& profile);
    bool readLimit(int checkId, int editId, long long highest, DWORD& value);

    // The manager's three profiles as the dialog edits them.
    TrafficProfile m_profiles[kTrafficProfileCount];
    DECLARE_MESSAGE_MAP()
};

class CMirrorSettingsDlg : public CDialog {
public:
    explicit CMirrorSettingsDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSuggest();
    void OnSwitchClicked() { showDependents(); }
    void OnSize(UINT type, int cx, int cy);

private:
    void showDependents();
    void showTemplate();

    // 1 while the edit shows the first mirror-search template, 0 while it shows the second.
    int m_bShowingFirst = 1;
    DECLARE_MESSAGE_MAP()
};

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
