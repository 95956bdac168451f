// Selecting objects into DCs, asking what is selected, describing objects and deleting them.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"

#include "DcAccess.h"

namespace plat::gfx {
namespace {

std::shared_ptr<GdiObject>* slotFor(DcState& state, GdiKind kind) {
    switch (kind) {
        case GdiKind::Pen: return &state.pen;
        case GdiKind::Brush: return &state.brush;
        case GdiKind::Font: return &state.font;
        case GdiKind::Bitmap: return &state.bitmap;
        default: return nullptr;
    }
}

HGDIOBJ handleOf(const std::shared_ptr<GdiObject>& object) { return object ? object->handle : nullptr; }

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

HGDIOBJ SelectObjectHandle(HDC hdc, HGDIOBJ handle) {
    auto dc = findDc(hdc);
    auto object = dc ? findGdiObject(handle) : nullptr;
    if (!dc || !object) return nullptr;
    if (object->kind == GdiKind::Region)
        return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(hdc, reinterpret_cast<HRGN>(handle))));
    auto* slot = slotFor(dc->state, object->kind);
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (object->kind == GdiKind::Bitmap) {
        auto* memory = dynamic_cast<MemoryDc*>(dc.get());
        if (!memory) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        memory->visibleRgn = Region(static_cast<BitmapObject&>(*object).surface.bounds());
    }
    HGDIOBJ previous = handleOf(*slot);
    *slot = std::move(object);
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
    auto dc = findDc(hdc);
    if (!dc) return nullptr;
    auto* slot = slotFor(dc->state, static_cast<GdiKind>(kind));
    return slot ? handleOf(*slot) : nullptr;
}

DWORD GetObjectTypeOfHandle(HGDIOBJ handle) {
    if (auto dc = findDc(reinterpret_cast<HDC>(handle))) return dynamic_cast<MemoryDc*>(dc.get()) ? OBJ_MEMDC : OBJ_DC;
    auto object = findGdiObject(handle);
    return object ? DWORD(object->kind) : 0;
}

int GetObjectOfHandle(HGDIOBJ handle, int size, LPVOID out) {
    auto object = findGdiObject(handle);
    return object ? object->describe(out ? size : 0, out) : 0;
}

BOOL DeleteObjectHandle(HGDIOBJ handle) {
    auto object = findGdiObject(handle);
    if (!object) return FALSE;
    // Stock objects stay; deleting one is not an error.
    return object->stock || unregisterGdiObject(handle) ? TRUE : FALSE;
}
