// The start of the manager's child test programs: the device root they are given, its data folder "\Data", and
// the engine's job factory and view installed as in the program; and the loopback download settings that they and
// the in-process download tests share.
#pragma once

#include "AppServices.h"
#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"

#include <filesystem>

inline void SetUpChildDevice(const std::filesystem::path& root) {
    plat::setDeviceRoot(root);
    plat::setDataProtectionKeyFileForTesting(root / "key" / "dataprotection.key");
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
    SetAppServices(services);
    InstallDownloadJobFactory();
    InstallEngineJobView();
}

// Downloads from loopback alone: no mirror search and no round-trip timing, into "\Downloads", with the connection
// type whose profile the tests set.
inline void UseLoopbackDownloadSettings() {
    g_Settings.Mirrors.bAutoSearch.store(0);
    g_Settings.Mirrors.bSpeed.store(0);
    g_Settings.Mirrors.dwTime.store(0);
    g_Settings.Downloads.bADC.store(0);
    g_Settings.Downloads.Download = u"\\Downloads";
    g_Settings.Connections.dwCT.store(2);
}

// A manager over the default groups and an empty site list, its settings loaded: how the child programs and the
// list tests open a list.
struct ListedManager {
    ListedManager() {
        groups.CreateDefaultGroups();
        manager.SetCatalogue(&sites, &groups);
        manager.LoadSettings();
    }
    CGroupStore groups;
    CSiteList sites;
    CDownloadsManager manager;  // declared last, so it goes first, while its catalogue still exists
};
