// The locks and condition variables that the wake signals share.
#include "WakeSignal.h"

#include <array>
#include <cstdint>

namespace {

constexpr unsigned kSlotBits = 6;

}  // namespace

CWakeSignal::Slot& CWakeSignal::slot() const {
    // Never destroyed: a signal in an object that outlives the statics still finds its slot.
    static auto* const slots = new std::array<Slot, size_t{1} << kSlotBits>;
    // Fibonacci hashing spreads the addresses of objects laid out at a fixed stride over every slot.
    const auto address = reinterpret_cast<std::uintptr_t>(this) >> 3;
    return (*slots)[static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull >> (64 - kSlotBits)];
}
