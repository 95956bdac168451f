// The heap of an install or removal of many entries.
#pragma once

#include <cstdint>

namespace cabinstall {

// Grows the heap once for the many small blocks an install or removal of many entries allocates (each entry's
// bytes, its names, its record item), entryBytes and some more, and asks for it in large pages: a fault for every
// 4 KiB of them costs more than the work itself where faults are dear (a virtual machine). Nothing changes where
// large pages are not given.
void PrepareHeap(uint64_t entryBytes);

}  // namespace cabinstall
