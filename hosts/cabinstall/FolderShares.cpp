// Entries shared out among threads by their folder.
#include "FolderShares.h"

#include "SetupLibraries.h"

#include "plat/CaseFold.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <unordered_map>

namespace cabinstall {
namespace {

constexpr size_t kMostWorkers = 4;

size_t UsableProcessors() {
    cpu_set_t usable;
    return ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? size_t(CPU_COUNT(&usable)) : 1;
}

}  // namespace

size_t WorkersFor(size_t entries, size_t perWorker) {
    const size_t byCount = entries / std::max<size_t>(perWorker, 1);
    return std::max<size_t>(1, std::min({UsableProcessors(), kMostWorkers, byCount}));
}

FolderShares ShareByFolder(const std::vector<const std::u16string*>& paths, size_t perWorker) {
    std::unordered_map<std::u16string, size_t> folderIndex;  // folded folder -> its place in folderSize
    std::vector<size_t> folderSize;
    std::vector<size_t> folderOf(paths.size());
    for (size_t at = 0; at < paths.size(); ++at) {
        const auto [folder, added] = folderIndex.emplace(plat::foldCase(FolderOf(*paths[at])), folderSize.size());
        if (added) folderSize.push_back(0);
        ++folderSize[folder->second];
        folderOf[at] = folder->second;
    }
    FolderShares shares;
    shares.workers = std::max<size_t>(1, std::min(WorkersFor(paths.size(), perWorker), folderSize.size()));
    std::vector<size_t> order(folderSize.size()), load(shares.workers), workerOfFolder(folderSize.size());
    for (size_t folder = 0; folder < order.size(); ++folder) order[folder] = folder;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return folderSize[a] > folderSize[b]; });
    std::vector<size_t> placeOfFolder(folderSize.size());
    for (size_t place = 0; place < order.size(); ++place) {
        const size_t folder = order[place];
        const size_t least = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        workerOfFolder[folder] = least;
        load[least] += folderSize[folder];
        placeOfFolder[folder] = place;
    }
    shares.workerOf.resize(paths.size());
    shares.folders.resize(folderSize.size());
    for (size_t at = 0; at < paths.size(); ++at) {
        shares.workerOf[at] = workerOfFolder[folderOf[at]];
        shares.folders[placeOfFolder[folderOf[at]]].push_back(at);
    }
    return shares;
}

void RunShares(size_t workers, const std::function<void(size_t)>& work) {
    std::vector<std::thread> others;
    for (size_t worker = 1; worker < workers; ++worker) others.emplace_back(work, worker);
    work(0);
    for (auto& other : others) other.join();
}

}  // namespace cabinstall
