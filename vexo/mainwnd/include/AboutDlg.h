// The About box: name and version, the maker, and the home page and mail addresses, which open the browser
// and the mail program when tapped.
#pragma once

#include "CommandIds.h"

#include "plat/AfxDialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

    BOOL OnInitDialog() override;

protected:
    void OnHomePage();
    void OnMail();
    void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()
};
