// CAddNewDownload: the full-screen dialog in which the user describes one new download (address, comment, file
// name, folder, log-in) before the caller hands it to the download manager.
#pragma once

#include "AddDownloadIds.h"
#include "GroupPicker.h"
#include "IconButton.h"
#include "RefPtr.h"
#include "ScheduleTask.h"

#include "plat/AfxDialog.h"

#include <memory>

class CUrl;
class vxD;

// The return code when the duplicate check dealt with the download.
constexpr int kAddDownloadHandledAsDuplicate = 102;

// When the schedule task of a new download is first due: the next full hour of the local time now, seconds kept
// (hour 23 becomes hour 0 of the same date); a FILETIME count of local time.
ULONGLONG NewDownloadTaskDueTime(const SYSTEMTIME& now);
// A task proposed for downloads before the schedule wizard opens: one-time, active, no countdown, never run, due
// at NewDownloadTaskDueTime of the local time now.
void SetNewTaskDefaults(ScheduleTask& task);

class CAddNewDownload : public CDialog {
public:
    // Each text is copied; null stands for none.
    CAddNewDownload(CRefPtr entry, LPCTSTR url, LPCTSTR comment, LPCTSTR referer, CWnd* parent);
    ~CAddNewDownload() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    BOOL m_bScheduled = FALSE;
    ScheduleTask m_task{};

    // The state a size query shares with its thread; it lives until both are done with it.
    struct SizeQuery;

private:
    vxD* Download() const;
    void LookUpSite();
    void OfferSiteLogin();
    bool ApplyAddressAndLogin();
    bool CheckFolderControl();
    void ShowLoginControls();
    void SetUpGroupPicker();
    void TakeGroupFolder();
    void GiveFolderToGroup(const CString& folder);
    void SelectGroupForAddress(const CUrl& address);
    void Refuse(UINT text, UINT icon, int control);

    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    void OnLoginClicked();
    void OnAddressTyped();
    void OnAddressPicked();
    void OnGetSize();
    void OnUpdateGetSize(CCmdUI* cmdUI);
    void OnScheduler();
    void OnProperties(UINT id);
    void OnAddGroup();
    void OnChooseFolder();
    void OnGroupPicked();
    LRESULT OnSizeQueryDone(WPARAM, LPARAM);

    CRefPtr m_entry;
    CString m_strUrl;
    CString m_strComment;
    CString m_strReferer;
    BOOL m_bAddressChanged = FALSE;
    bool m_settingAddress = false;  // the field's change notice comes from the dialog's own SetDlgItemText
    std::shared_ptr<SizeQuery> m_sizeQuery;
    CGroupPicker m_picker;
    CIconButton m_folderButton;
    CIconButton m_groupButton;

    DECLARE_MESSAGE_MAP()
};
