// A second program for the list files' kill test: it builds a download list in the device root it is given
// and saves it again and again, each round with the round's number in every comment, until it is killed.
//
//   vexo_manager_list_child <device root> <downloads>
// prints "saved <round>" after each complete save.
#include "ChildDevice.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "ListSaverShape.h"

#include "AppServices.h"
#include "vxD.h"

#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"
#include "plat/Format.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::filesystem::path root = argv[1];
    const int count = std::atoi(argv[2]);
    SetUpChildDevice(root);

    ListedManager listed;
    CGroupStore& groups = listed.groups;
    CDownloadsManager& manager = listed.manager;
    std::vector<CRefPtr> downloads;
    for (int i = 0; i < count; ++i) {
        CRefPtr download;
        CreateNewDownload(download);
        list_saver::shapeDownload(download, i, groups);
        manager.AddDownload(download, FALSE, FALSE);
        downloads.push_back(download);
    }
    for (int round = 0;; ++round) {
        const CString comment = plat::format(u"round %i", round).c_str();
        for (const CRefPtr& download : downloads) EntryOf(download)->SetComment(comment);
        if (!manager.SaveAll()) return 1;
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}
