// The start of the manager's child test programs: the device root they are given, its data folder "\Data", and
// the engine's job factory and view installed as in the program.
#pragma once

#include "AppServices.h"
#include "EngineJobView.h"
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
