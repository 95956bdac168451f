// The pages' program-wide objects back at their start state, all of them in one place, so that a page's new
// field starts clean without anyone listing it.
#include "PageHost.h"

#include "DetailPane.h"
#include "DownloadListPane.h"
#include "DownloadLogPane.h"
#include "HomePane.h"
#include "ManagerPages.h"
#include "MirrorsPane.h"
#include "ProgressPane.h"
#include "StartState.h"

void ResetPages() {
    RemakeInPlace(g_HomePane);
    RemakeInPlace(g_DownloadListPane);
    RemakeInPlace(g_ProgressPane);
    RemakeInPlace(g_DownloadLogPane);
    RemakeInPlace(g_MirrorsPane);  // its end stops and waits for its work
    RemakeInPlace(g_DetailPane);
    RemakeInPlace(g_GroupsPane);
    RemakeInPlace(g_SchedulerPane);
    RemakeInPlace(g_ScheduleLogPane);
    RemakeInPlace(g_AppLogPane);
    RemakeInPlace(g_SitesPane);
    RemakeInPlace(g_OptionsPane);
}
