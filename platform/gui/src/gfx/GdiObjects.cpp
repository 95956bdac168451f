// The GDI handle table. Handles are small numbers with a tag in the upper bits, never reused while the process
// runs, so a stale handle finds nothing instead of another object.
#include "plat/gfx/GdiObjects.h"

#include "HandleTable.h"

namespace plat::gfx {
namespace {

using GdiTable = HandleTable<std::shared_ptr<GdiObject>>;
GdiTable& table() {
    static GdiTable* t = new GdiTable(0x6D);  // outlives static destructors of other modules that still draw
    return *t;
}

}  // namespace

HGDIOBJ registerGdiObject(std::shared_ptr<GdiObject> object) {
    if (!object) return nullptr;
    GdiObject* registered = object.get();
    registered->handle = table().add<HGDIOBJ>(std::move(object));
    return registered->handle;
}

std::shared_ptr<GdiObject> findGdiObject(HGDIOBJ handle) { return table().get(handle); }

bool unregisterGdiObject(HGDIOBJ handle) {
    // Stock objects stay; the dropped one is freed here, outside the table's lock.
    const auto dropped = table().take(handle, [](const std::shared_ptr<GdiObject>& object) { return object->stock; });
    return dropped != nullptr;
}

}  // namespace plat::gfx
