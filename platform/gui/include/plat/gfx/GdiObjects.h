// The table behind HGDIOBJ handles (pens, brushes, fonts, bitmaps, regions). Each kind's own module derives its
// object from GdiObject; the GDI calls find it by handle and kind. Objects are shared: a DC that has one selected
// keeps it alive even after DeleteObject, as the device lets a program delete a selected object without a crash.
#pragma once

#include "plat/GuiTypes.h"

#include <memory>

namespace plat::gfx {

enum class GdiKind { Pen = 1, Brush = 2, Font = 6, Bitmap = 7, Region = 8, Palette = 5 };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const GdiKind kind;
    bool stock = false;  // stock objects ignore DeleteObject
    HGDIOBJ handle = nullptr;  // set once registered; SelectObject gives it back as the previous object

    // GetObject: the size of the kind's description (LOGPEN, BITMAP, LOGFONT ...), written to out when it fits
    // in size bytes; 0 when the kind has none.
    virtual int describe(int size, void* out) const { return 0; }
};

// Adds an object; the handle stays valid until DeleteObject (never for stock objects).
HGDIOBJ registerGdiObject(std::shared_ptr<GdiObject> object);
// The object behind a handle when it is of that kind; null (and ERROR_INVALID_HANDLE) otherwise.
std::shared_ptr<GdiObject> findGdiObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> findGdiObject(HGDIOBJ handle, GdiKind kind) {
    auto object = findGdiObject(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
// Drops the handle; false for unknown handles and stock objects.
bool unregisterGdiObject(HGDIOBJ handle);

}  // namespace plat::gfx
