// Stands in for the Add Download dialog until it is built (issue 17): a modal dialog that shows the address the
// dialog would take from the clipboard. Remove this file with its source and its dialog resource when the
// dialog lands.
#pragma once

#include "plat/AfxDialog.h"

#define IDD_ADD_DOWNLOAD_STANDIN 199
#define IDC_ADD_DOWNLOAD_ADDRESS 1001

class CAddDownloadStandIn : public CDialog {
public:
    CAddDownloadStandIn() : CDialog(IDD_ADD_DOWNLOAD_STANDIN) {}
    BOOL OnInitDialog() override;
};
