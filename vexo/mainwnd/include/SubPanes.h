// The Downloads page's sub-panes besides the list: section progress, the download's log, its mirrors and its detail.
#pragma once

#include "PlaceholderPage.h"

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

extern CDownloadProgressPane g_DownloadProgressPane;
extern CDownloadLogPane g_DownloadLogPane;
extern CMirrorsPane g_MirrorsPane;
extern CPropertyItemsPane g_DetailPane;
