// GetTickCount and the test clock that can stand in for it.
#include "plat/Tick.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace plat {
namespace {

std::atomic<bool> g_testClockOn{false};
std::atomic<uint64_t> g_testClockMs{0};

struct Listeners {
    std::mutex lock;  // guards byId and nextId
    std::map<int, std::function<void()>> byId;
    int nextId = 1;
};
Listeners& listeners() {
    static Listeners l;
    return l;
}

void notifyListeners() {
    std::map<int, std::function<void()>> copy;
    {
        std::lock_guard<std::mutex> g(listeners().lock);
        copy = listeners().byId;
    }
    for (auto& [id, fn] : copy) fn();
}

}  // namespace

uint64_t tickCount64() {
    if (g_testClockOn.load(std::memory_order_acquire)) return g_testClockMs.load(std::memory_order_acquire);
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TestClock::install(uint64_t startMs) {
    g_testClockMs.store(startMs);
    g_testClockOn.store(true, std::memory_order_release);
    notifyListeners();
}
void TestClock::uninstall() {
    g_testClockOn.store(false, std::memory_order_release);
    notifyListeners();
}
bool TestClock::installed() { return g_testClockOn.load(std::memory_order_acquire); }
void TestClock::set(uint64_t ms) {
    g_testClockMs.store(ms, std::memory_order_release);
    notifyListeners();
}
void TestClock::advance(uint64_t ms) {
    g_testClockMs.fetch_add(ms, std::memory_order_acq_rel);
    notifyListeners();
}
int TestClock::addListener(std::function<void()> onChange) {
    std::lock_guard<std::mutex> g(listeners().lock);
    int id = listeners().nextId++;
    listeners().byId.emplace(id, std::move(onChange));
    return id;
}
void TestClock::removeListener(int id) {
    std::lock_guard<std::mutex> g(listeners().lock);
    listeners().byId.erase(id);
}

}  // namespace plat

DWORD GetTickCount() { return static_cast<DWORD>(plat::tickCount64()); }
