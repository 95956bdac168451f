// Where the download settings pages are opened: on a list of downloads, and on the defaults that new downloads
// take from the settings.
#pragma once

#include "DownloadSelection.h"

#include "plat/AfxWin.h"

// The per-download property commands (the "Properties" menu and the view's commands).
constexpr UINT ID_SETTINGS_PROTOCOL = 32836;
constexpr UINT ID_SETTINGS_PROXY = 32837;
constexpr UINT ID_SETTINGS_OTHERS = 32843;
constexpr UINT ID_SETTINGS_CONNECTION = 32844;
constexpr UINT ID_SETTINGS_TRAFFICS = 32845;
constexpr UINT ID_SETTINGS_GENERAL = 32846;
constexpr UINT ID_SETTINGS_INTEGRITY = 32847;
// "Default Settings".
constexpr UINT ID_DEFAULTS_CONNECTION = 32894;
constexpr UINT ID_DEFAULTS_PROTOCOL = 32895;
constexpr UINT ID_DEFAULTS_TRAFFICS = 32896;
constexpr UINT ID_DEFAULTS_PROXY = 32897;
constexpr UINT ID_DEFAULTS_OTHERS = 32898;

// Runs the settings page of a per-download command modally on the downloads: the page's result (IDOK, IDCANCEL),
// or -1 when the id names no page or the list is empty. The General page may move downloads to another group: the
// caller that shows groups rebuilds them after its IDOK.
INT_PTR EditDownloadSettings(UINT commandId, HandleVector* downloads, CWnd* parent = nullptr);

// Runs the page of a "Default Settings" command on scratch downloads that carry the current defaults (for Proxy
// one each for HTTP, HTTPS and FTP); unless it is cancelled, the edited values become the settings that new
// downloads take, and every setting is saved. The page's result, or -1 for another id.
INT_PTR EditDefaultSettings(UINT commandId, CWnd* parent = nullptr);
