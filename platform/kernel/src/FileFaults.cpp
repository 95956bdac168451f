// The test hook of FileFaults.h: off, it costs one relaxed load per call.
#include "plat/FileFaults.h"

#include "FileInternal.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

// One armed fault and its tally, shared by the whole process. Arming replaces the previous fault
// and zeroes the tally; stopping clears only on, so counted and failed can still be read
// afterwards.
struct Faults {
    std::atomic<bool> on{false};
    std::mutex lock;  // guards the rest
    std::string prefix;
    unsigned mask = 0;
    size_t failAt = 0;
    bool failOnwards = false;  // every call from failAt on fails
    DWORD error = 0;
    size_t counted = 0;
    bool failed = false;
};

Faults& faults() {
    static Faults state;
    return state;
}

}  // namespace

namespace {

void startFaults(const std::filesystem::path& prefix, unsigned mask, size_t failAt, bool onwards, DWORD error) {
    Faults& state = faults();
    std::lock_guard hold(state.lock);
    state.prefix = prefix.string();
    state.mask = mask;
    state.failAt = failAt;
    state.failOnwards = onwards;
    state.error = error;
    state.counted = 0;
    state.failed = false;
    // Set last, with the lock still held: a call that sees on must then wait for the lock, and so
    // finds the whole new setup rather than half of it.
    state.on.store(true);
}

}  // namespace

void plat::failFileCallForTesting(const std::filesystem::path& prefix, unsigned mask, size_t failAt, DWORD error) {
    startFaults(prefix, mask, failAt, false, error);
}

void plat::failFileCallsFromForTesting(const std::filesystem::path& prefix, unsigned mask, size_t failAt,
                                       DWORD error) {
    startFaults(prefix, mask, failAt, true, error);
}

size_t plat::fileCallsCountedForTesting() {
    Faults& state = faults();
    std::lock_guard hold(state.lock);
    return state.counted;
}

bool plat::fileCallFailedForTesting() {
    Faults& state = faults();
    std::lock_guard hold(state.lock);
    return state.failed;
}

void plat::stopFileFaultsForTesting() {
    faults().on.store(false);
}

DWORD plat::files::fileCallFault(unsigned kind, const std::filesystem::path& host) {
    Faults& state = faults();
    if (!state.on.load(std::memory_order_relaxed)) return ERROR_SUCCESS;
    std::lock_guard hold(state.lock);
    // Other kinds and other paths return before the count, so failAt numbers only matching calls.
    // The prefix is compared as text, not by component: "/a/b" also covers "/a/bc".
    if (!(state.mask & kind) || host.native().compare(0, state.prefix.size(), state.prefix) != 0) return ERROR_SUCCESS;
    const size_t call = state.counted++;
    // Counting starts at 0. With failAt 2, calls 0 and 1 pass and call 2 fails; call 3 passes
    // again unless failOnwards is set.
    if (call < state.failAt || (call > state.failAt && !state.failOnwards)) return ERROR_SUCCESS;
    state.failed = true;
    return state.error;
}
