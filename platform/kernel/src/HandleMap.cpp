// The flat table behind the handle table: linear probing, and deletion by shifting the probe run back so that
// no tombstones slow later look-ups.
#include "HandleMap.h"

#include <utility>

namespace plat {
namespace {

constexpr int kFirstBits = 6;
constexpr uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;  // spreads the handles' sequential values over the table

}  // namespace

HandleMap::HandleMap() : m_slots(size_t{1} << kFirstBits), m_bits(kFirstBits) {}

size_t HandleMap::home(uintptr_t handle) const {
    return static_cast<size_t>((static_cast<uint64_t>(handle) * kFibonacci) >> (64 - m_bits));
}

size_t HandleMap::indexOf(uintptr_t handle) const {
    size_t index = home(handle);
    while (m_slots[index].handle != 0 && m_slots[index].handle != handle) index = next(index);
    return index;
}

const std::shared_ptr<KernelObject>* HandleMap::find(uintptr_t handle) const {
    const Slot& slot = m_slots[indexOf(handle)];
    return slot.handle == handle && handle != 0 ? &slot.object : nullptr;
}

void HandleMap::insert(uintptr_t handle, std::shared_ptr<KernelObject> object) {
    if (2 * (m_count + 1) > m_slots.size()) grow();
    Slot& slot = m_slots[indexOf(handle)];
    slot.handle = handle;
    slot.object = std::move(object);
    ++m_count;
}

std::shared_ptr<KernelObject> HandleMap::erase(uintptr_t handle) {
    const size_t index = indexOf(handle);
    Slot& slot = m_slots[index];
    if (handle == 0 || slot.handle != handle) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(slot.object);
    slot.handle = 0;
    --m_count;
    fillGapAt(index);
    return object;
}

// An entry further along the run moves into the gap unless its home lies cyclically after the gap and at or
// before the entry itself, where a look-up would still reach it.
void HandleMap::fillGapAt(size_t gap) {
    for (size_t at = next(gap); m_slots[at].handle != 0; at = next(at)) {
        const size_t wanted = home(m_slots[at].handle);
        const bool reachable = gap < at ? (gap < wanted && wanted <= at) : (gap < wanted || wanted <= at);
        if (reachable) continue;
        m_slots[gap] = std::move(m_slots[at]);
        m_slots[at].handle = 0;
        gap = at;
    }
}

void HandleMap::grow() {
    std::vector<Slot> old(size_t{1} << (m_bits + 1));
    old.swap(m_slots);
    ++m_bits;
    for (Slot& slot : old) {
        if (slot.handle == 0) continue;
        Slot& moved = m_slots[indexOf(slot.handle)];
        moved.handle = slot.handle;
        moved.object = std::move(slot.object);
    }
}

}  // namespace plat
