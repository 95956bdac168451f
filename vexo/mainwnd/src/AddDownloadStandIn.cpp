// Stands in for the Add Download dialog until it is built (issue 17).
#include "AddDownloadStandIn.h"

#include "ClipboardText.h"

BOOL CAddDownloadStandIn::OnInitDialog() {
    CDialog::OnInitDialog();
    LPCTSTR address = g_ClipboardText.GetText();
    ::SetDlgItemText(m_hWnd, IDC_ADD_DOWNLOAD_ADDRESS, address ? address : u"");
    return TRUE;
}
