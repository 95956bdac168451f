// A second program for the download id kill test: a download manager that writes its files through its saver only
// and does what it reads on its input, one command a line, until it is killed.
//
//   vexo_manager_ids_child <device root> <deleted list size>
// At its start it prints "next <id>", the id the next download will get. Commands, each answered once the saver
// has written the change:
//   add <n>          n waiting downloads of addresses no one serves; "added <the last one's id>"
//   gone <id>        the download deleted for good; "gone <id>"
//   deleted <id>     the download moved to the deleted list (which may push its oldest out); "deleted <id>"
#include "ChildDevice.h"
#include "DownloadsManager.h"
#include "LoopbackDownload.h"

#include "plat/Files.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetUpChildDevice(argv[1]);
    CreateDirectory(u"\\Data", nullptr);
    UseLoopbackDownloadSettings();
    g_Settings.Downloads.dwDMCT.store(static_cast<DWORD>(std::stoul(argv[2])));

    ListedManager opened;
    CDownloadsManager& manager = opened.manager;
    manager.StartSaving([&manager] { return manager.SaveAll(); });
    if (!manager.LoadAll()) return 3;
    say("next " + std::to_string(manager.GetNextId()));

    int serial = 0;
    for (std::string command; std::cin >> command;) {
        DWORD number = 0;
        if (!(std::cin >> number)) return 2;
        if (command == "add") {
            DWORD id = 0;
            for (DWORD i = 0; i < number; ++i) {
                const std::string address = "http://127.0.0.1:9/f" + std::to_string(++serial) + ".bin";
                const CRefPtr download = NewLoopbackDownload(address, opened.groups);
                if (!download) return 5;
                id = manager.AddDownload(download, FALSE, FALSE);
            }
            if (!manager.FlushSaves()) return 4;
            say("added " + std::to_string(id));
            continue;
        }
        const DWORD id = number;
        const CRefPtr download = manager.FindById(id);
        if (!download || (command != "gone" && command != "deleted")) return 6;
        if (manager.DeleteDownloads(DownloadSet{download}, command == "deleted", FALSE) != 1) return 7;
        if (!manager.FlushSaves()) return 4;
        say(command + " " + std::to_string(id));
    }
    return 0;
}
