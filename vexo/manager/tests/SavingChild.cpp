// A second program for the saving kill test: a download manager that writes its files through its saver only,
// never by an explicit save, and runs downloads from the addresses it is given until it is killed or all end.
//
//   vexo_manager_saving_child <device root> <address>...
// At its start it prints "listed <address> <1 when complete, else 0>" for every download the files held. It adds
// each address not listed, waits for the saver and prints "confirmed <address>". It then prints "ready", and
// "finished <address>" for each download the manager reports ended complete, and "all finished" at the end.
#include "ChildDevice.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "LoopbackDownload.h"

#include "AppServices.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr DWORD kQueuePassMs = 100;
constexpr DWORD kDownloadsAtOnce = 2;

std::mutex g_printLock;

void say(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_printLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string addressOf(CDownloadEntry* entry) {
    CString address;
    entry->GetHandle()->GetUrl(address, FALSE);
    return plat::toUtf8(address.GetString());
}

bool complete(CDownloadEntry* entry) {
    CDownloadHandle* handle = entry->GetHandle();
    return handle && handle->IsComplete() && !handle->IsRunning();
}

int onEvent(void* subject, DWORD code, void*) {
    auto* entry = static_cast<CDownloadEntry*>(subject);
    if (code == MANAGER_JOB_ENDED && entry && entry->GetHandle() && entry->GetHandle()->IsComplete())
        say("finished " + addressOf(entry));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path root = argv[1];
    SetUpChildDevice(root);
    CreateDirectory(u"\\Data", nullptr);
    UseLoopbackDownloadSettings();

    ListedManager opened;
    CGroupStore& groups = opened.groups;
    CDownloadsManager& manager = opened.manager;
    manager.GetProfiles()[manager.GetTrafficMode()] = TrafficProfile{8, 8, kDownloadsAtOnce, kNoTrafficLimit};
    manager.SetEventCallback(&onEvent, nullptr);
    manager.StartSaving([&manager] { return manager.SaveAll(); });
    if (!manager.LoadAll()) return 3;

    std::set<std::string> listed;
    for (const CRefPtr& download : manager.GetAllDownloads()) {
        const std::string address = addressOf(EntryOf(download));
        listed.insert(address);
        say("listed " + address + (complete(EntryOf(download)) ? " 1" : " 0"));
    }
    for (int i = 2; i < argc; ++i) {
        if (listed.count(argv[i])) continue;
        const CRefPtr download = NewLoopbackDownload(argv[i], groups);
        if (!download) return 5;
        manager.AddDownload(download, FALSE, FALSE);
        if (!manager.FlushSaves()) return 4;
        say(std::string("confirmed ") + argv[i]);
    }
    say("ready");
    for (;;) {
        bool all = true;
        for (const CRefPtr& download : manager.GetAllDownloads()) all = all && complete(EntryOf(download));
        if (all) break;
        manager.ProcessQueue();
        Sleep(kQueuePassMs);
    }
    manager.FlushSaves();
    say("all finished");
    manager.Shutdown();
    return 0;
}
