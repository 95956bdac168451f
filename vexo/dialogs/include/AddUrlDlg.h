// The Add URL dialog: one more source address (a mirror) for an existing download, with an optional log-in and,
// through its menu, the protocol and proxy options of that source, edited on a scratch download that is never
// handed to the download manager.
#pragma once

#include "AddUrlIds.h"
#include "DownloadSelection.h"
#include "RefPtr.h"
#include "SourceInfo.h"

#include "plat/AfxDialog.h"

class CAddUrlDlg : public CDialog {
public:
    explicit CAddUrlDlg(CWnd* parent);

    // Read by the caller after IDOK: the address, the log-in (empty without "Log in") and the new source's
    // options, whatever its protocol.
    CString m_strUrl;
    CString m_strUser;
    CString m_strPassword;
    SourceInfo m_source;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override { EndDialog(IDCANCEL); }
    void OnSize(UINT type, int cx, int cy);
    void OnLoginClicked();
    void OnAddressPicked();
    void OnAddressTyped();
    void OnProtocol() { openSourcePage(ID_ADDURL_PROTOCOL); }
    void OnProxy() { openSourcePage(ID_ADDURL_PROXY); }

    // Runs the Protocol or Proxy settings page on the scratch download.
    virtual void RunSourcePage(UINT command, HandleVector& downloads);

private:
    void openSourcePage(UINT command);
    void showLoginControls();
    void refuse(UINT text, int control);
    SourceInfo& scratchSource();

    CRefPtr m_scratch;
    BOOL m_bLogin = FALSE;

    DECLARE_MESSAGE_MAP()
};
