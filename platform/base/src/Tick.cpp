// GetTickCount and the test clock that can stand in for it.
#include "plat/Tick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace plat {
namespace {

std::atomic<bool> g_testClockOn{false};
std::atomic<uint64_t> g_testClockMs{0};

struct Listeners {
    std::mutex lock;  // guards every field below
    std::map<int, std::function<void()>> byId;
    // The threads inside a call of each listener, so that removal can wait for calls in progress.
    std::map<int, std::multiset<std::thread::id>> callers;
    std::condition_variable callEnded;  // with lock
    int nextId = 1;
};
Listeners& listeners() {
    static Listeners l;
    return l;
}

// Marks this thread as inside a call of a listener until the call ends.
struct CallInProgress {
    Listeners& l;
    int id;
    ~CallInProgress() {
        std::lock_guard<std::mutex> g(l.lock);
        auto callers = l.callers.find(id);
        callers->second.erase(callers->second.find(std::this_thread::get_id()));
        if (callers->second.empty()) l.callers.erase(callers);
        l.callEnded.notify_all();
    }
};

// Calls each listener that is still registered when its turn comes, outside the lock so that a listener may
// change the clock or the listeners.
void notifyListeners() {
    Listeners& l = listeners();
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> g(l.lock);
        for (auto& [id, fn] : l.byId) ids.push_back(id);
    }
    for (int id : ids) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> g(l.lock);
            auto it = l.byId.find(id);
            if (it == l.byId.end()) continue;
            fn = it->second;
            l.callers[id].insert(std::this_thread::get_id());
        }
        CallInProgress mark{l, id};
        fn();
    }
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
// Like std::stop_callback: once this returns the listener is never called again, so its owner may go. A call in
// progress on another thread is waited for; one on this thread (a listener removing itself) is not.
void TestClock::removeListener(int id) {
    Listeners& l = listeners();
    std::unique_lock<std::mutex> g(l.lock);
    l.byId.erase(id);
    l.callEnded.wait(g, [&] {
        auto it = l.callers.find(id);
        if (it == l.callers.end()) return true;
        return it->second.size() == it->second.count(std::this_thread::get_id());
    });
}

}  // namespace plat

DWORD GetTickCount() { return static_cast<DWORD>(plat::tickCount64()); }
