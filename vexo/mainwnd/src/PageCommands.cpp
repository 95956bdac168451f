// The view's commands from the menus of the Groups, Scheduler, Log and Sites pages.
#include "MainView.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "ManagerPages.h"
#include "Settings.h"
#include "SiteWizard.h"
#include "Sites.h"

#include "plat/MessageBox.h"

#include <vector>

namespace {


void toggle(std::atomic<DWORD>& setting) { setting.store(setting.load() ? 0 : 1); }

}  // namespace

void CMainView::OnPageCommand(UINT id) {
    auto& general = g_Settings.General;
    switch (id) {
        case ID_SCHEDULE_SET_ACTIVE: g_SchedulerPane.SetActive(); break;
        case ID_SCHEDULE_SET_INACTIVE: g_SchedulerPane.SetInactive(); break;
        case ID_SCHEDULE_DELETE: g_SchedulerPane.Delete(); break;
        case ID_SCHEDULE_PROPERTIES: g_SchedulerPane.Properties(); break;
        case ID_SCHEDULE_CLEAR_LOG: m_ScheduleLog.Clear(); break;
        case ID_SCHEDULE_SHOW_LIST:
        case ID_SCHEDULE_SHOW_LOG:
            g_SchedulerPane.ShowLog(id == ID_SCHEDULE_SHOW_LOG);
            m_PageHost.Layout();
            break;
        case ID_APPLOG_CLEAR: g_AppLogPane.Clear(true); break;
        case ID_APPLOG_VERBOSE:
            if (general.bVerbose.load()) {
                general.bDebug.store(0);
                general.bGenerateLog.store(0);
            }
            toggle(general.bVerbose);
            break;
        case ID_APPLOG_TIME_STAMP: toggle(general.bShowTimeStamp); break;
        case ID_APPLOG_DEBUG: toggle(general.bDebug); break;
        case ID_APPLOG_OUTPUT_TO_FILE: toggle(general.bGenerateLog); break;
        case ID_SITE_ADD: RunAddSiteWizard(this); break;
        case ID_SITE_PROPERTIES: {
            int index = -1;
            if (g_SitesPane.GetFocusedSite(index)) RunSitePropertiesWizard(index, this);
            break;
        }
        case ID_SITE_DELETE: DeleteMarkedSites(); break;
        default:
            // The Groups menu.
            m_PageHost.OnGroupCommand(id);
            break;
    }
    InvalidateRect(nullptr, TRUE);
}

void CMainView::DeleteMarkedSites() {
    std::vector<CSiteRecord> marked;
    g_SiteList.Lock();
    for (int i = 0; i < g_SiteList.GetCount(); ++i)
        if (const CSiteRecord* site = g_SiteList.GetSite(i); site && site->m_bSelected) marked.push_back(*site);
    g_SiteList.Unlock();
    if (marked.empty()) return;
    CString question;
    question.LoadString(IDS_ARE_YOU_SURE);
    if (MessageBox(question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    for (const CSiteRecord& site : marked) g_SiteList.RemoveSite(site);
    g_SitesPane.Reset();
}
