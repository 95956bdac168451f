// Region data from a program: any bytes through ExtCreateRegion; a region made must come back unchanged through
// GetRegionData, with its rectangles inside the bounds it reports.
#include "plat/GdiRegion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copied so the header and the rectangles are aligned as a program's block would be.
    std::vector<std::uint32_t> block((size + 3) / 4 + 1);
    std::memcpy(block.data(), data, size);
    const HRGN region = ExtCreateRegion(nullptr, DWORD(size), reinterpret_cast<const RGNDATA*>(block.data()));
    if (!region) return 0;

    const DWORD needed = GetRegionData(region, 0, nullptr);
    std::vector<std::uint32_t> out(needed / 4 + 1);
    auto* back = reinterpret_cast<RGNDATA*>(out.data());
    if (GetRegionData(region, needed, back) != needed) std::abort();
    const RECT box = back->rdh.rcBound;
    for (DWORD i = 0; i < back->rdh.nCount; ++i) {
        RECT r;
        std::memcpy(&r, back->Buffer + i * sizeof(RECT), sizeof r);
        if (r.left >= r.right || r.top >= r.bottom) std::abort();
        if (r.left < box.left || r.right > box.right || r.top < box.top || r.bottom > box.bottom) std::abort();
    }
    const HRGN again = ExtCreateRegion(nullptr, needed, back);
    if (!again || !EqualRgn(region, again)) std::abort();
    plat::gfx::unregisterGdiObject(reinterpret_cast<HGDIOBJ>(region));
    plat::gfx::unregisterGdiObject(reinterpret_cast<HGDIOBJ>(again));
    return 0;
}
