// CDialog: a dialog from a template of the resource handle, run modal (on any thread) or modeless through the
// dialog manager. The object is bound to its window from WM_INITDIALOG on, so its message map sees the dialog's
// messages; OK keeps the dialog open while its data exchange refuses a value.
#pragma once

#include "plat/AfxWnd.h"
#include "plat/Dialogs.h"
#include "plat/MessageBox.h"

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // Blocks the calling thread until EndDialog; answers its result, or -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void GotoDlgCtrl(CWnd* pWndCtrl);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void SetDefID(UINT nID);
    DWORD GetDefID() const;

protected:
    LPCTSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;

private:
    friend INT_PTR AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    HWND parentHandle() const;

    DECLARE_MESSAGE_MAP()
};

// The procedure every CDialog's window runs: binds the object named by WM_INITDIALOG's parameter.
INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
