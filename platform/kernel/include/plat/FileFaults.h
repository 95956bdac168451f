// Tests: file system calls that fail as a failing disk makes them fail, one call at a time, so that a test can walk
// every call an operation makes (the way a storage engine's I/O-error tests do) and see what each failure leaves.
#pragma once

#include "plat/Types.h"

#include <cstddef>
#include <filesystem>

namespace plat {

enum FileCallKind : unsigned {
    kFileCallOpen = 1u << 0,
    kFileCallRead = 1u << 1,
    kFileCallWrite = 1u << 2,
    kFileCallFlush = 1u << 3,    // FlushFileBuffers
    kFileCallMove = 1u << 4,     // MoveFile(Ex), by the source's name
    kFileCallDelete = 1u << 5,
    kFileCallSetEnd = 1u << 6,   // SetEndOfFile
    kFileCallFolderFlush = 1u << 7,  // the folder's sync after a write-through move, by the target's name
    kFileCallAll = 0xFFu,
};

// From now on counts, in every thread, the calls of the kinds in mask on entries whose host path starts with
// prefix; the call numbered failAt (from 0) fails with error and changes nothing, the others run as ever. A failAt
// past the calls made only counts them.
void failFileCallForTesting(const std::filesystem::path& prefix, unsigned mask, size_t failAt, DWORD error);
// As failFileCallForTesting, every call from failAt on fails: a file that cannot be read however often it is tried.
void failFileCallsFromForTesting(const std::filesystem::path& prefix, unsigned mask, size_t failAt, DWORD error);
// The calls counted since failFileCallForTesting.
size_t fileCallsCountedForTesting();
// Whether the call numbered failAt was made (and failed).
bool fileCallFailedForTesting();
void stopFileFaultsForTesting();

}  // namespace plat
