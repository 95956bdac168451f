// The heap grown in large steps, backed by huge pages where the system allows.
#include "HeapGrowth.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMiB = 1024 * 1024;
// What the heap takes beyond a request each time it grows: a list of 50,000 downloads fits in a step or two.
constexpr size_t kHeapStep = 512 * kMiB;
// Blocks up to this size come from the heap rather than from a mapping of their own (the list file's buffers).
constexpr size_t kHeapBlockLimit = 32 * kMiB;
constexpr size_t kHugePage = 2 * kMiB;

}  // namespace

void GrowHeapInLargeSteps() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit));
    mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    // What is given back stays for the next growth: a freed list would otherwise be faulted in again page by page.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapStep));
    // A block larger than the heap's free top makes it grow now, by the step; freed, it leaves the step as free top.
    void* first = std::malloc(kHugePage);
    if (!first) return;
    const auto from = reinterpret_cast<std::uintptr_t>(first);
    std::free(first);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t begin = (from + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = top & ~(kHugePage - 1);
    // Only advice: where huge pages cannot be had, the heap simply grows as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
