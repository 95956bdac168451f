// The integrity check of a finished download: the hash check dialog, in which the user gives the valid checksum
// and the hash function and watches the file's digest being computed, and the hash result dialog that reports
// the outcome and offers to fetch the download again.
#pragma once

#include "FileHasher.h"
#include "HashDialogIds.h"
#include "ManagerUi.h"
#include "RefPtr.h"

#include "plat/AfxDialog.h"

#include <atomic>

class CHashCheckDlg : public CDialog, public IHashProgress {
public:
    // entry: the download whose options receive the valid id and the hash function.
    CHashCheckDlg(LPCTSTR filePath, CRefPtr entry, CWnd* parent);
    ~CHashCheckDlg() override;

    BOOL IsMatch() const { return m_bMatch.load(); }
    // The valid id as the user gave it, and the digest computed from the file (lower-case hexadecimal).
    const CString& GetValidId() const { return m_strValidId; }
    const CString& GetComputedId() const { return m_strComputedId; }

    // Called by the hasher on the worker thread.
    int OnProgress(double percent) override;

    // The valid id reduced to what is compared: lower-case hexadecimal digits only.
    static CString NormalizedValidId(const CString& validId);
    // The combo box's item data for a kind and SHA-2 variant, and back.
    static int ItemDataOf(int kind, int variant);
    static void KindOf(int itemData, int& kind, int& variant);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPasteClicked() { PasteValidId(FALSE); }
    LRESULT OnCheckDone(WPARAM, LPARAM);

    void PasteValidId(BOOL filter);

private:
    void CheckWorker();
    void joinWorker();

    int m_nKind = HASH_MD5;
    int m_nVariant = 0;
    CString m_strValidId;
    CString m_strFilePath;
    CRefPtr m_entry;
    CString m_strComputedId;  // written by the worker, read after it ended
    int m_nWorkerKind = 0;
    int m_nWorkerVariant = 0;
    int m_nWorkerPosition = -1;  // the bar's last position, the worker's own
    std::atomic<bool> m_bMatch{false};
    std::atomic<bool> m_bAbort{false};
    HANDLE m_hWorker = nullptr;  // waited for before the window goes, so it never reaches a closed dialog

    DECLARE_MESSAGE_MAP()
};

class CHashResultDlg : public CDialog {
public:
    explicit CHashResultDlg(CWnd* parent);

    BYTE m_bSuccess = 0;
    CString m_strFileName;
    CString m_strUrl;
    CString m_strValidId;
    CString m_strCurrentId;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void keepCheckBoxesAtTheBottom();

    DECLARE_MESSAGE_MAP()
};

// The result dialog run modally with no parent: kHashResultRestart when the user asked to delete and restart the
// download, IDOK or IDCANCEL otherwise. Without success it serves the download manager's hook.
int RunHashResult(const HashResultTexts& texts, BOOL success = FALSE);
