// The locks the callback slots share, and the slots each thread is inside.
#include "CallbackSlot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace callback_slot {

namespace {

constexpr unsigned kSharedBits = 6;

// The slots whose receivers this thread is in, innermost last: a receiver may call into another slot, or change
// its own.
std::vector<const void*>& enteredHere() {
    thread_local std::vector<const void*> entered;
    return entered;
}

}  // namespace

Shared& sharedOf(const void* slot) {
    // Never destroyed: a slot in an object that outlives the statics still finds its lock.
    static auto* const table = new std::array<Shared, size_t{1} << kSharedBits>;
    // Fibonacci hashing spreads the addresses of objects laid out at a fixed stride over every entry.
    const auto address = reinterpret_cast<std::uintptr_t>(slot) >> 3;
    return (*table)[static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull >> (64 - kSharedBits)];
}

void noteEntered(const void* slot) { enteredHere().push_back(slot); }

void noteLeft(const void* slot) {
    std::vector<const void*>& entered = enteredHere();
    const auto last = std::find(entered.rbegin(), entered.rend(), slot);
    if (last != entered.rend()) entered.erase(std::next(last).base());
}

unsigned insideHere(const void* slot) {
    const std::vector<const void*>& entered = enteredHere();
    return static_cast<unsigned>(std::count(entered.begin(), entered.end(), slot));
}

}  // namespace callback_slot
