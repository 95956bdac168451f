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
    // The entries of each folder (one for every spelling of it) in their order, the largest folders first, so that
    // workers taking the next folder left end about together.
    std::vector<std::vector<size_t>> folders;
};

// The entries (device paths) by folder, for WorkersFor of them (no more workers than folders).
FolderShares ShareByFolder(const std::vector<const std::u16string*>& paths, size_t perWorker);

// Runs each(worker, entry) for every entry: each worker takes the next folder left and goes through its entries in
// their order, so that one slowed down leaves more to the others.
void RunByFolder(const FolderShares& shares, const std::function<void(size_t, size_t)>& each);

// How many workers share entries: one a processor this process may use, four at most, and one for each perWorker
// entries at least.
size_t WorkersFor(size_t entries, size_t perWorker);

// Runs work(worker) for each of workers at once: the first on this thread, the others on threads of their own,
// all of them ended when it returns. A worker whose thread cannot be had runs on this thread.
void RunShares(size_t workers, const std::function<void(size_t)>& work);

// Work beside the caller on a thread of the layer's, or on the caller at once when no thread can be had: the
// work is never lost. join (or the end of the object) waits for it.
class SideWork {
public:
    explicit SideWork(std::function<void()> work);
    ~SideWork() { join(); }
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;
    void join();

private:
    std::function<void()> m_work;
    void* m_thread = nullptr;  // HANDLE
};

}  // namespace cabinstall
