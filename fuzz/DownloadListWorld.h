// What the download-list targets share: their own device root (with a data-protection key), the engine's real
// download jobs, and the default groups the lists' downloads are filed into. Made once per process.
#pragma once

#include "DownloadGroups.h"
#include "EngineJobView.h"
#include "vxD.h"

#include "FuzzDeviceRoot.h"

namespace fuzz {

inline CGroupStore& downloadListWorld(const char* rootName) {
    static CGroupStore* groups = [rootName] {
        makeDeviceRoot(rootName, true);
        InstallDownloadJobFactory();
        InstallEngineJobView();
        auto* made = new CGroupStore;  // kept to the end: downloads still refer to their groups at exit
        made->CreateDefaultGroups();
        return made;
    }();
    return *groups;
}

}  // namespace fuzz
