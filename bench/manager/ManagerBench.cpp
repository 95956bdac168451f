// bench_manager: the downloads list files at the size a heavy user reaches. Builds a list of downloads (10,000
// unless given), each with the engine's full record (four sections part-way done, its address and folder) and
// six log lines, then saves it to "downloads.sav" and loads it back several times. Prints the file size, the
// save and load times (the first load in the process apart: it is what a start pays), and the memory the process
// held and peaked at. Then the same list in a download manager whose saver writes after every change: for one
// changed download, one added download and a change no one named, the work of the write that follows on the
// saver's thread, and what the thread that made the change (the window thread) waits for it. Goal: one change
// under 5 ms of work at 50,000 downloads. Last, the queue pass at a download's end, with a few downloads waiting,
// and a section's start and a pass with every download waiting. Then the Add Download dialog's duplicate check of a
// new download against the whole list: one whose address no listed download has (what nearly every OK pays) and
// one of the last listed download's address, and apart the first check after the list was filled.
// Run it at 1,000, 10,000 and 50,000.
//
//   bench_manager [downloads] [rounds]
#include "BenchDownloads.h"
#include "DownloadEvents.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "DuplicateCheck.h"
#include "EngineJobView.h"

#include "AppServices.h"
#include "vxD.h"

#include "plat/DataProtection.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Resident memory now, in KiB.
long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct ChangeCost {
    std::vector<double> work, clock, waits;
};

// One change with the saver's write that follows it: the write's work (processor time on the saver thread), its
// time on the clock, and what the changing thread waited.
template <class Change>
void measureChange(CDownloadsManager& manager, ChangeCost& cost, Change&& change) {
    const auto start = std::chrono::steady_clock::now();
    change();
    cost.waits.push_back(millisecondsSince(start));
    manager.FlushSaves();
    cost.clock.push_back(manager.Saver().GetLastWriteMs());
    cost.work.push_back(manager.Saver().GetLastWriteCpuMs());
}

void printChange(const char* what, const ChangeCost& cost, int rounds) {
    std::printf("  %-13s %10.2f ms of work (processor time) on the saver thread, %.2f ms on the clock "
                "(medians of %d); %.3f ms waited by the changing thread\n",
                what, median(cost.work), median(cost.clock), rounds, median(cost.waits));
}

// The changes a list sees, in the manager with its saver running: a download's own change (what every job event,
// start, end and progress save is), one download added, and a change no one named (a user's command), which
// writes the whole list.
void measureWriteAfterChange(const DownloadSet& list, CGroupStore& groups, int rounds) {
    CSiteList sites;
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &groups);
    for (const CRefPtr& download : list) manager.AppendDownload(download);
    manager.StartSaving([&manager] { return manager.SaveAll(); });
    manager.Saver().MeasureWriteCpu(true);
    manager.FlushSaves();
    ChangeCost own, added, unnamed;
    for (int round = 0; round < rounds; ++round) {
        const CRefPtr& download = list[static_cast<size_t>(round) % list.size()];
        measureChange(manager, own, [&] {
            EntryOf(download)->SetComment(plat::format(u"changed %i", round).c_str());
            manager.RequestSave(download);
        });
    }
    for (int round = 0; round < rounds; ++round)
        measureChange(manager, added, [&] {
            manager.AddDownload(MakeRecordedBenchDownload(static_cast<int>(list.size()) + round, groups, TRUE), FALSE, FALSE);
        });
    for (int round = 0; round < rounds; ++round) measureChange(manager, unnamed, [&] { manager.RequestSave(); });
    printChange("one change", own, rounds);
    printChange("one added", added, rounds);
    printChange("whole list", unnamed, rounds);
    manager.StopSaving();
    manager.Shutdown();
}

// The queue pass that follows a download's end, with a few downloads waiting in a long list of stopped ones. The
// profile lets nothing start, so the pass only looks for what it could start: the look is what is measured.
void measureQueuePass(const DownloadSet& list, CGroupStore& groups, int rounds) {
    constexpr size_t kWaitingEvery = 1000;
    CSiteList sites;
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &groups);
    for (size_t i = 0; i < list.size(); ++i) {
        EntryOf(list[i])->m_dwWaiting.store(i % kWaitingEvery == 0 ? 1 : 0);
        manager.AppendDownload(list[i]);
    }
    manager.GetProfiles()[manager.GetTrafficMode()] = TrafficProfile{0, 0, 0, kNoTrafficLimit};
    manager.ProcessQueue();
    std::vector<double> passes;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        manager.ProcessQueue();
        passes.push_back(millisecondsSince(start));
    }
    std::printf("  queue pass    %10.3f ms (median of %d), %zu of %zu downloads waiting\n", median(passes), rounds,
                (list.size() + kWaitingEvery - 1) / kWaitingEvery, list.size());
    manager.Shutdown();
}

// The queue's work per download started or ended, with every listed download waiting (a long queue of small
// files): a section's start (its recount of the sites' connections) and the pass at a download's end. The profile
// lets nothing start, as when the running downloads hold the budgets.
void measureLongQueue(const DownloadSet& list, CGroupStore& groups, int rounds) {
    CSiteList sites;
    CDownloadsManager manager;
    manager.SetCatalogue(&sites, &groups);
    for (const CRefPtr& download : list) {
        EntryOf(download)->m_dwWaiting.store(1);
        manager.AppendDownload(download);
    }
    manager.GetProfiles()[manager.GetTrafficMode()] = TrafficProfile{0, 0, 0, kNoTrafficLimit};
    manager.ProcessQueue();
    IDownloadJob* job = EntryOf(list.front())->GetJob();
    std::vector<double> sectionStarts, passes;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        CDownloadsManager::OnJobEvent(job, SECTION_STARTED, 0, &manager);
        sectionStarts.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        manager.ProcessQueue();
        passes.push_back(millisecondsSince(start));
    }
    std::printf("  section start %10.3f ms (median of %d), %zu downloads waiting\n", median(sectionStarts), rounds,
                list.size());
    std::printf("  pass at end   %10.3f ms (median of %d), %zu downloads waiting\n", median(passes), rounds,
                list.size());
    manager.Shutdown();
}

// The duplicate check runs against the program's manager, as the Add Download dialog's OK does.
void measureDuplicateCheck(const DownloadSet& list, int rounds) {
    for (const CRefPtr& download : list) g_DownloadsManager.AppendDownload(download);
    CRefPtr unlisted, lastListed;
    CreateNewDownload(unlisted);
    EntryOf(unlisted)->GetHandle()->GetDownload<vxD>()->SetUrl(u"http://mirror3.example/pub/new/package.tar.gz", FALSE);
    CreateNewDownload(lastListed);
    const CString lastAddress = EntryOf(list.back())->GetHandle()->GetDownload<vxD>()->GetEngine()->GetUrl(FALSE);
    EntryOf(lastListed)->GetHandle()->GetDownload<vxD>()->SetUrl(lastAddress, FALSE);
    // The first check after the list was filled: what the first OK pays when nothing has looked at the list yet.
    const auto first = std::chrono::steady_clock::now();
    int found = CheckDuplicateDownload(unlisted, 0, FALSE);
    const double firstMs = millisecondsSince(first);
    std::vector<double> misses, hits;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        found += CheckDuplicateDownload(unlisted, 0, FALSE);
        misses.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        found += CheckDuplicateDownload(lastListed, 0, FALSE);
        hits.push_back(millisecondsSince(start));
    }
    std::printf("  duplicate check %8.4f ms for a new address, %.4f ms for the last listed one's (medians of %d, "
                "%zu listed; the first check %.3f ms)%s\n",
                median(misses), median(hits), rounds, list.size(), firstMs, found == 2 * rounds ? "" : ", WRONG ANSWERS");
    g_DownloadsManager.Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string folder = MakeBenchDeviceRoot("manager");
    if (folder.empty()) return 1;
    CGroupStore groups;
    groups.CreateDefaultGroups();

    const long before = residentKib();
    const auto building = std::chrono::steady_clock::now();
    DownloadSet list;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) list.push_back(MakeRecordedBenchDownload(i, groups, TRUE));
    const double buildMs = millisecondsSince(building);
    const long built = residentKib();

    std::vector<double> saves, loads;
    double firstLoadMs = 0;
    size_t loaded = 0;
    long afterLoad = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (!SaveDownloadList(list, kDownloadListName)) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        saves.push_back(millisecondsSince(start));
        DownloadSet back;
        start = std::chrono::steady_clock::now();
        if (LoadDownloadList(back, kDownloadListName, FALSE, kListFileSav, TRUE, groups) != kListLoaded) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        loads.push_back(millisecondsSince(start));
        // The first load in a process is what a start pays: a fresh heap, nothing cached by the allocator.
        if (round == 0) firstLoadMs = loads.back();
        loaded = back.size();
        afterLoad = residentKib();
    }
    std::filesystem::path file;
    plat::mapPath(u"\\Data\\downloads.sav", file);
    const auto bytes = std::filesystem::file_size(file);

    std::printf("downloads list files: %d downloads (%d sections, %d log lines each), %d rounds\n", count, kSections,
                kLogLines, rounds);
    std::printf("  file          %10.1f KiB  (%.0f bytes a download)\n", bytes / 1024.0,
                static_cast<double>(bytes) / count);
    std::printf("  build         %10.1f ms\n", buildMs);
    std::printf("  save          %10.1f ms median, %.1f ms best\n", median(saves),
                *std::min_element(saves.begin(), saves.end()));
    std::printf("  first load    %10.1f ms (the first in this process)\n", firstLoadMs);
    std::printf("  load          %10.1f ms median, %.1f ms best (%zu downloads back)\n", median(loads),
                *std::min_element(loads.begin(), loads.end()), loaded);
    std::printf("  memory        %10ld KiB for the list, %ld KiB with a loaded copy, peak %ld KiB\n",
                built - before, afterLoad - before, peakKib());
    measureWriteAfterChange(list, groups, rounds);
    measureQueuePass(list, groups, rounds);
    measureLongQueue(list, groups, rounds);
    measureDuplicateCheck(list, rounds);
    list.clear();
    std::filesystem::remove_all(folder);
    return loaded == static_cast<size_t>(count) ? 0 : 1;
}
