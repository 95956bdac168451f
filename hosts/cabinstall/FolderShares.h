// Work on many entries of the device shared out among threads by folder: each folder's entries go to one thread,
// in their order, so that threads do not wait for each other's folder and each keeps its own open folders.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cabinstall {

struct FolderShares {
    size_t workers = 1;
    std::vector<size_t> workerOf;  // by entry
    // The entries of each folder (one for every spelling of it) in their order, the largest folders first: for
    // workers that take the next folder left, so that one slowed down leaves more to the others.
    std::vector<std::vector<size_t>> folders;
};

// The entries (device paths) shared out among WorkersFor of them (no more workers than folders): the largest
// folders first, each to the worker with the fewest entries so far.
FolderShares ShareByFolder(const std::vector<const std::u16string*>& paths, size_t perWorker);

// How many workers share entries: one a processor this process may use, four at most, and one for each perWorker
// entries at least.
size_t WorkersFor(size_t entries, size_t perWorker);

// Runs work(worker) for each of workers at once: the first on this thread, the others on threads of their own,
// all of them ended when it returns.
void RunShares(size_t workers, const std::function<void(size_t)>& work);

}  // namespace cabinstall
