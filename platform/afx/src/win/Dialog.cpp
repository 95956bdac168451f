// CDialog over the dialog manager.
#include "plat/AfxDialog.h"
#include "plat/AfxApp.h"
#include "plat/ModalLoop.h"

// Runs modal and modeless dialogs and ties each window to its CDialog object. DoModal and Create
// pass the object as the creation parameter; AfxDlgProc gets it back with WM_INITDIALOG,
// subclasses the window and calls OnInitDialog, which loads the controls through UpdateData. After
// that OnOK saves and validates before closing, while OnCancel closes without saving.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    // Without an attached object OnInitDialog is skipped, and TRUE lets the dialog manager set the
    // default focus.
    if (!dialog || !dialog->SubclassWindow(hwnd)) return TRUE;
    return dialog->OnInitDialog();
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

HWND CDialog::parentHandle() const {
    if (m_pParentWnd) return m_pParentWnd->GetSafeHwnd();
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

INT_PTR CDialog::DoModal() {
    // The dialog's own loop offers its messages to the framework's windows first, as the program's loop does.
    plat::setThreadMessageFilter([](MSG& msg) { return CWnd::WalkPreTranslateTree(nullptr, &msg) != FALSE; });
    // Returns only once the dialog has ended, so the object passed as parameter outlives its
    // window's use of it.
    return ::DialogBoxParam(AfxGetResourceHandle(), m_lpszTemplateName, parentHandle(), &AfxDlgProc,
                            reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd); }

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    m_pParentWnd = pParentWnd;
    HWND hwnd = ::CreateDialogParam(AfxGetResourceHandle(), lpszTemplateName, parentHandle(), &AfxDlgProc,
                                    reinterpret_cast<LPARAM>(this));
    // A window that was created but not attached to this object counts as failure too.
    return hwnd != nullptr && m_hWnd == hwnd;
}

// EndDialog is meant for DoModal; a dialog made with Create needs its own OnOK and OnCancel that
// destroy the window.
void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed check keeps the dialog open so the entry can be corrected.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// TRUE means the dialog manager has already processed the message, such as a Tab key, and it must
// not be dispatched again.
BOOL CDialog::PreTranslateMessage(MSG* pMsg) { return ::IsDialogMessage(m_hWnd, pMsg); }

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    // TRUE marks wParam as a window handle. With 0 there, as in the two methods below, wParam is a
    // direction: 0 for next, 1 for previous.
    if (pWndCtrl) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->GetSafeHwnd()), TRUE);
}

void CDialog::NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }

void CDialog::PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::SetDefID(UINT nID) { SendMessage(DM_SETDEFID, nID); }

DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }
