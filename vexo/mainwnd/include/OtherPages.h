// The pages whose content issue 16 brings: the Downloads page's progress, per-download log, mirrors and detail
// sub-panes, the Scheduler page with its log variant, and the Log, Sites and Options pages. Until then each shows
// its name in the page body and takes no input; the page host already calls them as it will call the real ones.
#pragma once

#include "ItemPane.h"
#include "RowMarks.h"

#include "plat/AfxDC.h"

// Draws the page's name in the middle of the page body.
void PaintPageName(CDC* dc, const RECT& page, LPCTSTR name);

class CNamedPage {
public:
    explicit CNamedPage(LPCTSTR name) : m_name(name) {}

    void Layout(const RECT& page) {}
    void Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, m_name); }
    void Header(CDC* dc, const RECT& header) {}
    int Tap(int x, int y, UINT flags) { return 0; }
    void Menu(int x, int y) {}
    int Move(int x, int y, UINT flags) { return 0; }
    int Key(UINT key, UINT repeat, UINT flags) { return 0; }

    int m_nFocus = kFocusNone;
    // The right edge of the second header button as the sub-pane's header draws it; 0 before the first paint.
    int m_nHeaderButtonRight = 0;

private:
    LPCTSTR m_name;
};

class CDownloadProgressPane : public CNamedPage {
public:
    CDownloadProgressPane() : CNamedPage(u"Progress") {}
};

class CDownloadLogPane : public CNamedPage {
public:
    CDownloadLogPane() : CNamedPage(u"Download log") {}
    void Refresh() {}
};

class CMirrorsPane : public CNamedPage {
public:
    CMirrorsPane() : CNamedPage(u"Mirrors") {}
};

class CSchedulerPane : public CNamedPage {
public:
    CSchedulerPane() : CNamedPage(u"Scheduler") {}
    // Set by "Show Log": the page shows the schedule log instead of the task list.
    int m_bShowLog = 0;
    // No task rows yet: issue 16 gives the marks the tasks' own mark fields.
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
    // No site rows yet: issue 16 gives the marks the sites' own mark fields.
    CRowMarks m_marks{[](int) -> int& { static int none = 0; return none; }, [] { return 0; }};
};

// The Options page and the Downloads page's detail sub-pane: rows of property entries.
class CPropertyItemsPane : public CItemPane {
public:
    explicit CPropertyItemsPane(LPCTSTR name) : m_name(name) {}

    void Layout(const RECT& page) {}
    void Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, m_name); }
    void Header(CDC* dc, int left, int top, int right, int bottom) {}
    int Tap(int x, int y, UINT flags) { return 0; }
    void Menu(int x, int y) {}
    int Key(UINT key, UINT repeat, UINT flags) { return 0; }

    int m_nHeaderButtonRight = 0;

private:
    LPCTSTR m_name;
};

extern CDownloadProgressPane g_DownloadProgressPane;
extern CDownloadLogPane g_DownloadLogPane;
extern CMirrorsPane g_MirrorsPane;
extern CPropertyItemsPane g_DetailPane;
extern CSchedulerPane g_SchedulerPane;
extern CScheduleLogPane g_ScheduleLogPane;
extern CAppLogPane g_AppLogPane;
extern CSitesPane g_SitesPane;
extern CPropertyItemsPane g_OptionsPane;
