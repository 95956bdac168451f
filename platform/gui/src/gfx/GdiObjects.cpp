// The GDI handle table. Handles are small numbers with a tag in the upper bits, never reused while the process
// runs, so a stale handle finds nothing instead of another object.
#include "plat/gfx/GdiObjects.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace plat::gfx {
namespace {

constexpr std::uintptr_t kGdiHandleTag = std::uintptr_t(0x6D) << 24;

struct GdiTable {
    std::mutex lock;  // guards objects and next
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
    std::uintptr_t next = 1;
};
GdiTable& table() {
    static GdiTable* t = new GdiTable;  // outlives static destructors of other modules that still draw
    return *t;
}

}  // namespace

HGDIOBJ registerGdiObject(std::shared_ptr<GdiObject> object) {
    if (!object) return nullptr;
    auto& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const std::uintptr_t key = kGdiHandleTag | (t.next++ << 4);
    object->handle = reinterpret_cast<HGDIOBJ>(key);
    t.objects.emplace(key, std::move(object));
    return reinterpret_cast<HGDIOBJ>(key);
}

std::shared_ptr<GdiObject> findGdiObject(HGDIOBJ handle) {
    auto& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != t.objects.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool unregisterGdiObject(HGDIOBJ handle) {
    auto& t = table();
    std::shared_ptr<GdiObject> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end() || it->second->stock) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace plat::gfx
