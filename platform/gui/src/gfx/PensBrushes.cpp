// Pens, solid brushes and the stock objects.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"
#include "plat/gfx/DeviceContext.h"
#include "plat/gfx/PenBrush.h"

#include <array>
#include <mutex>

namespace plat::gfx {
namespace {

// Creates pens and solid brushes as shared objects, registers them to get a handle, and finds them
// again by handle and kind. The stock pens and brushes are built together on first use and then
// served by index, while stock fonts are passed on to stockFont. Both kinds describe themselves
// through the GDI structures LOGPEN and LOGBRUSH.
std::shared_ptr<GdiObject> makeStockBrush(COLORREF color, bool null = false) {
    auto brush = std::make_shared<BrushObject>();
    brush->color = color;
    brush->null = null;
    brush->stock = true;
    return brush;
}

std::shared_ptr<GdiObject> makeStockPen(COLORREF color, bool null = false) {
    auto pen = std::make_shared<PenObject>();
    pen->line.color = color;
    pen->null = null;
    pen->style = null ? PS_NULL : PS_SOLID;
    pen->stock = true;
    return pen;
}

struct StockTable {
    std::array<std::shared_ptr<GdiObject>, NULL_PEN + 1> objects;
};

// The static initializer runs once even when threads race for it. The table is never deleted, so
// stock objects stay usable while other statics are being destroyed at exit.
const StockTable& stockTable() {
    static const StockTable* table = [] {
        auto* t = new StockTable;
        // The position is the stock index, so the order must follow the GDI constants: WHITE_BRUSH
        // is 0, NULL_BRUSH 5, WHITE_PEN 6 and NULL_PEN 8.
        t->objects = {makeStockBrush(RGB(255, 255, 255)), makeStockBrush(RGB(192, 192, 192)),
                      makeStockBrush(RGB(128, 128, 128)), makeStockBrush(RGB(64, 64, 64)),
                      makeStockBrush(RGB(0, 0, 0)),       makeStockBrush(0, true),
                      makeStockPen(RGB(255, 255, 255)),   makeStockPen(RGB(0, 0, 0)),
                      makeStockPen(0, true)};
        // Must happen before the table is handed out, because GetStockObject returns the handle
        // stored in the object.
        for (const auto& object : t->objects) registerGdiObject(object);
        return t;
    }();
    return *table;
}

}  // namespace

std::shared_ptr<PenObject> findPen(HPEN pen) {
    return findGdiObject<PenObject>(reinterpret_cast<HGDIOBJ>(pen), GdiKind::Pen);
}

std::shared_ptr<BrushObject> findBrush(HBRUSH brush) {
    return findGdiObject<BrushObject>(reinterpret_cast<HGDIOBJ>(brush), GdiKind::Brush);
}

// Returns null for an index it does not know and leaves the error code to GetStockObject. Fonts
// are tested first because their numbers lie above NULL_PEN and would fail the range check.
std::shared_ptr<GdiObject> stockObject(int index) {
    if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) return stockFont(index);  // the text module's
    if (index < 0 || index > NULL_PEN) return nullptr;
    return stockTable().objects[std::size_t(index)];
}

}  // namespace plat::gfx

using namespace plat::gfx;

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<PenObject>();
    pen->style = UINT(style);
    pen->null = style == PS_NULL;
    pen->line.color = color;
    // Zero or negative widths become 1, so a PS_DASH pen of width 0 still counts as thin and
    // drawLine dashes it.
    pen->line.width = width < 1 ? 1 : width;
    pen->line.dash = style == PS_DASH ? LineStyle::Dash::Dashed : LineStyle::Dash::Solid;
    return reinterpret_cast<HPEN>(registerGdiObject(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only x of the width point is used; CreatePen checks the style.
    return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto brush = std::make_shared<BrushObject>();
    brush->color = color;
    return reinterpret_cast<HBRUSH>(registerGdiObject(brush));
}

HGDIOBJ GetStockObject(int index) {
    auto object = stockObject(index);
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return object->handle;
}

namespace plat::gfx {

// Returns the size needed even when out is null or too small, in which case nothing is written.
int PenObject::describe(int size, void* out) const {
    if (out && size >= int(sizeof(LOGPEN)))
        *static_cast<LOGPEN*>(out) = LOGPEN{style, POINT{line.width, 0}, line.color};
    return int(sizeof(LOGPEN));
}

int BrushObject::describe(int size, void* out) const {
    // A null brush is reported as BS_NULL, though its color field is still filled in.
    if (out && size >= int(sizeof(LOGBRUSH)))
        *static_cast<LOGBRUSH*>(out) = LOGBRUSH{UINT(null ? BS_NULL : BS_SOLID), color, 0};
    return int(sizeof(LOGBRUSH));
}

}  // namespace plat::gfx
