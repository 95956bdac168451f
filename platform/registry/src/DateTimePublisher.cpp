// The clock state values' publisher: one thread a process, running while a watch of the values is open. It wakes
// at each minute of the wall clock, or at once when a test moves its clock, and writes the values when the minute
// changed or the clock jumped.
#include "DateTimePublisher.h"

#include "plat/Tick.h"
#include "plat/Time.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plat::reg {
namespace {

constexpr char16_t kDateTimeKey[] = u"System\\State\\DateTime";
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerMinute = 60 * 1000 * kTicksPerMs;
constexpr uint64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;
// The wall clock counts as set when it moved this much more or less than the monotonic clock.
constexpr uint64_t kClockSetToleranceMs = 2000;
// A wait never lasts longer, so a host clock set while the thread sleeps is seen within this time.
constexpr uint64_t kLongestWaitMs = 60 * 1000;

uint64_t localNow() {
    const uint64_t utc = systemTimeNow();
    const FILETIME utcTime{DWORD(utc), DWORD(utc >> 32)};
    FILETIME local{};
    FileTimeToLocalFileTime(&utcTime, &local);
    return (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
}

void writeTimeValue(HKEY key, const char16_t* name, uint64_t time) {
    const FILETIME value{DWORD(time), DWORD(time >> 32)};
    RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

class Publisher {
public:
    Publisher() : m_listener(TestClock::addListener([this] { wake(); })), m_thread([this] { run(); }) {}
    ~Publisher() {
        TestClock::removeListener(m_listener);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

private:
    void wake() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_woken = true;
        }
        m_changed.notify_all();
    }

    void run() {
        uint64_t publishedMinute = 0, publishedDay = 0, lastLocal = 0, lastTick = 0;
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_stop) {
            const uint64_t local = localNow(), tick = tickCount64();
            const uint64_t expected = lastLocal + (tick - lastTick) * kTicksPerMs;
            const uint64_t drift = local > expected ? local - expected : expected - local;
            const bool clockSet = lastLocal != 0 && drift > kClockSetToleranceMs * kTicksPerMs;
            const uint64_t minute = local / kTicksPerMinute, day = local / kTicksPerDay;
            if (clockSet || minute != publishedMinute) {
                g.unlock();
                publish(local, day != publishedDay || clockSet);
                g.lock();
                publishedMinute = minute;
                publishedDay = day;
            }
            lastLocal = local;
            lastTick = tick;
            const uint64_t untilNextMinuteMs = (kTicksPerMinute - local % kTicksPerMinute) / kTicksPerMs + 1;
            m_changed.wait_for(g, std::chrono::milliseconds(std::min(untilNextMinuteMs, kLongestWaitMs)),
                               [this] { return m_stop || m_woken; });
            m_woken = false;
        }
    }

    static void publish(uint64_t local, bool dayChanged) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDateTimeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (dayChanged) writeTimeValue(key, u"Date", local - local % kTicksPerDay);
        writeTimeValue(key, u"Time", local);
        RegCloseKey(key);
    }

    std::mutex m_lock;  // guards m_stop and m_woken
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_woken = false;
    const int m_listener;
    std::thread m_thread;  // last, so it starts once everything it reads is built
};

}  // namespace

bool isDateTimeStateKey(HKEY key, const std::vector<wstring>& subKeyParts) {
    static const wstring expected[] = {u"system", u"state", u"datetime"};
    if (key != HKEY_LOCAL_MACHINE || subKeyParts.size() != std::size(expected)) return false;
    for (size_t i = 0; i < subKeyParts.size(); ++i)
        if (lowerAscii(subKeyParts[i]) != expected[i]) return false;
    return true;
}

std::shared_ptr<void> leaseDateTimePublisher() {
    static std::mutex* lock = new std::mutex;  // outlives the static destructors of callers
    static std::weak_ptr<Publisher>* current = new std::weak_ptr<Publisher>;
    std::lock_guard<std::mutex> g(*lock);
    auto publisher = current->lock();
    if (!publisher) {
        publisher = std::make_shared<Publisher>();
        *current = publisher;
    }
    return publisher;
}

}  // namespace plat::reg
