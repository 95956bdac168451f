// Finds a listed download of the same file from the same place and offers it instead of a second copy.
#include "DuplicateCheck.h"

#include "AddDownloadIds.h"
#include "DialogSoftKeys.h"
#include "DownloadEngine.h"
#include "DownloadEntry.h"
#include "DownloadsManager.h"
#include "Helpers.h"
#include "IconSets.h"
#include "ManagerUi.h"
#include "Scaling.h"
#include "Theme.h"
#include "vxD.h"

#include "plat/AfxApp.h"
#include "plat/AfxDC.h"
#include "plat/Controls.h"
#include "plat/Gdi.h"
#include "plat/ImageList.h"
#include "plat/Shell.h"

namespace {

constexpr int kIconLeft = 10;
constexpr int kIconTop = 5;

vxD* DownloadOf(const CRefPtr& entry) {
    CDownloadEntry* e = EntryOf(entry);
    CDownloadHandle* handle = e ? e->GetHandle() : nullptr;
    return handle ? handle->GetDownload() : nullptr;
}

// The first listed download of the same source that has a download of its own; empty when none.
CRefPtr FindListedDuplicate(const CRefPtr& download) {
    for (const CRefPtr& listed : g_DownloadsManager.FindDuplicates(download))
        if (DownloadOf(listed)) return listed;
    return CRefPtr();
}

// "Delete and Restart": the listed download takes the new one's path and starts again at the end of the list.
void RestartListed(const CRefPtr& listed, vxD* old, vxD* fresh) {
    const CString path = fresh->GetLocalPath();
    // Another listed download may own that path: this one then takes a numbered name beside it.
    if (!path.IsEmpty() && path.CompareNoCase(old->GetLocalPath()) != 0) old->AssignLocalPath(old->UnownedPath(path));
    CDownloadHandle* handle = EntryOf(listed)->GetHandle();
    if (handle->IsRunning()) return;
    handle->Restart();
    g_DownloadsManager.MoveToEnd(listed);
    ShowMovedToEnd(listed);
}

void OpenListed(vxD* old) {
    if (!old->IsComplete()) return;
    // Sent, not posted: the copy lives for the whole call, whatever happens to the download meanwhile.
    const CString path = old->GetLocalPath();
    if (HWND view = ManagerMainView())
        ::SendMessage(view, UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE, reinterpret_cast<LPARAM>(path.GetString()));
}

// Asks what to do with the listed download instead of adding the new one, and does it.
int OfferListed(const CRefPtr& listed, vxD* old, vxD* fresh) {
    CDownloadAREDlg dialog;
    dialog.m_strFile = fresh->GetEngine()->GetUrl(FALSE);
    switch (dialog.DoModal()) {
    case IDC_EXISTS_START:
        if (!old->IsRunning()) {
            DownloadSet one{listed};
            g_DownloadsManager.StartDownloads(one);
        }
        return 1;
    case IDC_EXISTS_RESTART:
        RestartListed(listed, old, fresh);
        return 1;
    case IDC_EXISTS_OPEN:
        OpenListed(old);
        return 1;
    default:
        return 2;
    }
}

}  // namespace

int CheckDuplicateDownload(const CRefPtr& download, int, BOOL ask) {
    vxD* fresh = DownloadOf(download);
    if (!fresh) return 0;
    const CRefPtr listed = FindListedDuplicate(download);
    vxD* old = DownloadOf(listed);
    if (!old) return 0;
    return ask ? OfferListed(listed, old, fresh) : 2;
}

BEGIN_MESSAGE_MAP(CDownloadAREDlg, CDialog)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDownloadAREDlg::CDownloadAREDlg(CWnd* parent) : CDialog(IDD_DOWNLOAD_EXISTS, parent) {}

BOOL CDownloadAREDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    for (int id : {IDC_EXISTS_TEXT, IDC_EXISTS_FILE, IDC_EXISTS_START, IDC_EXISTS_RESTART, IDC_EXISTS_OPEN})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    ::SetDlgItemText(m_hWnd, IDC_EXISTS_FILE, m_strFile);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CDownloadAREDlg::OnOK() {
    for (int id : {IDC_EXISTS_START, IDC_EXISTS_RESTART, IDC_EXISTS_OPEN}) {
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) {
            EndDialog(id);
            return;
        }
    }
    EndDialog(IDCANCEL);
}

void CDownloadAREDlg::OnSize(UINT, int, int) {
    // The text starts right of the warning icon.
    StretchDlgControlsFrom(m_hWnd, ScaleX(kIconLeft) + (IsHighResolution() ? 64 : 32), {IDC_EXISTS_TEXT});
    StretchDlgControls(m_hWnd, {IDC_EXISTS_FILE});
}

void CDownloadAREDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &client, white);
    ::DeleteObject(white);
    const int size = IsHighResolution() ? 64 : 32;
    const int index = CIconSets::GetIconIndex(size, 14);
    if (HIMAGELIST list = g_IconSets.GetImageList(size); list && index >= 0)
        ImageList_Draw(list, index, dc, ScaleX(kIconLeft), ScaleY(kIconTop), ILD_TRANSPARENT);
}

// The labels and options stand on the dialog's white, as the icon does.
HBRUSH CDownloadAREDlg::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
    if (kind != CTLCOLOR_STATIC && kind != CTLCOLOR_BTN) return reinterpret_cast<HBRUSH>(Default());
    ::SetBkColor(dc->GetSafeHdc(), RGB(255, 255, 255));
    return reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}
