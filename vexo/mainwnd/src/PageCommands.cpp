// The view's commands from the menus of the Groups, Scheduler, Log and Sites pages.
#include "MainView.h"

#include "ManagerPages.h"
#include "Settings.h"
#include "SiteWizard.h"
#include "Sites.h"

#include "plat/MessageBox.h"

#include <vector>

namespace {

constexpr UINT kCommandScheduleClear = 32872;
constexpr UINT kCommandShowList = 32873;
constexpr UINT kCommandShowLog = 32874;
constexpr UINT kCommandLogClear = 32875;
constexpr UINT kCommandVerbose = 32876;
constexpr UINT kCommandTimeStamp = 32877;
constexpr UINT kCommandDebug = 32878;
constexpr UINT kCommandOutputToFile = 32879;
constexpr UINT kCommandAddSite = 32880;
constexpr UINT kCommandSiteProperties = 32883;
constexpr UINT kCommandDeleteSite = 32884;
constexpr UINT kAreYouSureText = 6209;

void toggle(std::atomic<DWORD>& setting) { setting.store(setting.load() ? 0 : 1); }

}  // namespace

void CMainView::OnPageCommand(UINT id) {
    auto& general = g_Settings.General;
    switch (id) {
        case 32868: g_SchedulerPane.SetActive(); break;
        case 32869: g_SchedulerPane.SetInactive(); break;
        case 32870: g_SchedulerPane.Delete(); break;
        case 32871: g_SchedulerPane.Properties(); break;
        case kCommandScheduleClear: m_ScheduleLog.Clear(); break;
        case kCommandShowList:
        case kCommandShowLog:
            g_SchedulerPane.m_bShowLog = id == kCommandShowLog ? 1 : 0;
            m_PageHost.Layout();
            break;
        case kCommandLogClear: g_AppLogPane.Clear(true); break;
        case kCommandVerbose:
            if (general.bVerbose.load()) {
                general.bDebug.store(0);
                general.bGenerateLog.store(0);
            }
            toggle(general.bVerbose);
            break;
        case kCommandTimeStamp: toggle(general.bShowTimeStamp); break;
        case kCommandDebug: toggle(general.bDebug); break;
        case kCommandOutputToFile: toggle(general.bGenerateLog); break;
        case kCommandAddSite: RunAddSiteWizard(this); break;
        case kCommandSiteProperties: {
            int index = -1;
            if (g_SitesPane.GetFocusedSite(index)) RunSitePropertiesWizard(index, this);
            break;
        }
        case kCommandDeleteSite: DeleteMarkedSites(); break;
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
    question.LoadString(kAreYouSureText);
    if (MessageBox(question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    for (const CSiteRecord& site : marked) g_SiteList.RemoveSite(site);
    g_SitesPane.Reset();
}
