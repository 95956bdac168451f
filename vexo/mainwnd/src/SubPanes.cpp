// The Downloads page's sub-panes besides the list.
#include "SubPanes.h"

CDownloadProgressPane g_DownloadProgressPane;
CDownloadLogPane g_DownloadLogPane;
CMirrorsPane g_MirrorsPane;
CPropertyItemsPane g_DetailPane(u"Detail");
