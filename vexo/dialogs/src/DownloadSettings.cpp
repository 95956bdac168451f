// The openers of the download settings pages: a page for a command on a list of downloads, and the "Default
// Settings" pages, whose edits go back into the settings that new downloads take.
#include "DownloadSettings.h"

#include "AppLog.h"
#include "DownloadSettingsPages.h"
#include "Settings.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Opens settings pages either on real downloads or on the program's defaults. For the defaults it
// makes scratch downloads that start with the current default values, lets the ordinary page edit
// them, and copies the result from their records into g_Settings. The pages therefore need no mode
// of their own for defaults. Each store function copies just the fields of its page, and the
// settings are saved once, after the copy. A cancelled page or one that fails to open leaves
// g_Settings untouched.
std::unique_ptr<CDialog> makePage(UINT commandId, HandleVector* downloads, CWnd* parent) {
    switch (commandId) {
    case ID_SETTINGS_GENERAL: return std::make_unique<CDownloadsGeneralDlg>(downloads, parent);
    case ID_SETTINGS_CONNECTION: return std::make_unique<CDownloadsConnectionDlg>(downloads, parent);
    case ID_SETTINGS_TRAFFICS: return std::make_unique<CDownloadsTrafficsDlg>(downloads, parent);
    case ID_SETTINGS_PROTOCOL: return std::make_unique<CDownloadsProtocoldlg>(downloads, parent);
    case ID_SETTINGS_PROXY: return std::make_unique<CDownloadsProxyDlg>(downloads, parent);
    case ID_SETTINGS_OTHERS: return std::make_unique<CDownloadsOthersDlg>(downloads, parent);
    case ID_SETTINGS_INTEGRITY: return std::make_unique<CDownloadsHashDlg>(downloads, parent);
    default: return nullptr;
    }
}

// A download that nobody lists, whose records hold the current defaults for the address's protocol.
CRefPtr scratchDownload(LPCTSTR address) {
    CRefPtr entry;
    CreateNewDownload(entry);
    if (vxD* download = selection::downloadOf(entry)) download->SetUrl(address, TRUE);
    return entry;
}

void storeConnectionDefaults(const DownloadOptions& options, const SourceInfo& source) {
    auto& internet = g_Settings.Internet;
    g_Settings.Downloads.nMaxSections = DWORD(options.nMaxSections);
    g_Settings.Downloads.dwSectMinSize = options.dwSectMinSize;
    g_Settings.Downloads.bResOnSlow = options.bResOnSlow;
    internet.dwLSD = source.wSlowMinutes;
    // Despite its name this setting takes the retry delay, in milliseconds as the options hold it;
    // the number of tries goes into dwMaxTries.
    internet.dwRetries = options.dwRetryDelay;
    // A limit of -1, which the connection page writes for an unchecked box, becomes the largest
    // DWORD here.
    internet.dwMaxTries = DWORD(options.dwMaxTries);
    internet.dwTimeOut = options.dwTimeOut;
    internet.dwRBack = source.wRollback;
    internet.dwF = source.dwSourceFlags;
    internet.dwLSF = source.wSlowRatio;
}

void storeProtocolDefaults(const SourceInfo& source) {
    auto& internet = g_Settings.Internet;
    internet.strUserAgent = source.strUserAgent.GetOrEmpty();
    internet.strReferer = source.strReferer.GetOrEmpty();
    internet.bHttp1 = source.bHttp11;
    internet.bCookie = source.bCookies;
    internet.dwFTPType = source.dwFtpType;
    internet.strAext = source.strTextExts.GetOrEmpty();
    g_Settings.dwFtpFlags = source.dwFtpFlags;
}

void storeTrafficDefaults(const DownloadOptions& options) {
    auto& internet = g_Settings.Internet;
    internet.dwCR = options.dwIfModified;
    internet.dwBtsTraffics = DWORD(options.dwSpeedLimit);
    g_Settings.Downloads.bIgRestr = options.bFullSpeed;
    internet.dwAD = options.dwRetryDenied;
    internet.dwAN = options.dwRetryNotFound;
    // The whole flag word is replaced, here and in storeOthersDefaults. Flags that the page
    // doesn't edit survive because the scratch download began with the current defaults.
    internet.dwPF = options.dwFlags;
}

void storeOthersDefaults(const DownloadOptions& options) {
    auto& internet = g_Settings.Internet;
    g_Settings.Downloads.bRDS = options.bReserveSpace;
    internet.strAE = options.strTempExt.GetOrEmpty();
    internet.strCE = options.strDefaultExt.GetOrEmpty();
    internet.dwEA = options.dwIfExists;
    internet.dwPF = options.dwFlags;
}

// The proxy of one protocol's scratch download; the passwords are sealed when the settings are saved.
void storeProxyDefaults(const HandleVector& scratch) {
    auto& internet = g_Settings.Internet;
    const struct {
        CSettingText *proxy, *user, *password;
    } keys[] = {{&internet.strHttpProxy, &internet.strHttpUserName, &internet.strHttpUserPassword},
                {&internet.strHttpsProxy, &internet.strHttpsUserName, &internet.strHttpsUserPassword},
                {&internet.strFtpProxy, &internet.strFtpUserName, &internet.strFtpUserPassword}};
    // Entry i of scratch belongs to row i of keys: HTTP, HTTPS, FTP. EditDefaultSettings must
    // create the downloads in this order, and no more than three, or a proxy lands under another
    // protocol or the index leaves the table.
    for (size_t i = 0; i < scratch.size(); ++i) {
        const SourceInfo source = selection::sourceCopyOf(scratch[i]);
        *keys[i].proxy = source.strProxy.GetOrEmpty();
        *keys[i].user = source.strProxyUser.GetOrEmpty();
        *keys[i].password = source.strProxyPassword.GetOrEmpty();
    }
    // There is one access type for all three protocols, so the first download's value stands for
    // them.
    internet.dwAccessType = selection::sourceCopyOf(scratch.front()).dwAccessType;
}

}  // namespace

// Returns -1 for an empty list as well as for an unknown command. The pages read the first
// download without asking, so the list must hold one, and it must outlive the modal loop because
// the page keeps only a pointer to it.
INT_PTR EditDownloadSettings(UINT commandId, HandleVector* downloads, CWnd* parent) {
    if (!downloads || downloads->empty()) return -1;
    std::unique_ptr<CDialog> page = makePage(commandId, downloads, parent);
    return page ? page->DoModal() : -1;
}

INT_PTR EditDefaultSettings(UINT commandId, CWnd* parent) {
    const struct {
        UINT defaults, page;
        LPCTSTR logLine;
    } pages[] = {{ID_DEFAULTS_CONNECTION, ID_SETTINGS_CONNECTION, u"Default Connection Dlg"},
                 {ID_DEFAULTS_PROTOCOL, ID_SETTINGS_PROTOCOL, u"Default Protocol Dlg"},
                 {ID_DEFAULTS_TRAFFICS, ID_SETTINGS_TRAFFICS, u"Default Traffics Dlg"},
                 {ID_DEFAULTS_PROXY, ID_SETTINGS_PROXY, u"Default Proxy Dlg"},
                 {ID_DEFAULTS_OTHERS, ID_SETTINGS_OTHERS, u"Default Others Dlg"}};
    // The table turns a defaults command into the command of the page that edits it. A new
    // defaults page needs a row here and a case in the switch below; with the row alone its edits
    // would be dropped.
    const auto page = std::find_if(std::begin(pages), std::end(pages),
                                   [&](const auto& p) { return p.defaults == commandId; });
    if (page == std::end(pages)) return -1;
    AppLog().Log(LOG_INFO, u"%s", page->logLine);

    HandleVector scratch;
    if (commandId == ID_DEFAULTS_PROXY) {
        // Proxies are kept per protocol, so the proxy page gets a list of three downloads and its
        // edits reach all of them. The other pages need one record only.
        for (LPCTSTR address : {u"http://", u"https://", u"ftp://"}) scratch.push_back(scratchDownload(address));
    } else {
        scratch.push_back(scratchDownload(u"http://"));
    }
    const INT_PTR result = EditDownloadSettings(page->page, &scratch, parent);
    // Leaves before anything is copied; the edits vanish with the scratch downloads.
    if (result == IDCANCEL || result < 0) return result;

    // The copies are taken after the page has closed, when its OnOK has written the edits into the
    // scratch records. Taken earlier, they would hold the old defaults.
    const DownloadOptions options = selection::optionsCopyOf(scratch.front());
    const SourceInfo source = selection::sourceCopyOf(scratch.front());
    switch (commandId) {
    case ID_DEFAULTS_CONNECTION: storeConnectionDefaults(options, source); break;
    case ID_DEFAULTS_PROTOCOL: storeProtocolDefaults(source); break;
    case ID_DEFAULTS_TRAFFICS: storeTrafficDefaults(options); break;
    case ID_DEFAULTS_PROXY: storeProxyDefaults(scratch); break;
    case ID_DEFAULTS_OTHERS: storeOthersDefaults(options); break;
    }
    g_Settings.Save();
    return result;
}
