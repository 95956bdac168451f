// The hash result dialog: success or failure with the details, "Don't Show This Message if Success" and
// "Delete and Restart Download".
#include "HashDialogs.h"
#include "TextIds.h"

#include "DialogIcon.h"
#include "DialogSoftKeys.h"
#include "ResourceText.h"
#include "Settings.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Shell.h"

#include <utility>

namespace {

// Reports the outcome of a hash check and returns the user's decision as the dialog's result.
// RunHashResult copies the texts and the outcome into the members before DoModal, because
// OnInitDialog builds its controls from them. OnPaint draws the icon and OnSize arranges the
// controls around it. OnOK stores the "don't show" choice and returns either IDOK or the restart
// code.
constexpr int kSuccessIcon = 1;
constexpr int kFailureIcon = 14;
// Used for painting the icon and for the left edge of the text beside it, so the two stay in step.
constexpr int kIconInsetAt96 = 10;

}  // namespace

BEGIN_MESSAGE_MAP(CHashResultDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CHashResultDlg::CHashResultDlg(CWnd* parent) : CDialog(IDD_HASH_RESULT, parent) {}

BOOL CHashResultDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    for (int id : {IDC_HASH_RESULT_TEXT, IDC_HASH_DONT_SHOW, IDC_HASH_RESTART})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    ::SendDlgItemMessage(m_hWnd, IDC_HASH_RESULT_DETAILS, WM_SETFONT,
                         reinterpret_cast<WPARAM>(g_Theme.fontSmallBold.GetSafeHandle()), 0);
    // A restart is offered only after a failure. The hidden box still has a rectangle, which the
    // layout below keeps using.
    if (m_bSuccess) ::ShowWindow(::GetDlgItem(m_hWnd, IDC_HASH_RESTART), SW_HIDE);
    ::SetDlgItemText(m_hWnd, IDC_HASH_RESULT_TEXT,
                     ResourceText(m_bSuccess ? IDS_INTEGRITY_SUCCEEDED_NOTE : IDS_INTEGRITY_FAILED_NOTE));
    CString details = u"URL: " + m_strUrl + u"\r\nfile: " + m_strFileName + u"\r\n";
    // The two ids are listed only when they can differ, that is after a failure.
    if (!m_bSuccess) details += u"valid id:: " + m_strValidId + u"\r\ncurrent id: " + m_strCurrentId;
    // A read-only field that wraps and scrolls, so that every character of a long digest can be read.
    ::SetDlgItemText(m_hWnd, IDC_HASH_RESULT_DETAILS, details);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CHashResultDlg::OnOK() {
    // The setting is only switched on here; an unchecked box leaves the stored value alone.
    if (::IsDlgButtonChecked(m_hWnd, IDC_HASH_DONT_SHOW) == BST_CHECKED) g_Settings.Downloads.bDSHROS = 1;
    EndDialog(::IsDlgButtonChecked(m_hWnd, IDC_HASH_RESTART) == BST_CHECKED ? kHashResultRestart : IDOK);
}

void CHashResultDlg::OnPaint() {
    CPaintDC dc(this);
    DrawDialogIcon(dc, m_bSuccess ? kSuccessIcon : kFailureIcon, ScaleX(kIconInsetAt96), ScaleY(kIconInsetAt96));
}

void CHashResultDlg::OnSize(UINT, int, int) {
    // The text begins to the right of the icon, past its inset.
    StretchDlgControlsFrom(m_hWnd, DialogIconSize() + ScaleX(kIconInsetAt96), {IDC_HASH_RESULT_TEXT});
    StretchDlgControls(m_hWnd, {IDC_HASH_RESULT_DETAILS});
    // Comes after the stretching, because it reads the details' new width and writes it back.
    keepCheckBoxesAtTheBottom();
}

// The check boxes rest on the bottom margin, their gaps kept; the details take the height above them.
void CHashResultDlg::keepCheckBoxesAtTheBottom() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The rectangles are read before anything moves, so one shift applies to all three controls.
    const RECT details = DlgControlRect(m_hWnd, IDC_HASH_RESULT_DETAILS),
               dontShow = DlgControlRect(m_hWnd, IDC_HASH_DONT_SHOW), restart = DlgControlRect(m_hWnd, IDC_HASH_RESTART);
    // With a client bottom of 300, a margin of 8 and the restart box ending at 250, the shift is
    // 42: both boxes move down by 42 and the details grow by 42. On a smaller screen the shift is
    // negative and the details shrink. A second pass at the same size gives 0.
    const int shift = (client.bottom - DlgMargin()) - restart.bottom;
    for (const auto& [id, rect] : {std::pair{IDC_HASH_DONT_SHOW, dontShow}, std::pair{IDC_HASH_RESTART, restart}})
        ::MoveWindow(::GetDlgItem(m_hWnd, id), rect.left, rect.top + shift, rect.right - rect.left,
                     rect.bottom - rect.top, TRUE);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_HASH_RESULT_DETAILS), details.left, details.top,
                 details.right - details.left, details.bottom - details.top + shift, TRUE);
}

// Blocks until the dialog closes; the caller compares the result with kHashResultRestart to learn
// whether to start the download again.
int RunHashResult(const HashResultTexts& texts, BOOL success) {
    CHashResultDlg dialog(nullptr);
    dialog.m_bSuccess = success ? 1 : 0;
    dialog.m_strFileName = texts.fileName;
    dialog.m_strUrl = texts.address;
    dialog.m_strValidId = texts.expected;
    dialog.m_strCurrentId = texts.computed;
    return static_cast<int>(dialog.DoModal());
}
