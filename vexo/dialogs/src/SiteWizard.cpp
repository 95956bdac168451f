// The site wizard: Next and Previous between its two pages, Finish that checks both pages and commits the copy.
#include "SiteWizard.h"

#include "DownloadGroups.h"
#include "TextIds.h"

namespace {

constexpr int kGeneralPage = 0;
constexpr int kAdvancedPage = 1;

// The fields the wizard edits; the site's run-time counters and marks stay the list's.
void copyEditedFields(const CSiteRecord& from, CSiteRecord& to) {
    to.m_strAddressMask = from.m_strAddressMask;
    to.m_strUser = from.m_strUser;
    to.m_strPassword = from.m_strPassword;
    to.m_nMaxConnections = from.m_nMaxConnections;
    to.m_group = from.m_group;
    to.m_dwSourceSwitches = from.m_dwSourceSwitches;
    to.m_dwProtocols = from.m_dwProtocols;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSiteWizard, CPPCWizard)
    ON_COMMAND(ID_WIZARD_NEXT, &CSiteWizard::OnNext)
    ON_COMMAND(ID_WIZARD_PREVIOUS, &CSiteWizard::OnPrevious)
END_MESSAGE_MAP()

CSiteWizard::CSiteWizard(UINT titleId, int startPage, CSiteRecord* record, int siteIndex, CWnd* parent)
    : CPPCWizard(titleId, startPage, parent),
      m_general(&m_copy, siteIndex, &m_advanced),
      m_advanced(&m_copy, siteIndex),
      m_record(record),
      m_nSiteIndex(siteIndex) {
    if (m_nSiteIndex >= 0) g_SiteList.Lock();
    copyEditedFields(*m_record, m_copy);
    if (m_nSiteIndex >= 0) g_SiteList.Unlock();
    AddPage(&m_general);
    AddPage(&m_advanced);
}

void CSiteWizard::OnNext() {
    if (!GetPage(GetCurrentPage())->UpdateData(TRUE)) return;
    if (GetCurrentPage() == GetPageCount() - 1) {
        m_finishing = TRUE;
        OnOK();
        return;
    }
    if (!m_general.Apply()) return;
    ShowPage(kAdvancedPage);
    UpdateButtons();
}

void CSiteWizard::OnPrevious() {
    if (GetCurrentPage() == kGeneralPage) {
        EndDialog(IDCANCEL);
        return;
    }
    if (!GetPage(GetCurrentPage())->UpdateData(TRUE)) return;
    ShowPage(GetCurrentPage() - 1);
    UpdateButtons();
}

void CSiteWizard::OnOK() {
    if (GetCurrentPage() == kGeneralPage && !m_general.Apply()) return stayOpen();
    if (GetCurrentPage() != kAdvancedPage) ShowPage(kAdvancedPage);
    if (!m_advanced.Apply()) return stayOpen();
    commit();
    EndDialog(IDOK);
}

void CSiteWizard::stayOpen() {
    m_finishing = FALSE;
    UpdateButtons();
}

void CSiteWizard::commit() {
    if (m_nSiteIndex < 0) {
        copyEditedFields(m_copy, *m_record);
        return;
    }
    g_SiteList.Lock();
    copyEditedFields(m_copy, *m_record);
    g_SiteList.Unlock();
    g_SiteList.NotifyChanged(m_record);
}

BOOL RunAddSiteWizard(CWnd* parent) {
    CSiteRecord record;
    record.m_dwProtocols = kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains;
    CSiteWizard wizard(IDS_SITE_WIZARD, 0, &record, -1, parent);
    if (wizard.DoModal() != IDOK) return FALSE;
    g_SiteList.AddSite(record);
    return TRUE;
}

BOOL RunSitePropertiesWizard(int siteIndex, CWnd* parent) {
    CSiteRecord* site = g_SiteList.GetSite(siteIndex);
    if (!site) return FALSE;
    CSiteWizard wizard(IDS_SITE_WIZARD, 0, site, siteIndex, parent);
    return wizard.DoModal() == IDOK;
}
