// CPathIndex: the listed downloads by the paths their files take (the local path and the final name), so that
// asking whether another download owns a path costs the same at ten downloads as at fifty thousand.
#pragma once

#include "JobKeyIndex.h"

#include "plat/Types.h"

#include <cstdint>

// Paths are equal as CompareTextNoCase finds them; a job's keys hash the case-free sort keys of its two paths.
class CPathIndex : public CJobKeyIndex {
public:
    CPathIndex() : CJobKeyIndex(&keysOf) {}
    // Whether a listed job other than the given one has the path as its local path or its final name.
    bool IsOwnedByOther(const IDownloadJob* job, LPCWSTR path);

private:
    static uint64_t keyOf(LPCWSTR path);
    static Keys keysOf(IDownloadJob* job, IManagedJob* managed);
    static bool owns(IDownloadJob* job, IManagedJob* managed, LPCWSTR path);
};
