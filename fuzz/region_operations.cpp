// The toolkit's software regions from any bytes: two shapes (polygons by either rule, round rectangles, unions
// of rectangles) are built and combined; every block must come out in the canonical band form, which the
// platform layer's own region of the same rectangles has, and every set operation must agree with the layer's.
#include "RegionBlock.h"
#include "Regions.h"

#include "plat/Gdi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    int next() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Small coordinates keep the scan short; some go negative.
    int coordinate() { return int(next()) - 32; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The block must be exactly what the layer makes of its rectangles.
void expectCanonical(const CRegionBlock& block) {
    HRGN region = block.CreateRegion();
    if (!region) std::abort();
    CRegionBlock back;
    if (!back.Load(region) || back.Count() != block.Count()) std::abort();
    if (block.Count() && std::memcmp(back.Rects(), block.Rects(), sizeof(RECT) * size_t(block.Count())) != 0)
        std::abort();
    const RECT a = back.Bounds(), b = block.Bounds();
    if (!(a == b)) std::abort();
    DeleteObject(region);
}

CRegionBlock shape(Bytes& in) {
    CRegionBlock block;
    switch (in.next() % 3) {
        case 0: {
            std::vector<POINT> points;
            std::vector<int> counts;
            for (int polygons = 1 + in.next() % 3; polygons > 0; --polygons) {
                counts.push_back(in.next() % 10);
                for (int v = 0; v < counts.back(); ++v) points.push_back({in.coordinate(), in.coordinate()});
            }
            const int mode = in.next() % 2 ? kRegionWindingMode : 1;
            if (!BuildPolygonBlock(points.data(), counts.data(), int(counts.size()), mode, block)) std::abort();
            break;
        }
        case 1: {
            const int left = in.coordinate(), top = in.coordinate(), right = in.coordinate(), bottom = in.coordinate();
            if (!BuildRoundRectBlock(left, top, right, bottom, in.coordinate(), in.coordinate(), block)) std::abort();
            break;
        }
        default:
            if (!block.Create(in.next() % 4)) std::abort();
            for (int n = in.next() % 8; n > 0; --n) {
                const RECT r{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
                if (!UnionRectWithRegion(r, block)) std::abort();
            }
            break;
    }
    expectCanonical(block);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const CRegionBlock a = shape(in), b = shape(in);
    HRGN ra = a.CreateRegion(), rb = b.CreateRegion(), expected = CreateRectRgn(0, 0, 0, 0);
    struct {
        bool (*ours)(CRegionBlock&, const CRegionBlock&, const CRegionBlock&);
        int mode;
    } const operations[] = {{UnionRegion, RGN_OR}, {IntersectRegion, RGN_AND}, {SubtractRegion, RGN_DIFF}};
    for (const auto& op : operations) {
        CRegionBlock result;
        if (!op.ours(result, a, b)) std::abort();
        expectCanonical(result);
        CombineRgn(expected, ra, rb, op.mode);
        HRGN ours = result.CreateRegion();
        if (!EqualRgn(ours, expected)) std::abort();
        DeleteObject(ours);
    }
    DeleteObject(ra);
    DeleteObject(rb);
    DeleteObject(expected);
    return 0;
}
