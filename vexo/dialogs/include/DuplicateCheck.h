// The check for a listed download that fetches the same file from the same place, and the dialog that offers to
// use that one instead of adding a second copy.
#pragma once

#include "RefPtr.h"

#include "plat/AfxDialog.h"

class CDownloadEntry;

// 0 no listed download matches; 1 a match was offered and the user picked an option; 2 a match was found and
// either ask is off or the user cancelled.
int CheckDuplicateDownload(const CRefPtr& download, int unused, BOOL ask);

class CDownloadAREDlg : public CDialog {
public:
    explicit CDownloadAREDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

    CString m_strFile;

private:
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

    DECLARE_MESSAGE_MAP()
};
