// The open handles by value: a flat open-addressing table, so that a look-up costs one probe into one array
// rather than a walk to a separately allocated node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class KernelObject;

class HandleMap {
public:
    HandleMap();

    // The object of an open handle, or null.
    const std::shared_ptr<KernelObject>* find(uintptr_t handle) const;
    // handle is not 0 and not in the map.
    void insert(uintptr_t handle, std::shared_ptr<KernelObject> object);
    // Takes the handle out and returns its object; null when it was not in the map.
    std::shared_ptr<KernelObject> erase(uintptr_t handle);
    size_t size() const { return m_count; }

private:
    struct Slot {
        uintptr_t handle = 0;  // 0: free
        std::shared_ptr<KernelObject> object;
    };

    size_t home(uintptr_t handle) const;
    size_t next(size_t index) const { return (index + 1) & (m_slots.size() - 1); }
    size_t indexOf(uintptr_t handle) const;  // of the handle's slot, or of the free slot that ends its probe
    void grow();
    void fillGapAt(size_t gap);

    std::vector<Slot> m_slots;  // a power of two in size, never more than half full
    size_t m_count = 0;
    int m_bits = 0;             // log2 of the size
};

}  // namespace plat
