// Region blocks and their set algebra: both operands are walked band by band once, each band of the result is
// built from the spans of the two, and a new band is merged into the one above it when they carry the same spans.
#include "RegionBlock.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps rectangles in an RGNDATA block and computes union, intersection and difference on them.
// They must stay in band order, sorted by top and then left, with equal tops implying equal
// bottoms, because the walk finds a band by its equal tops. Simple cases such as empty operands
// are settled without a walk; otherwise combine runs regionOp into a fresh block with span
// functions chosen by the operation. Append notes a failed allocation in a flag, which callers
// check after a run of appends. It leaves the bounds alone, so SetExtents or SetBounds must
// follow.
constexpr DWORD kHeaderSize = sizeof(RGNDATAHEADER);
constexpr size_t kRectSize = sizeof(RECT);

size_t blockBytes(int capacity) { return kHeaderSize + size_t(capacity) * kRectSize; }

}  // namespace

// The zeroed memory makes the new block an empty region with an empty box. When the allocation
// fails, the previous block stays in place.
bool CRegionBlock::Create(int capacity) {
    capacity = std::max(capacity, 0);
    auto* block = static_cast<RGNDATA*>(std::calloc(1, blockBytes(capacity)));
    if (!block) return false;
    block->rdh.dwSize = kHeaderSize;
    block->rdh.iType = RDH_RECTANGLES;
    block->rdh.nRgnSize = DWORD(size_t(capacity) * kRectSize);
    m_block.reset(block);
    m_outOfMemory = false;
    return true;
}

// The first call asks for the size and the second fills the block. A region that can't be read
// reports 0 bytes, which the header check catches. If the second call fails, the previous contents
// are already gone.
bool CRegionBlock::Load(HRGN region) {
    const DWORD needed = GetRegionData(region, 0, nullptr);
    if (needed < kHeaderSize || !Create(int((needed - kHeaderSize) / kRectSize))) return false;
    if (GetRegionData(region, needed, m_block.get()) != needed) return false;
    // The library reports the rectangles it holds; the room is what was reserved here.
    m_block->rdh.nRgnSize = DWORD(blockBytes(int(m_block->rdh.nCount)) - kHeaderSize);
    return true;
}

HRGN CRegionBlock::CreateRegion() const {
    if (!m_block) return CreateRectRgn(0, 0, 0, 0);
    return ExtCreateRegion(nullptr, DWORD(blockBytes(Count())), m_block.get());
}

const RECT* CRegionBlock::Rects() const {
    return m_block ? reinterpret_cast<const RECT*>(reinterpret_cast<const char*>(m_block.get()) + kHeaderSize)
                   : nullptr;
}

RECT* CRegionBlock::Rects() {
    return m_block ? reinterpret_cast<RECT*>(reinterpret_cast<char*>(m_block.get()) + kHeaderSize) : nullptr;
}

void CRegionBlock::SetBounds(const RECT& bounds) {
    if (m_block) m_block->rdh.rcBound = bounds;
}

bool CRegionBlock::grow(int capacity) {
    if (!m_block) return Create(capacity);
    // A failed realloc leaves the old block valid and still owned here. After a success the old
    // pointer must be released, not reset, since realloc has already dealt with that memory and a
    // reset would free it again.
    auto* block = static_cast<RGNDATA*>(std::realloc(m_block.get(), blockBytes(capacity)));
    if (!block) return false;
    (void)m_block.release();
    m_block.reset(block);
    m_block->rdh.nRgnSize = DWORD(size_t(capacity) * kRectSize);
    return true;
}

// Room is extended while one slot is still free: with capacity 4 and count 3 it doubles to 8, and
// from capacity 0 it becomes 2. Growth may move the block, so pointers from Rects() don't outlast
// a call. After a failure, further appends are ignored.
void CRegionBlock::Append(int left, int top, int right, int bottom) {
    if (m_outOfMemory) return;
    if (Capacity() - Count() < 2 && !grow(std::max(2 * Capacity(), Count() + 2))) {
        m_outOfMemory = true;
        return;
    }
    Rects()[Count()] = RECT{left, top, right, bottom};
    ++m_block->rdh.nCount;
}

void CRegionBlock::Truncate(int count) {
    if (m_block && count >= 0 && count < Count()) m_block->rdh.nCount = DWORD(count);
}

// Never shrinks below the rectangles in use; a caller that wants less room has to truncate first.
bool CRegionBlock::Resize(int capacity) { return grow(std::max(capacity, Count())); }

void CRegionBlock::SetExtents() {
    if (!m_block) return;
    const int count = Count();
    if (count == 0) {
        m_block->rdh.rcBound = RECT{0, 0, 0, 0};
        return;
    }
    const RECT* rects = Rects();
    // Band order puts the smallest top first and the largest bottom last, so just left and right
    // need the scan.
    RECT box{rects[0].left, rects[0].top, rects[0].right, rects[count - 1].bottom};
    for (int i = 1; i < count; ++i) {
        box.left = std::min(box.left, rects[i].left);
        box.right = std::max(box.right, rects[i].right);
    }
    m_block->rdh.rcBound = box;
}

void CRegionBlock::Translate(int dx, int dy) {
    if (!m_block) return;
    auto move = [dx, dy](RECT& r) { r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    RECT* rects = Rects();
    for (int i = 0; i < Count(); ++i) move(rects[i]);
    move(m_block->rdh.rcBound);
}

// Takes over rectangles and bounds but keeps its own capacity, growing to at least double when the
// room is too small.
bool CRegionBlock::CopyFrom(const CRegionBlock& other) {
    if (this == &other) return true;
    const int count = other.Count();
    if (!m_block || Capacity() < count) {
        if (!grow(std::max(count, 2 * Capacity()))) return false;
    }
    if (count) std::memcpy(Rects(), other.Rects(), size_t(count) * kRectSize);
    m_block->rdh.nCount = DWORD(count);
    m_block->rdh.rcBound = other.Bounds();
    return true;
}

// Merges the band at curStart into the one at prevStart when they touch vertically and have the
// same spans: {0,0,10,5} and {0,5,10,9} become {0,0,10,9}. The range from prevStart to curStart
// must be exactly one band. The first band passes equal indexes, which gives a count of 0 above it
// and so no merge. Returns the start of the region's last band, the next candidate to merge into;
// several bands may have been appended since curStart.
int CoalesceBands(CRegionBlock& region, int prevStart, int curStart) {
    RECT* rects = region.Rects();
    int end = region.Count();
    int curEnd = curStart;
    while (curEnd < end && rects[curEnd].top == rects[curStart].top) ++curEnd;
    const int curCount = curEnd - curStart;
    bool merge = curCount != 0 && curStart - prevStart == curCount && rects[prevStart].bottom == rects[curStart].top;
    for (int i = 0; merge && i < curCount; ++i)
        merge = rects[prevStart + i].left == rects[curStart + i].left &&
                rects[prevStart + i].right == rects[curStart + i].right;
    if (merge) {
        for (int i = 0; i < curCount; ++i) rects[prevStart + i].bottom = rects[curStart + i].bottom;
        std::memmove(rects + curStart, rects + curEnd, size_t(end - curEnd) * kRectSize);
        end -= curCount;
        region.Truncate(end);
        if (curEnd - curCount == end) return prevStart;
    }
    // The last band may lie below the one just looked at.
    int last = end - 1;
    while (last > 0 && rects[last - 1].top == rects[end - 1].top) --last;
    return merge || curEnd != end ? last : curStart;
}

namespace {

bool overlaps(const RECT& a, const RECT& b) {
    // Edges are half-open: a box ending at 10 and one starting at 10 don't overlap.
    return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
}

// The spans of both operands inside one band [top, bottom), written into out.
typedef void (*OverlapFn)(CRegionBlock& out, const RECT* r1, const RECT* r1End, const RECT* r2, const RECT* r2End,
                          int top, int bottom);
// The spans of one operand where the other has none.
typedef void (*NonOverlapFn)(CRegionBlock& out, const RECT* r, const RECT* rEnd, int top, int bottom);

void copySpans(CRegionBlock& out, const RECT* r, const RECT* rEnd, int top, int bottom) {
    for (; r != rEnd; ++r) out.Append(r->left, top, r->right, bottom);
}

// Adds a span, widening the last one of the band when the two touch or overlap.
void mergeSpan(CRegionBlock& out, int bandStart, const RECT& span, int top, int bottom) {
    const int count = out.Count();
    // Rectangles before bandStart belong to the band above and must not be widened.
    if (count > bandStart) {
        RECT& last = out.Rects()[count - 1];
        if (last.right >= span.left) {
            last.right = std::max(last.right, span.right);
            return;
        }
    }
    out.Append(span.left, top, span.right, bottom);
}

void unionSpans(CRegionBlock& out, const RECT* r1, const RECT* r1End, const RECT* r2, const RECT* r2End, int top,
                int bottom) {
    // Spans have to arrive by ascending left edge, as mergeSpan looks back at the last one alone.
    // [0,5) and [5,9) come out as [0,9).
    const int bandStart = out.Count();
    while (r1 != r1End && r2 != r2End) mergeSpan(out, bandStart, r1->left < r2->left ? *r1++ : *r2++, top, bottom);
    for (; r1 != r1End; ++r1) mergeSpan(out, bandStart, *r1, top, bottom);
    for (; r2 != r2End; ++r2) mergeSpan(out, bandStart, *r2, top, bottom);
}

// The span that ends first can't meet anything further, so that side advances. With [0,10) against
// [2,4) and [6,12) the result is [2,4) and [6,10).
void intersectSpans(CRegionBlock& out, const RECT* r1, const RECT* r1End, const RECT* r2, const RECT* r2End,
                    int top, int bottom) {
    while (r1 != r1End && r2 != r2End) {
        const int left = std::max(r1->left, r2->left);
        const int right = std::min(r1->right, r2->right);
        if (left < right) out.Append(left, top, right, bottom);
        if (r1->right < r2->right)
            ++r1;
        else if (r2->right < r1->right)
            ++r2;
        else
            ++r1, ++r2;
    }
}

// The variable left marks where the unhandled rest of the current minuend span begins. For [0,10)
// minus [3,5) and [8,12), [0,3) is written and left becomes 5, then [5,8) is written and left
// becomes 12, past the end. The subtrahend span is kept at that point, because it may reach into
// the next minuend span.
void subtractSpans(CRegionBlock& out, const RECT* m, const RECT* mEnd, const RECT* s, const RECT* sEnd, int top,
                   int bottom) {
    int left = m->left;
    auto nextMinuend = [&] {
        if (++m != mEnd) left = m->left;
    };
    while (m != mEnd && s != sEnd) {
        if (s->right <= left) {
            ++s;  // wholly to the left of what is left of the minuend
        } else if (s->left <= left) {
            left = s->right;  // covers the minuend's left edge
            if (left >= m->right)
                nextMinuend();
            else
                ++s;
        } else if (s->left < m->right) {
            out.Append(left, top, s->left, bottom);  // the part before the subtrahend survives
            left = s->right;
            if (left >= m->right)
                nextMinuend();
            else
                ++s;
        } else {
            if (m->right > left) out.Append(left, top, m->right, bottom);
            nextMinuend();
        }
    }
    while (m != mEnd) {
        out.Append(left, top, m->right, bottom);
        nextMinuend();
    }
}

const RECT* bandEnd(const RECT* r, const RECT* end) {
    const RECT* e = r;
    while (e != end && e->top == r->top) ++e;
    return e;
}

// Walks both operands band by band, from the top down, into out. nonOverlap1 and nonOverlap2 may be null.
void regionOp(CRegionBlock& out, const CRegionBlock& reg1, const CRegionBlock& reg2, OverlapFn overlap,
              NonOverlapFn nonOverlap1, NonOverlapFn nonOverlap2) {
    const RECT* r1 = reg1.Rects();
    const RECT* r1End = r1 + reg1.Count();
    const RECT* r2 = reg2.Rects();
    const RECT* r2End = r2 + reg2.Count();
    int ybot = std::min(reg1.Bounds().top, reg2.Bounds().top);
    int prevBand = 0;
    auto finishBand = [&](int curBand) {
        if (out.Count() != curBand) prevBand = CoalesceBands(out, prevBand, curBand);
    };
    // Both operands must hold a rectangle, since their first ones are read before any test; the
    // set operations return early for empty ones.
    do {
        const RECT* r1BandEnd = bandEnd(r1, r1End);
        const RECT* r2BandEnd = bandEnd(r2, r2End);
        // The part of a band that only one operand covers.
        int curBand = out.Count();
        int ytop;
        if (r1->top < r2->top) {
            // A band may be partly used up already, and ybot is where the last strip ended. With
            // r1 at 0 to 10 and r2 at 4 to 6, the first round handles 0 to 4 for r1 alone and 4 to
            // 6 for both; r1 then continues from 6.
            const int top = std::max(r1->top, ybot);
            const int bot = std::min(r1->bottom, r2->top);
            if (top != bot && nonOverlap1) nonOverlap1(out, r1, r1BandEnd, top, bot);
            ytop = r2->top;
        } else if (r2->top < r1->top) {
            const int top = std::max(r2->top, ybot);
            const int bot = std::min(r2->bottom, r1->top);
            if (top != bot && nonOverlap2) nonOverlap2(out, r2, r2BandEnd, top, bot);
            ytop = r1->top;
        } else {
            ytop = r1->top;
        }
        finishBand(curBand);

        // The part both cover.
        ybot = std::min(r1->bottom, r2->bottom);
        curBand = out.Count();
        if (ybot > ytop) overlap(out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot);
        finishBand(curBand);

        // An operand moves on when its band is used up to the bottom; both do when the bottoms
        // coincide.
        if (r1->bottom == ybot) r1 = r1BandEnd;
        if (r2->bottom == ybot) r2 = r2BandEnd;
    } while (r1 != r1End && r2 != r2End);

    // What is left of either operand lies below the other.
    const int curBand = out.Count();
    auto rest = [&](const RECT* r, const RECT* end, NonOverlapFn nonOverlap) {
        if (!nonOverlap) return;
        while (r != end) {
            const RECT* e = bandEnd(r, end);
            // The clamp matters for a first band that the loop has partly handled.
            nonOverlap(out, r, e, std::max(r->top, ybot), r->bottom);
            r = e;
        }
    };
    if (r1 != r1End)
        rest(r1, r1End, nonOverlap1);
    else
        rest(r2, r2End, nonOverlap2);
    finishBand(curBand);
}

// Builds the result in a fresh block, then trims or grows the destination to take it.
bool combine(CRegionBlock& result, const CRegionBlock& a, const CRegionBlock& b, OverlapFn overlap,
             NonOverlapFn nonOverlap1, NonOverlapFn nonOverlap2) {
    // The result may be one of the operands, so nothing is written to it until the walk has
    // finished reading them.
    CRegionBlock fresh;
    if (!fresh.Create(2 * std::max(a.Count(), b.Count()))) return false;
    regionOp(fresh, a, b, overlap, nonOverlap1, nonOverlap2);
    if (fresh.OutOfMemory()) return false;
    if (fresh.Count() > 2 && fresh.Count() < fresh.Capacity() / 2) {
        // Emptied first because Resize keeps room for the current count. If 200 slots were
        // reserved and 10 are used, the destination is cut to 10.
        result.Truncate(0);
        if (!result.Resize(fresh.Count())) return false;
    }
    if (!result.CopyFrom(fresh)) return false;
    result.SetExtents();
    return true;
}

bool containsBox(const CRegionBlock& single, const CRegionBlock& other) {
    const RECT s = single.Bounds();
    const RECT o = other.Bounds();
    // One rectangle fills its bounds completely; with more, the box could include gaps.
    return single.Count() == 1 && s.left <= o.left && s.top <= o.top && s.right >= o.right && s.bottom >= o.bottom;
}

}  // namespace

bool UnionRegion(CRegionBlock& result, const CRegionBlock& a, const CRegionBlock& b) {
    if (&a == &b || a.Count() == 0) return result.CopyFrom(b);
    if (b.Count() == 0 || containsBox(a, b)) return result.CopyFrom(a);
    if (containsBox(b, a)) return result.CopyFrom(b);
    return combine(result, a, b, unionSpans, copySpans, copySpans);
}

bool IntersectRegion(CRegionBlock& result, const CRegionBlock& a, const CRegionBlock& b) {
    if (a.Count() == 0 || b.Count() == 0 || !overlaps(a.Bounds(), b.Bounds())) {
        // An empty result still gets a block, so that its count and bounds can be set.
        if (!result.Data() && !result.Create(1)) return false;
        result.Truncate(0);
        result.SetExtents();
        return true;
    }
    return combine(result, a, b, intersectSpans, nullptr, nullptr);
}

bool SubtractRegion(CRegionBlock& result, const CRegionBlock& minuend, const CRegionBlock& subtrahend) {
    if (minuend.Count() == 0 || subtrahend.Count() == 0 || !overlaps(minuend.Bounds(), subtrahend.Bounds()))
        return result.CopyFrom(minuend);
    // Strips covered by the subtrahend alone add nothing, hence the null function.
    return combine(result, minuend, subtrahend, subtractSpans, copySpans, nullptr);
}

bool UnionRectWithRegion(const RECT& rect, CRegionBlock& region) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return true;
    CRegionBlock single;
    // Two slots let the single append go through without growing.
    if (!single.Create(2)) return false;
    single.Append(rect.left, rect.top, rect.right, rect.bottom);
    if (single.OutOfMemory()) return false;
    // Append doesn't set the bounds, and both the containment test and the start of the walk read
    // them.
    single.SetBounds(rect);
    return UnionRegion(region, single, region);
}
