// The commands that act on every download or flip a program-wide switch: the Home page's rows and the main menu's
// Start All, Stop All and Pause All. None of them saves the settings; they are saved with the rest at exit.
#include "MainView.h"

#include "AppLog.h"
#include "DownloadsManager.h"
#include "HomePane.h"
#include "Settings.h"
#include "SpeedMeter.h"

namespace {

constexpr int kDownloadsPage = 1;
constexpr DWORD kTrafficProfiles = 3;
constexpr DWORD kLastSpeedClass = 10;

// Flips a stored switch and says whether it is now on.
bool invert(SettingNumber& setting) {
    const DWORD now = setting.load() ? 0 : 1;
    setting.store(now);
    return now != 0;
}

}  // namespace

void CMainView::showDownloads() {
    m_PageHost.SetPage(kDownloadsPage);
    m_PageHost.Layout();
    InvalidateRect(nullptr, FALSE);
}

void CMainView::refreshHome() {
    g_HomePane.RebuildItems();
    InvalidateRect(nullptr, TRUE);
}

void CMainView::OnStartAll() {
    AppLog().Log(LOG_INFO, u"Start All");
    g_DownloadsManager.StartAll();
    showDownloads();
}

void CMainView::OnStopAll() {
    AppLog().Log(LOG_INFO, u"Stop All");
    // The waiting ones too: otherwise the queue starts again what the user has just stopped.
    g_DownloadsManager.StopAll(TRUE);
    showDownloads();
}

void CMainView::OnPauseAll() {
    AppLog().Log(LOG_INFO, u"Pause All");
    SetGlobalPause(GetGlobalPause() ? 0 : 1);
    g_HomePane.SetPaused(!g_HomePane.IsPaused());
    showDownloads();
}

void CMainView::OnTrafficUsage() {
    DWORD profile = g_Settings.Connections.dwCT.load();
    // A stored value beyond the profiles is left as it is.
    if (profile < kTrafficProfiles) profile = (profile + 1) % kTrafficProfiles;
    g_Settings.Connections.dwCT.store(profile);
    if (profile == g_DownloadsManager.GetTrafficMode()) return;
    g_DownloadsManager.SetTrafficMode(profile);
    refreshHome();
}

void CMainView::OnSpeedClass() {
    AppLog().Log(LOG_INFO, u"Settings: Speed and Connection Type");
    const DWORD type = g_Settings.Connections.dwCurType.load();
    g_Settings.Connections.dwCurType.store(type >= kLastSpeedClass ? 0 : type + 1);
    refreshHome();
}

void CMainView::OnWakeUp() {
    const bool on = invert(g_Settings.General.bAllowScheduledWakeup);
    AppLog().Log(LOG_INFO, u"Device wake up on scheduled event: %s", on ? u"Active" : u"Inactive");
    InvalidateRect(nullptr, TRUE);
}

void CMainView::OnInterceptBrowser() {
    // Only the setting in memory: the add-on reads the stored value, which changes when the settings are saved.
    const bool on = invert(g_Settings.Internet.bInterceptIE);
    AppLog().Log(LOG_INFO, u"%s Pocket Internet Explorer", on ? u"Intercept" : u"Do not Intercept");
    InvalidateRect(nullptr, TRUE);
}
