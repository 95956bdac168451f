// The pages beside Downloads and Groups: the Scheduler page with its log variant, and the Log, Sites and Options
// pages.
#pragma once

#include "PlaceholderPage.h"
#include "RowMarks.h"

class CSchedulerPane : public CNamedPage {
public:
    CSchedulerPane() : CNamedPage(u"Scheduler") {}
    // Set by "Show Log": the page shows the schedule log instead of the task list.
    int m_bShowLog = 0;
    // No task rows yet.
    CRowMarks m_marks{[](int) -> int& { static int none = 0; return none; }, [] { return 0; }};
};

class CScheduleLogPane : public CNamedPage {
public:
    CScheduleLogPane() : CNamedPage(u"Schedule log") {}
};

class CAppLogPane : public CNamedPage {
public:
    CAppLogPane() : CNamedPage(u"Log") {}
};

class CSitesPane : public CNamedPage {
public:
    CSitesPane() : CNamedPage(u"Sites") {}
    // No site rows yet.
    CRowMarks m_marks{[](int) -> int& { static int none = 0; return none; }, [] { return 0; }};
};

extern CSchedulerPane g_SchedulerPane;
extern CScheduleLogPane g_ScheduleLogPane;
extern CAppLogPane g_AppLogPane;
extern CSitesPane g_SitesPane;
extern CPropertyItemsPane g_OptionsPane;
