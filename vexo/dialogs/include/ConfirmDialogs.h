// The confirmations the download manager and the scheduler ask before they act: the delete confirmation of one
// download, and a Yes/No question with an optional countdown that answers by itself when it runs out.
#pragma once

#include "ConfirmIds.h"
#include "ManagerUi.h"

#include "plat/AfxDialog.h"

class CConfirmDlg : public CDialog {
public:
    explicit CConfirmDlg(CWnd* parent);

    DWORD m_dwCallerValue = 0;  // the caller's; the dialog does not use it
    BOOL m_bRememberForRun = FALSE;
    BOOL m_bRememberAlways = FALSE;
    DWORD m_dwAnswer = kDeleteFile;
    CString m_strMessage;  // the download's address

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy);

    DECLARE_MESSAGE_MAP()
};

class CWaitForConfirmation : public CDialog {
public:
    explicit CWaitForConfirmation(CWnd* parent);

    // seconds -1: no countdown. A null check-box text keeps the resource's; a null extra text stores none.
    void SetMessage(LPCTSTR message, int seconds, BOOL showCheckBox, BOOL timeOutCancels, LPCTSTR checkBoxText,
                    LPCTSTR extraText);

    int m_nSkip = 0;   // follows the check box
    int m_nIcon = 14;  // the icon painted above the message

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnSkipClicked();

private:
    void showCountdown();

    CString m_strMessage;
    CString m_strCheckBoxText;
    CString m_strExtra;  // kept for the caller, never shown
    BOOL m_bShowCheckBox = FALSE;
    BOOL m_bTimeOutCancels = FALSE;
    int m_nSecondsLeft = -1;
    HWND m_menuBar = nullptr;

    DECLARE_MESSAGE_MAP()
};

// Entry points for the download manager's hooks (ManagerUi) and the scheduler: each runs its dialog modally on the
// calling thread with no parent and returns the answer.
ConfirmationAnswer RunWaitForConfirmation(const ConfirmationRequest& request);
DeleteAnswer RunConfirmDelete(LPCTSTR address);
