// The region's band list and its set operations. Every operation walks the two band lists together, one
// horizontal strip at a time, combines the spans of the strip and hands them to the builder, which coalesces.
#include "plat/gfx/Region.h"

#include "RegionBuilder.h"

#include <algorithm>
#include <limits>

namespace plat::gfx {

constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

bool RegionBuilder::sameSpansAsLast(LONG top, const std::vector<LONG>& spans) const {
    const auto& rects = m_region.m_rects;
    if (rects.empty() || rects.back().bottom != top) return false;
    if (rects.size() - m_lastBandStart != spans.size() / 2) return false;
    for (std::size_t i = 0; i < spans.size() / 2; ++i) {
        const RECT& r = rects[m_lastBandStart + i];
        if (r.left != spans[2 * i] || r.right != spans[2 * i + 1]) return false;
    }
    return true;
}

void RegionBuilder::addBand(LONG top, LONG bottom, const std::vector<LONG>& spans) {
    if (spans.empty() || top >= bottom) return;
    auto& rects = m_region.m_rects;
    if (sameSpansAsLast(top, spans)) {
        for (std::size_t i = m_lastBandStart; i < rects.size(); ++i) rects[i].bottom = bottom;
        return;
    }
    m_lastBandStart = rects.size();
    for (std::size_t i = 0; i + 1 < spans.size(); i += 2) rects.push_back(RECT{spans[i], top, spans[i + 1], bottom});
}

Region RegionBuilder::finish() {
    auto& rects = m_region.m_rects;
    if (rects.empty()) {
        m_region.m_bounds = RECT{0, 0, 0, 0};
    } else {
        RECT b{kLongMax, rects.front().top, kLongMin, rects.back().bottom};
        for (const RECT& r : rects) {
            b.left = std::min(b.left, r.left);
            b.right = std::max(b.right, r.right);
        }
        m_region.m_bounds = b;
    }
    m_lastBandStart = 0;
    return std::move(m_region);
}

namespace {

// One band of a region: rects [begin, end) share top and bottom.
struct Band {
    LONG top, bottom;
    const RECT* begin;
    const RECT* end;
};

std::vector<Band> bandsOf(const std::vector<RECT>& rects) {
    std::vector<Band> bands;
    for (std::size_t i = 0; i < rects.size();) {
        std::size_t j = i;
        while (j < rects.size() && rects[j].top == rects[i].top) ++j;
        bands.push_back({rects[i].top, rects[i].bottom, rects.data() + i, rects.data() + j});
        i = j;
    }
    return bands;
}

enum class SetOp { Union, Intersect, Subtract, Xor };

bool keeps(SetOp op, bool inA, bool inB) {
    switch (op) {
        case SetOp::Union: return inA || inB;
        case SetOp::Intersect: return inA && inB;
        case SetOp::Subtract: return inA && !inB;
        case SetOp::Xor: return inA != inB;
    }
    return false;
}

// The spans where op holds, from the span lists of one strip of each region (either may be empty).
void combineSpans(SetOp op, const RECT* a, const RECT* aEnd, const RECT* b, const RECT* bEnd,
                  std::vector<LONG>& out) {
    out.clear();
    // Each list is walked edge by edge: even steps are left edges, odd steps right edges.
    std::size_t ia = 0, ib = 0;
    const std::size_t na = 2 * std::size_t(aEnd - a), nb = 2 * std::size_t(bEnd - b);
    auto edge = [](const RECT* spans, std::size_t i) { return i % 2 == 0 ? spans[i / 2].left : spans[i / 2].right; };
    bool inA = false, inB = false, inside = false;
    while (ia < na || ib < nb) {
        const LONG ea = ia < na ? edge(a, ia) : kLongMax;
        const LONG eb = ib < nb ? edge(b, ib) : kLongMax;
        const LONG x = std::min(ea, eb);
        if (ia < na && ea == x) inA = !inA, ++ia;
        if (ib < nb && eb == x) inB = !inB, ++ib;
        const bool now = keeps(op, inA, inB);
        if (now != inside) out.push_back(x), inside = now;
    }
}

Region combine(const Region& ra, const Region& rb, SetOp op) {
    const auto bandsA = bandsOf(ra.rects());
    const auto bandsB = bandsOf(rb.rects());
    RegionBuilder builder;
    std::vector<LONG> spans;
    std::size_t ia = 0, ib = 0;
    LONG y = kLongMin;
    while (ia < bandsA.size() || ib < bandsB.size()) {
        const Band* a = ia < bandsA.size() ? &bandsA[ia] : nullptr;
        const Band* b = ib < bandsB.size() ? &bandsB[ib] : nullptr;
        // Start at the first band top not yet passed; stop at the nearest edge of either list.
        LONG start = y;
        if ((!a || a->top > y) && (!b || b->top > y))
            start = std::min(a ? a->top : kLongMax, b ? b->top : kLongMax);
        const bool aIn = a && a->top <= start;
        const bool bIn = b && b->top <= start;
        LONG stop = kLongMax;
        if (a) stop = std::min(stop, aIn ? a->bottom : a->top);
        if (b) stop = std::min(stop, bIn ? b->bottom : b->top);
        combineSpans(op, aIn ? a->begin : nullptr, aIn ? a->end : nullptr, bIn ? b->begin : nullptr,
                     bIn ? b->end : nullptr, spans);
        builder.addBand(start, stop, spans);
        if (a && a->bottom == stop) ++ia;
        if (b && b->bottom == stop) ++ib;
        y = stop;
    }
    return builder.finish();
}

// Bounds that share no pixel, and an outer rectangle holding all of an inner one: most clips and cuts of
// window painting are one or the other, and need no walk over the bands.
bool apart(const RECT& a, const RECT& b) {
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

bool holds(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

Region::Region(const RECT& rect) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    m_rects.push_back(rect);
    m_bounds = rect;
}

Region Region::fromRects(const std::vector<RECT>& rects) {
    // Halving keeps the unions balanced: n log n instead of n squared for long lists.
    if (rects.empty()) return Region();
    if (rects.size() == 1) return Region(rects.front());
    const auto middle = rects.begin() + std::ptrdiff_t(rects.size() / 2);
    return fromRects(std::vector<RECT>(rects.begin(), middle)).united(fromRects(std::vector<RECT>(middle, rects.end())));
}

int Region::kind() const {
    if (m_rects.empty()) return NULLREGION;
    return m_rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::contains(int x, int y) const {
    if (x < m_bounds.left || x >= m_bounds.right || y < m_bounds.top || y >= m_bounds.bottom) return false;
    // The first rect whose band ends below y, then the spans of that band.
    auto it = std::partition_point(m_rects.begin(), m_rects.end(), [&](const RECT& r) { return r.bottom <= y; });
    for (; it != m_rects.end() && it->top <= y; ++it)
        if (x >= it->left && x < it->right) return true;
    return false;
}

bool Region::intersects(const RECT& rect) const {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return false;
    auto it = std::partition_point(m_rects.begin(), m_rects.end(),
                                   [&](const RECT& r) { return r.bottom <= rect.top; });
    for (; it != m_rects.end() && it->top < rect.bottom; ++it)
        if (it->left < rect.right && it->right > rect.left) return true;
    return false;
}

void Region::offset(int dx, int dy) {
    if (m_rects.empty()) return;
    for (RECT& r : m_rects) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    m_bounds.left += dx, m_bounds.right += dx, m_bounds.top += dy, m_bounds.bottom += dy;
}

Region Region::united(const Region& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    return combine(*this, other, SetOp::Union);
}

Region Region::intersected(const Region& other) const {
    if (empty() || other.empty() || apart(m_bounds, other.m_bounds)) return Region();
    if (other.m_rects.size() == 1 && holds(other.m_bounds, m_bounds)) return *this;
    if (m_rects.size() == 1 && holds(m_bounds, other.m_bounds)) return other;
    return combine(*this, other, SetOp::Intersect);
}

Region Region::intersected(const RECT& rect) const {
    // Clipping by one rectangle is the painter's common case: cut each band's spans directly.
    if (rect.left >= rect.right || rect.top >= rect.bottom || empty() || apart(rect, m_bounds)) return Region();
    if (holds(rect, m_bounds)) return *this;
    RegionBuilder builder;
    std::vector<LONG> spans;
    for (const Band& band : bandsOf(m_rects)) {
        const LONG top = std::max(band.top, rect.top), bottom = std::min(band.bottom, rect.bottom);
        if (top >= bottom) continue;
        spans.clear();
        for (const RECT* r = band.begin; r != band.end; ++r) {
            const LONG left = std::max(r->left, rect.left), right = std::min(r->right, rect.right);
            if (left < right) spans.push_back(left), spans.push_back(right);
        }
        builder.addBand(top, bottom, spans);
    }
    return builder.finish();
}

Region Region::subtracted(const Region& other) const {
    if (empty() || other.empty() || apart(m_bounds, other.m_bounds)) return *this;
    if (other.m_rects.size() == 1 && holds(other.m_bounds, m_bounds)) return Region();
    return combine(*this, other, SetOp::Subtract);
}

Region Region::xored(const Region& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    return combine(*this, other, SetOp::Xor);
}

}  // namespace plat::gfx
