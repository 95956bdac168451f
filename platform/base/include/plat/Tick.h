// GetTickCount: milliseconds since start, 32 bits, wrapping; a test can replace the clock and move it by hand.
#pragma once

#include "plat/Types.h"

#include <functional>

DWORD GetTickCount();

namespace plat {

// Milliseconds of the monotonic clock, 64 bits (never wraps). Follows the test clock when one is set.
uint64_t tickCount64();

// A test clock: while installed, GetTickCount reads it instead of the real clock.
class TestClock {
public:
    static void install(uint64_t startMs);
    static void uninstall();
    static bool installed();
    static void set(uint64_t ms);
    static void advance(uint64_t ms);
    // Called after every change of the test clock (timers hook in here); returns an id to remove it.
    static int addListener(std::function<void()> onChange);
    static void removeListener(int id);
};

}  // namespace plat
