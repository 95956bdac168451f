// A second program for the list-and-disk kill test: a download manager saving through its saver only, which
// prepares one download, or changes its file as the user's commands do and then waits to be killed.
//
//   vexo_manager_disk_child <device root> <step> [<address>]
// Every run first prints "listed <bytes> <1 when complete, else 0> <path>" for each download its files hold.
//   finished <address>   adds the download, runs it to its end and exits
//   unfinished <address> adds the download, stops it once it has bytes on disk and exits
//   killed <address>     adds the download and kills itself as its log says it is complete
//   queued <address>     adds the download and exits without starting it
//   startkilled | restartkilled   starts the first download again (restartkilled: from its first byte, as the
//                        Restart command does) and kills itself the moment its job is let start
//   fail <address>       adds the download, runs it until it ends, prints "ended <its failure's reason>" and exits
//   start                starts the first download again, runs it until it ends, prints "ended <reason>" and exits
//   rename | group | folder | delete   prints "acting", does that to the first download as the General page,
//                        the Change Folder command or Delete with its file does, prints "acted" and waits
//   check                exits
// A download that failed has a line "failure <reason>" after its "listed" line.
#include "ChildDevice.h"
#include "DownloadsManager.h"
#include "LoopbackDownload.h"

#include "ResultCodes.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/Files.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kStartWaitMs = 30000;
constexpr DWORD kArchivesGroupId = 4;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void listAll(CDownloadsManager& manager) {
    for (const CRefPtr& download : manager.GetAllDownloads()) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        CString path;
        handle->GetLocalPath(path);
        say("listed " + std::to_string(handle->GetDownloadedBytes()) + (handle->IsComplete() ? " 1 " : " 0 ") +
            plat::toUtf8(path.GetString()));
        if (const DWORD failure = EntryOf(download)->m_dwFailure.load())
            say("failure " + plat::toUtf8(GetFailureReason(failure).GetString()));
    }
}

// The last line of the download's log.
CString lastLine(CDownloadEntry* entry) {
    CString text;
    entry->m_log.Lock();
    const int count = entry->m_log.GetCount();
    if (auto* node = count > 0 ? entry->m_log.GetAt(count - 1) : nullptr)
        text = node->value.GetText() ? node->value.GetText() : u"";
    entry->m_log.Unlock();
    return text;
}

// The moment after the file's completion: it is closed and named, and nothing since has had time to follow.
int killAtCompletion(void* subject, DWORD code, void*) {
    auto* entry = static_cast<CDownloadEntry*>(subject);
    if (code == MANAGER_LOG_LINE && entry && lastLine(entry) == u"Download Complete") std::raise(SIGKILL);
    return 1;
}

// The moment a job is let start: the list must hold its download as a later start needs it, before its file is touched.
int killAtStart(void*, DWORD code, void*) {
    if (code == MANAGER_JOB_ACCEPTED) std::raise(SIGKILL);
    return 1;
}

void runUntil(CDownloadsManager& manager, const std::function<bool()>& done) {
    while (!done()) {
        manager.ProcessQueue();
        Sleep(kPollMs);
    }
}

// Adds the address and runs it until enough is done, then leaves with everything saved.
int prepare(CDownloadsManager& manager, CGroupStore& groups, const std::string& address, bool toTheEnd) {
    const CRefPtr download = NewLoopbackDownload(address, groups);
    if (!download) return 5;
    manager.AddDownload(download, FALSE, FALSE);
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    if (toTheEnd) {
        runUntil(manager, [&] { return handle->IsComplete() && !handle->IsRunning(); });
    } else {
        runUntil(manager, [&] { return handle->GetDownloadedBytes() > 0; });
        DownloadSet set{download};
        manager.StopDownloads(set, TRUE);
        while (handle->IsRunning()) Sleep(kPollMs);
    }
    return 0;
}

// Runs the download until it completes or fails, and says how it ended.
void runToItsEnd(CDownloadsManager& manager, const CRefPtr& download) {
    CDownloadEntry* entry = EntryOf(download);
    CDownloadHandle* handle = entry->GetHandle();
    runUntil(manager, [&] { return !handle->IsRunning() && (handle->IsComplete() || entry->m_dwFailure.load()); });
    say("ended " + plat::toUtf8(GetFailureReason(entry->m_dwFailure.load()).GetString()));
}

void act(CDownloadsManager& manager, CGroupStore& groups, const std::string& step) {
    const CRefPtr download = manager.GetDownload(0);
    CDownloadEntry* entry = EntryOf(download);
    CDownloadHandle* handle = entry->GetHandle();
    if (step == "rename") {
        handle->GetDownload<vxD>()->SetLocalPath(u"\\Downloads\\renamed.bin");
    } else if (step == "group") {
        const CRefPtr group = groups.FindGroupById(kArchivesGroupId);
        entry->SetGroup(group);
        handle->ChangeFolder(group.As<CDownloadGroup>()->m_strFolder);
    } else if (step == "folder") {
        handle->ChangeFolder(u"\\Elsewhere");
    } else if (step == "delete") {
        manager.DeleteDownloads(DownloadSet{download}, TRUE, TRUE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SetUpChildDevice(argv[1]);
    const std::string step = argv[2];
    CreateDirectory(u"\\Data", nullptr);
    UseLoopbackDownloadSettings();

    ListedManager listed;
    CGroupStore& groups = listed.groups;
    CDownloadsManager& manager = listed.manager;
    manager.StartSaving([&manager] { return manager.SaveAll(); });
    if (!manager.LoadAll()) return 3;
    listAll(manager);

    int result = 0;
    if (step == "killed") {
        if (argc < 4) return 2;
        manager.SetEventCallback(&killAtCompletion, nullptr);
        result = prepare(manager, groups, argv[3], true);
    } else if (step == "fail") {
        if (argc < 4) return 2;
        const CRefPtr download = NewLoopbackDownload(argv[3], groups);
        if (!download) return 5;
        manager.AddDownload(download, FALSE, FALSE);
        runToItsEnd(manager, download);
    } else if (step == "queued") {
        if (argc < 4) return 2;
        const CRefPtr download = NewLoopbackDownload(argv[3], groups);
        if (!download) return 5;
        manager.AddDownload(download, FALSE, FALSE);
    } else if (step == "startkilled" || step == "restartkilled") {
        if (manager.GetCount() == 0) return 4;
        manager.SetEventCallback(&killAtStart, nullptr);
        DownloadSet first{manager.GetDownload(0)};
        if (step == "restartkilled") EntryOf(first.front())->GetHandle()->Restart();
        else manager.StartDownloads(first);
        Sleep(kStartWaitMs);
        return 6;  // the job was never let start
    } else if (step == "start") {
        if (manager.GetCount() == 0) return 4;
        DownloadSet first{manager.GetDownload(0)};
        manager.StartDownloads(first);
        runToItsEnd(manager, first.front());
    } else if (step == "finished" || step == "unfinished") {
        if (argc < 4) return 2;
        result = prepare(manager, groups, argv[3], step == "finished");
    } else if (step != "check") {
        if (manager.GetCount() == 0) return 4;
        say("acting");
        act(manager, groups, step);
        say("acted");
        for (;;) Sleep(1000);
    }
    manager.StopSaving();
    manager.SaveAll();
    manager.Shutdown();
    return result;
}
