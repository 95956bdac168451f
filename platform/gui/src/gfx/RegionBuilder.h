// Builds a region band by band, top to bottom, merging a band into the one above when they touch and carry the
// same spans. Every way of making a region (set operations, scan conversion, rectangle lists) ends here.
#pragma once

#include "plat/gfx/Region.h"

#include <cstddef>
#include <vector>

namespace plat::gfx {

class RegionBuilder {
public:
    // spans: left, right, left, right ... sorted, disjoint and not touching; bands arrive top to bottom.
    void addBand(LONG top, LONG bottom, const std::vector<LONG>& spans);
    Region finish();

private:
    bool sameSpansAsLast(LONG top, const std::vector<LONG>& spans) const;

    Region m_region;
    std::size_t m_lastBandStart = 0;
};

}  // namespace plat::gfx
