// Where the download settings pages are opened: on a list of downloads, and on the defaults that new downloads
// take from the settings.
#pragma once

#include "DownloadSelection.h"
#include "SettingsIds.h"

#include "plat/AfxWin.h"

// Runs the settings page of a per-download command modally on the downloads: the page's result (IDOK, IDCANCEL),
// or -1 when the id names no page or the list is empty. The General page may move downloads to another group: the
// caller that shows groups rebuilds them after its IDOK.
INT_PTR EditDownloadSettings(UINT commandId, HandleVector* downloads, CWnd* parent = nullptr);

// Runs the page of a "Default Settings" command on scratch downloads that carry the current defaults (for Proxy
// one each for HTTP, HTTPS and FTP); unless it is cancelled, the edited values become the settings that new
// downloads take, and every setting is saved. The page's result, or -1 for another id.
INT_PTR EditDefaultSettings(UINT commandId, CWnd* parent = nullptr);
