// The Scheduler, Log, Sites and Options pages.
#include "ManagerPages.h"

CSchedulerPane g_SchedulerPane;
CScheduleLogPane g_ScheduleLogPane;
CAppLogPane g_AppLogPane;
CSitesPane g_SitesPane;
CPropertyItemsPane g_OptionsPane(u"Options");
