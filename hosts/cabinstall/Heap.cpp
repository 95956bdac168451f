// The heap of an install or removal of many entries.
#include "Heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace cabinstall {

void PrepareHeap(uint64_t entryBytes) {
    constexpr size_t kHeapBlocksBelow = 32 << 20;  // the most M_MMAP_THRESHOLD takes: larger blocks are mapped
    constexpr size_t kLargePage = 2 << 20;
    const size_t ahead = size_t(std::min<uint64_t>(kHeapBlocksBelow - kLargePage, (8 << 20) + entryBytes * 2));
    if (!::mallopt(M_MMAP_THRESHOLD, int(kHeapBlocksBelow)) || !::mallopt(M_TRIM_THRESHOLD, int(2 * kHeapBlocksBelow)))
        return;
    char* block = static_cast<char*>(std::malloc(ahead));
    if (!block) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + ahead) & ~uintptr_t(kLargePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // Back to the heap's top, which keeps it for what comes.
    std::free(block);
}

}  // namespace cabinstall
