// The site wizard: one site's address mask, log-in and default group (General page), its connection limit,
// protocols and FTP switches (Advanced page). The pages edit a copy of the site; Finish writes the copy into the
// site under the site list's lock, and Cancel leaves the site as it was.
#pragma once

#include "GroupPicker.h"
#include "IconButton.h"
#include "PPCWizard.h"
#include "SiteWizardIds.h"
#include "Sites.h"

class CSitesAdvanced;

class CSitesGeneral : public CPropertyPage {
public:
    CSitesGeneral(CSiteRecord* record, int siteIndex, CSitesAdvanced* advanced);

    // TRUE when the page's values were checked and written into the record; FALSE after a message.
    BOOL Apply();

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy);
    void OnDependentClicked() { updateDependentControls(); }
    // "+ Group ": a new group under the selected one, then selected.
    void OnNewGroup();

private:
    void updateDependentControls();
    void setUpGroupPicker();

    CSiteRecord* m_record;
    int m_nSiteIndex;
    CSitesAdvanced* m_advanced;
    CIconButton m_newGroupButton;
    CGroupPicker m_picker;

    DECLARE_MESSAGE_MAP()
};

class CSitesAdvanced : public CPropertyPage {
public:
    CSitesAdvanced(CSiteRecord* record, int siteIndex);

    BOOL Apply();
    // The protocol boxes from the record (the General page calls it after it set them from an address).
    void ShowProtocols();

    BOOL m_bProtocolsTouched = FALSE;
    BOOL m_bInitialised = FALSE;

protected:
    BOOL OnInitDialog() override;
    void OnMaxConnectionsClicked() { showConnections(); }
    void OnProtocolClicked() { m_bProtocolsTouched = TRUE; }

private:
    void showConnections();

    CSiteRecord* m_record;
    int m_nSiteIndex;

    DECLARE_MESSAGE_MAP()
};

class CSiteWizard : public CPPCWizard {
public:
    // record: the site to edit, the site list's (siteIndex its index) or the caller's new one (siteIndex -1). It
    // changes only on Finish.
    CSiteWizard(UINT titleId, int startPage, CSiteRecord* record, int siteIndex, CWnd* parent);

    CSitesGeneral m_general;
    CSitesAdvanced m_advanced;

protected:
    void OnOK() override;
    void OnCancel() override { EndDialog(IDCANCEL); }
    void OnNext();
    void OnPrevious();

private:
    void stayOpen();
    void commit();

    CSiteRecord* m_record;
    int m_nSiteIndex;
    CSiteRecord m_copy;  // what the pages edit

    DECLARE_MESSAGE_MAP()
};

// The Sites page's commands. Add: a new site (every protocol, no limit, no group) added to the site list on
// Finish. Properties: the site at the index edited in place on Finish. TRUE when the list changed.
BOOL RunAddSiteWizard(CWnd* parent);
BOOL RunSitePropertiesWizard(int siteIndex, CWnd* parent);
