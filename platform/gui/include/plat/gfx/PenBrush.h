// What stands behind an HPEN and an HBRUSH.
#pragma once

#include "plat/gfx/GdiObjects.h"
#include "plat/gfx/Painter.h"

namespace plat::gfx {

struct PenObject : GdiObject {
    PenObject() : GdiObject(GdiKind::Pen) {}
    bool null = false;  // PS_NULL: nothing is drawn
    UINT style = 0;     // PS_SOLID, PS_DASH ...
    LineStyle line;
    int describe(int size, void* out) const override;  // LOGPEN
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(GdiKind::Brush) {}
    bool null = false;  // NULL_BRUSH: nothing is filled
    COLORREF color = 0;
    int describe(int size, void* out) const override;  // LOGBRUSH
};

std::shared_ptr<PenObject> findPen(HPEN pen);
std::shared_ptr<BrushObject> findBrush(HBRUSH brush);
// A stock object by GetStockObject's index (pens, brushes and the stock fonts), registered with its handle.
std::shared_ptr<GdiObject> stockObject(int index);

}  // namespace plat::gfx
