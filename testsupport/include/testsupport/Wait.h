// The tests' one bounded wait: look at a condition until it holds or the limit passes. A window thread passes its
// message pump as `between`, so that what it waits for can still send to it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace testsupport {

// Long enough for a loaded sanitizer build on two cores; reaching it is a failure, never a pass.
inline constexpr std::chrono::milliseconds kPatience{30000};

// True when done() held within the limit; between() runs after each look that failed.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience,
                      const std::function<void()>& between = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (between) between();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True when the future is ready within the limit. Assert it, with what never came, before get(): a thread that
// hangs then fails the test with that text instead of running into the test run's time-out.
template <class T>
bool ready(const std::future<T>& future, std::chrono::milliseconds limit = kPatience) {
    return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace testsupport
