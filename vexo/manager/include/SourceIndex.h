// CSourceIndex: the listed downloads by their primary source, so that finding a download of the same file from the
// same place costs the same at ten downloads as at fifty thousand.
#pragma once

#include "JobKeyIndex.h"

#include <cstdint>
#include <vector>

// Two sources name the same download when protocol, port, host (IsSameHost without sub-domains), path and user
// agree; path and user letter case included.
bool IsSameSource(const JobSourceInfo& a, const JobSourceInfo& b);

// A job's key hashes the parts of its primary source as IsSameSource compares them. Whoever changes a listed job's
// primary source calls Refresh.
class CSourceIndex : public CJobKeyIndex {
public:
    CSourceIndex() : CJobKeyIndex(&keysOf) {}
    // The listed jobs whose primary source is the same as the given one, in no particular order.
    std::vector<IDownloadJob*> FindSame(const JobSourceInfo& source);

private:
    static uint64_t keyOf(const JobSourceInfo& source);
    static Keys keysOf(IDownloadJob* job, IManagedJob* managed);
};
