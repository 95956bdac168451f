// The delete confirmation and the Yes/No question with its countdown.
#include "ConfirmDialogs.h"

#include "DialogIcon.h"
#include "DialogSoftKeys.h"
#include "ResourceText.h"
#include "TextIds.h"
#include "Theme.h"

#include "plat/AfxApp.h"
#include "plat/Controls.h"
#include "plat/Shell.h"
#include "plat/Timers.h"

#include "FileHelpers.h"

namespace {

constexpr UINT_PTR kCountdownTimer = 1;
// One tick is one second, which lets m_nSecondsLeft serve as both the tick counter and the number
// shown.
constexpr UINT kCountdownStepMs = 1000;
constexpr int kIconTopAt96 = 10;
// The soft keys' order on the bar: the left key cancels, the right one confirms.
constexpr int kLeftKey = 0;
constexpr int kRightKey = 1;

// The controls do not own the font they are given, so the theme's font must outlive the dialog.
void setBoldFont(HWND dialog, std::initializer_list<int> ids) {
    for (int id : ids)
        ::SendDlgItemMessage(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
}

// Call it once the soft keys exist. Only the captions change: the entry points still test for IDOK
// to recognise a Yes.
void labelYesNo(HWND dialog) {
    SetSoftKeyText(dialog, kLeftKey, ResourceText(IDS_NO));
    SetSoftKeyText(dialog, kRightKey, ResourceText(IDS_YES));
}

void fullScreen(HWND dialog) {
    SHINITDLGINFO screen{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
}

}  // namespace

// ---- delete confirmation

BEGIN_MESSAGE_MAP(CConfirmDlg, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CConfirmDlg::CConfirmDlg(CWnd* parent) : CDialog(IDD_CONFIRM_DELETE, parent) {}

BOOL CConfirmDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    // The question names the download, so the user sees what goes before saying Yes.
    CString question;
    // The address goes in as an argument and not as part of the format, so a "%20" inside it is
    // shown as it stands.
    question.Format(ResourceText(IDS_ABOUT_TO_DELETE), static_cast<LPCTSTR>(m_strMessage));
    ::SetDlgItemText(m_hWnd, IDC_CONFIRM_MESSAGE, question);
    setBoldFont(m_hWnd, {IDC_CONFIRM_MESSAGE});
    // "tap No to cancel" needs a No to tap.
    if (CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) labelYesNo(m_hWnd);
    return TRUE;
}

void CConfirmDlg::OnSize(UINT, int, int) {
    StretchDlgControlToBottom(m_hWnd, IDC_CONFIRM_MESSAGE);
    StretchDlgControls(m_hWnd, {IDC_CONFIRM_MESSAGE});
}

// ---- Yes/No with a countdown

BEGIN_MESSAGE_MAP(CWaitForConfirmation, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_CONFIRM_SKIP, &CWaitForConfirmation::OnSkipClicked)
END_MESSAGE_MAP()

CWaitForConfirmation::CWaitForConfirmation(CWnd* parent) : CDialog(IDD_WAIT_FOR_CONFIRMATION, parent) {}

// Call before DoModal, since OnInitDialog reads these values. A null text becomes an empty one.
// Seconds is -1 for a question that waits without limit, otherwise a count from 1 up.
void CWaitForConfirmation::SetMessage(LPCTSTR message, int seconds, BOOL showCheckBox, BOOL timeOutCancels,
                                      LPCTSTR checkBoxText, LPCTSTR extraText) {
    m_strMessage = message ? message : u"";
    m_nSecondsLeft = seconds;
    m_bShowCheckBox = showCheckBox;
    m_bTimeOutCancels = timeOutCancels;
    m_strCheckBoxText = checkBoxText ? checkBoxText : u"";
    m_strExtra = extraText ? extraText : u"";
}

BOOL CWaitForConfirmation::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    ::SetDlgItemText(m_hWnd, IDC_CONFIRM_MESSAGE, m_strMessage);
    setBoldFont(m_hWnd, {IDC_CONFIRM_MESSAGE, IDC_CONFIRM_SKIP});
    BringWindowToForeground(m_hWnd);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // An empty caption leaves the check box with the text of the dialog template.
    if (!m_strCheckBoxText.IsEmpty()) ::SetDlgItemText(m_hWnd, IDC_CONFIRM_SKIP, m_strCheckBoxText);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CONFIRM_SKIP), m_bShowCheckBox ? SW_SHOW : SW_HIDE);
    // The flag and the box are cleared together because OnSkipClicked only flips the flag and
    // relies on both starting equal.
    m_nSkip = 0;
    ::CheckDlgButton(m_hWnd, IDC_CONFIRM_SKIP, BST_UNCHECKED);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    m_menuBar = SHFindMenuBar(m_hWnd);
    // Must precede showCountdown, or the plain captions would wipe out the number.
    labelYesNo(m_hWnd);
    // The first tick comes a full second after SetTimer, so the starting number is drawn at once.
    if (m_nSecondsLeft != -1) {
        ::SetTimer(m_hWnd, kCountdownTimer, kCountdownStepMs, nullptr);
        showCountdown();
    }
    return TRUE;
}

// The count appears on the key that will be chosen when time runs out: with 10 seconds left, "No
// (10)" on the left key if the time-out cancels, else "Yes (10)" on the right.
void CWaitForConfirmation::showCountdown() {
    CString text;
    text.Format(u"%s (%d)", static_cast<LPCTSTR>(ResourceText(m_bTimeOutCancels ? IDS_NO : IDS_YES)),
                m_nSecondsLeft);
    SetSoftKeyText(m_hWnd, m_bTimeOutCancels ? kLeftKey : kRightKey, text);
}

void CWaitForConfirmation::OnTimer(UINT_PTR id) {
    if (id != kCountdownTimer) return;
    // The value before the decrement is compared. Starting from 3, the first tick shows 2, the
    // second shows 1, and the third finds 1 and closes the dialog, three seconds after opening.
    if (m_nSecondsLeft-- == 1) {
        ::KillTimer(m_hWnd, kCountdownTimer);
        // The time-out ends with the same codes as the keys, so the caller cannot tell it from a
        // tap.
        EndDialog(m_bTimeOutCancels ? IDCANCEL : IDOK);
        return;
    }
    showCountdown();
}

// Keeping the state in a member lets RunWaitForConfirmation read it after DoModal, when the window
// is gone.
void CWaitForConfirmation::OnSkipClicked() { m_nSkip = m_nSkip ? 0 : 1; }

void CWaitForConfirmation::OnPaint() {
    // Constructing the paint DC also validates the window; without it Windows would keep sending
    // WM_PAINT.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Centred across the width: a 240-pixel client area and a 32-pixel icon give x = 104.
    DrawDialogIcon(dc, m_nIcon, (client.Width() - DialogIconSize()) / 2, ScaleY(kIconTopAt96));
}

void CWaitForConfirmation::OnSize(UINT, int, int) { StretchDlgControls(m_hWnd, {IDC_CONFIRM_MESSAGE, IDC_CONFIRM_SKIP}); }

// ---- entry points

ConfirmationAnswer RunWaitForConfirmation(const ConfirmationRequest& request) {
    CWaitForConfirmation dialog(nullptr);
    dialog.SetMessage(request.message, request.countdownSeconds, request.showCheckBox, request.endMeansCancel,
                      request.checkBoxCaption.IsEmpty() ? nullptr : LPCTSTR(request.checkBoxCaption), nullptr);
    ConfirmationAnswer answer;
    // Anything but IDOK counts as cancelled, including a dialog that failed to open.
    answer.result = dialog.DoModal() == IDOK ? kDialogConfirmed : kDialogCancelled;
    // Reported for a No as well as a Yes.
    answer.checked = dialog.m_nSkip != 0;
    return answer;
}

DeleteAnswer RunConfirmDelete(LPCTSTR address) {
    CConfirmDlg dialog(nullptr);
    // A null address still asks the question, with an empty name in it.
    dialog.m_strMessage = address ? address : u"";
    DeleteAnswer answer;
    answer.result = dialog.DoModal() == IDOK ? kDialogConfirmed : kDialogCancelled;
    answer.answer = dialog.m_dwAnswer;
    // Both kinds of remembering are merged into one flag, so the caller learns that the answer
    // should be kept but not for how long.
    answer.remember = dialog.m_bRememberForRun || dialog.m_bRememberAlways;
    return answer;
}
