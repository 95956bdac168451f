// Entries shared out among threads by their folder.
#include "FolderShares.h"

#include "SetupLibraries.h"

#include "plat/CaseFold.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <memory>
#include <unordered_map>

namespace cabinstall {
namespace {

// Groups indexes of device paths into a list per folder and lets several threads work through the
// lists. ShareByFolder builds them and settles the worker count; RunByFolder starts that many
// workers through RunShares, and they draw folders from one shared counter. RunShares rests on
// SideWork, whose destructor waits for its thread.
constexpr size_t kMostWorkers = 4;

size_t UsableProcessors() {
    cpu_set_t usable;
    return ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? size_t(CPU_COUNT(&usable)) : 1;
}

}  // namespace

size_t WorkersFor(size_t entries, size_t perWorker) {
    // With 64 entries per worker, 200 entries allow 3 workers; 63 give 0, which the next line
    // raises to 1.
    const size_t byCount = entries / std::max<size_t>(perWorker, 1);
    return std::max<size_t>(1, std::min({UsableProcessors(), kMostWorkers, byCount}));
}

FolderShares ShareByFolder(const std::vector<const std::u16string*>& paths, size_t perWorker) {
    std::unordered_map<std::u16string, size_t> folderIndex;  // folded folder -> its place in shares.folders
    FolderShares shares;
    for (size_t at = 0; at < paths.size(); ++at) {
        // For a folder already known, emplace changes nothing and returns its existing index.
        const auto [folder, added] =
            folderIndex.emplace(plat::foldCase(FolderOf(*paths[at])), shares.folders.size());
        if (added) shares.folders.emplace_back();
        shares.folders[folder->second].push_back(at);
    }
    // Sorting has to wait until the grouping is done, since it makes the indexes in folderIndex
    // stale.
    std::stable_sort(shares.folders.begin(), shares.folders.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    shares.workers = std::max<size_t>(1, std::min(WorkersFor(paths.size(), perWorker), shares.folders.size()));
    return shares;
}

void RunByFolder(const FolderShares& shares, const std::function<void(size_t, size_t)>& each) {
    std::atomic<size_t> nextFolder{0};
    RunShares(shares.workers, [&](size_t worker) {
        // The atomic increment hands each folder to exactly one worker.
        for (size_t folder = nextFolder++; folder < shares.folders.size(); folder = nextFolder++)
            for (const size_t entry : shares.folders[folder]) each(worker, entry);
    });
}

void RunShares(size_t workers, const std::function<void(size_t)>& work) {
    std::vector<std::unique_ptr<SideWork>> others;
    for (size_t worker = 1; worker < workers; ++worker)
        others.push_back(std::make_unique<SideWork>([&work, worker] { work(worker); }));
    // Runs once the other workers are started; leaving the function then destroys others, which
    // waits for them.
    work(0);
}

SideWork::SideWork(std::function<void()> work) : m_work(std::move(work)) {
    m_thread = CreateThread(
        nullptr, 0,
        [](LPVOID self) -> DWORD {
            static_cast<SideWork*>(self)->m_work();
            return 0;
        },
        this, 0, nullptr);
    // m_thread stays null here, so a later join returns at once.
    if (!m_thread) m_work();
}

void SideWork::join() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

}  // namespace cabinstall
