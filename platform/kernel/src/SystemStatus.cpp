// Power, memory and storage status, and the power notifications the layer writes to callers' queues.
#include "plat/SystemStatus.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/MsgQueue.h"
#include "plat/Tick.h"

#include "PowerSupplyEvents.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {
namespace {

namespace fs = std::filesystem;

const char* const kSystemSupplyFolder = "/sys/class/power_supply";
// x86-64 and most 64-bit Linux targets give user space 47 bits of addresses.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

// ---- reading the power supplies ----

std::optional<std::string> readWord(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Accepts a value only if the whole word is a number: "12x" stops after 2 of 3 characters and
// gives nothing. Text that is no number, or one too large for the type, makes stoll throw and also
// gives nothing.
std::optional<int64_t> readNumber(const fs::path& file) {
    auto word = readWord(file);
    if (!word || word->empty()) return std::nullopt;
    try {
        size_t used = 0;
        int64_t value = std::stoll(*word, &used);
        if (used != word->size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stops one short of 0xFFFFFFFF, the value Windows uses for an unknown battery life, so a huge
// reading cannot pass for "unknown".
DWORD clampToDword(int64_t value) {
    return static_cast<DWORD>(std::clamp<int64_t>(value, 0, 0xFFFFFFFELL));
}

// The starting point for every reading: readPowerSupplies() overwrites what it finds out, and the
// rest stays marked unknown. A machine without any supplies reports exactly this.
SYSTEM_POWER_STATUS_EX2 acOnlineNoBattery() {
    SYSTEM_POWER_STATUS_EX2 s{};
    s.ACLineStatus = AC_LINE_ONLINE;
    s.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    s.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    s.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BackupBatteryFlag = BATTERY_FLAG_NO_BATTERY;
    s.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    s.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
    return s;
}

// Prefers the kernel's own percentage, then works it out from the energy or else the charge pair.
// With energy_now 30000000 and energy_full 40000000 the result is 75. A pair with a missing file
// or a full value of 0 is passed over.
std::optional<int> batteryPercent(const fs::path& battery) {
    if (auto capacity = readNumber(battery / "capacity")) return static_cast<int>(std::clamp<int64_t>(*capacity, 0, 100));
    for (const char* kind : {"energy", "charge"}) {
        auto now = readNumber(battery / (std::string(kind) + "_now"));
        auto full = readNumber(battery / (std::string(kind) + "_full"));
        if (now && full && *full > 0) return static_cast<int>(std::clamp<int64_t>(*now * 100 / *full, 0, 100));
    }
    return std::nullopt;
}

BYTE batteryChemistry(const std::optional<std::string>& technology) {
    static const std::map<std::string, BYTE> kinds = {
        {"Li-ion", BATTERY_CHEMISTRY_LION}, {"Li-poly", BATTERY_CHEMISTRY_LIPOLY},
        {"NiMH", BATTERY_CHEMISTRY_NIMH},   {"NiCd", BATTERY_CHEMISTRY_NICD},
    };
    // A missing file and an unlisted name both end as unknown.
    if (!technology) return BATTERY_CHEMISTRY_UNKNOWN;
    auto it = kinds.find(*technology);
    return it == kinds.end() ? BATTERY_CHEMISTRY_UNKNOWN : it->second;
}

// Fills in only what the battery's files tell; a value whose file is missing keeps what the caller
// put in the record.
void describeBattery(const fs::path& battery, SYSTEM_POWER_STATUS_EX2& s) {
    const auto status = readWord(battery / "status");
    const bool charging = status == "Charging";
    if (auto percent = batteryPercent(battery)) {
        s.BatteryLifePercent = static_cast<BYTE>(*percent);
        // Above 66 is high, 33 to 66 sets no level flag, 5 to 32 is low and below 5 critical.
        // Critical is tested before low because 4 is also below 33.
        s.BatteryFlag = *percent > 66 ? BATTERY_FLAG_HIGH
                        : *percent < 5 ? BATTERY_FLAG_CRITICAL
                        : *percent < 33 ? BATTERY_FLAG_LOW
                                        : 0;
        // Added to the level rather than replacing it, so 80 percent on the charger gives high and
        // charging together.
        if (charging) s.BatteryFlag |= BATTERY_FLAG_CHARGING;
    } else {
        s.BatteryFlag = BATTERY_FLAG_UNKNOWN;
    }
    // The time to empty means something only while the battery drains; in other states the life
    // time stays unknown.
    if (status == "Discharging") {
        if (auto seconds = readNumber(battery / "time_to_empty_now")) s.BatteryLifeTime = clampToDword(*seconds);
    }
    // The kernel gives microvolts and the record takes millivolts: 3850000 becomes 3850.
    if (auto microvolts = readNumber(battery / "voltage_now")) s.BatteryVoltage = clampToDword(*microvolts / 1000);
    if (auto microamps = readNumber(battery / "current_now")) {
        // Some drivers show discharge as a negative current; only the size is kept, so -512000
        // becomes 512.
        s.BatteryCurrent = clampToDword((*microamps < 0 ? -*microamps : *microamps) / 1000);
    }
    if (auto tenths = readNumber(battery / "temp")) s.BatteryTemperature = clampToDword(*tenths);
    s.BatteryChemistry = batteryChemistry(readWord(battery / "technology"));
}

// The fallback when no supply has a readable "online" file: a draining battery means no outside
// power, and a charging, full or idle one means there is some.
BYTE acLineFromBatteryStatus(const fs::path& battery) {
    const auto status = readWord(battery / "status");
    if (status == "Discharging") return AC_LINE_OFFLINE;
    if (status == "Charging" || status == "Full" || status == "Not charging") return AC_LINE_ONLINE;
    return AC_LINE_UNKNOWN;
}

SYSTEM_POWER_STATUS_EX2 readPowerSupplies(const fs::path& folder) {
    std::vector<fs::path> supplies;
    std::error_code ec;
    // A missing or unreadable folder sets ec and leaves the list empty or short instead of
    // throwing.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        supplies.push_back(it->path());
    // Directory order is unspecified; sorting makes the battery chosen below the same one at every
    // look, BAT0 before BAT1.
    std::sort(supplies.begin(), supplies.end());

    bool anyLine = false;
    bool lineOnline = false;
    std::optional<fs::path> battery;
    for (const auto& supply : supplies) {
        // Batteries of mice and other peripherals say "Device".
        if (readWord(supply / "scope") == "Device") continue;
        const auto type = readWord(supply / "type");
        if (type == "Battery") {
            // Only a "present" file that says 0 rules a battery out. Without that file
            // readNumber() gives nothing, which is not equal to 0, and the battery counts.
            if (readNumber(supply / "present") == 0) continue;
            // The first battery in name order is the one described; further ones are ignored.
            if (!battery) battery = supply;
        } else if (auto online = readNumber(supply / "online")) {
            anyLine = true;
            // One live supply is enough, so a plugged USB charger counts even if the mains adapter
            // reads 0.
            lineOnline |= *online != 0;
        }
    }

    SYSTEM_POWER_STATUS_EX2 s = acOnlineNoBattery();
    if (battery) describeBattery(*battery, s);
    // A supply's own report outranks what the battery's status suggests.
    if (anyLine)
        s.ACLineStatus = lineOnline ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
    else if (battery)
        s.ACLineStatus = acLineFromBatteryStatus(*battery);
    return s;
}

// ---- notifications ----

class PowerRequest;

struct PowerState {
    // Guards every member. Taken before the kernel lock (queue writes), never while holding it.
    std::mutex lock;
    // When set, it stands in for the supply files, ahead of supplyFolder.
    std::optional<SYSTEM_POWER_STATUS_EX2> testStatus;
    fs::path supplyFolder;  // empty: the system's
    // The result of the latest look: both the cached answer for status calls and the baseline for
    // spotting changes. Empty until the first look.
    std::optional<SYSTEM_POWER_STATUS_EX2> lastSeen;
    uint64_t lastLookMs = 0;
    // Plain pointers that do not keep requests alive; stopRequest() removes each one before its
    // object is gone.
    std::vector<PowerRequest*> requests;
    // Started with the first request and moved out by stopRequest() with the last.
    std::jthread poller;
};

PowerState& powerState() {
    static auto* state = new PowerState;  // lives to the end: the poller may still run during exit
    return *state;
}

// One caller's subscription. It ends when its last handle closes or, failing that, in the
// destructor; m_active makes the second of the two do nothing.
class PowerRequest final : public KernelObject {
public:
    PowerRequest(HANDLE writeEnd, DWORD flags) : m_writeEnd(writeEnd), m_flags(flags) {}
    ~PowerRequest() override;
    void onHandleClosed(bool lastHandle) override;

    const HANDLE m_writeEnd;  // the layer's own write handle on the caller's queue
    const DWORD m_flags;
    bool m_active = true;  // under PowerState::lock
};

bool sameLine(const SYSTEM_POWER_STATUS_EX2& a, const SYSTEM_POWER_STATUS_EX2& b) {
    return a.ACLineStatus == b.ACLineStatus;
}

// Only what POWER_BROADCAST_POWER_INFO carries: voltage and temperature wander and are no news.
bool sameInfo(const SYSTEM_POWER_STATUS_EX2& a, const SYSTEM_POWER_STATUS_EX2& b) {
    return a.ACLineStatus == b.ACLineStatus && a.BatteryFlag == b.BatteryFlag &&
           a.BatteryLifePercent == b.BatteryLifePercent && a.BatteryLifeTime == b.BatteryLifeTime &&
           a.BatteryFullLifeTime == b.BatteryFullLifeTime && a.BackupBatteryFlag == b.BackupBatteryFlag &&
           a.BackupBatteryLifePercent == b.BackupBatteryLifePercent &&
           a.BackupBatteryLifeTime == b.BackupBatteryLifeTime &&
           a.BackupBatteryFullLifeTime == b.BackupBatteryFullLifeTime;
}

// The bytes of one message as the queue carries it: the three header fields, then Length bytes of data.
std::vector<BYTE> broadcast(DWORD message, const void* data, DWORD length) {
    const size_t header = offsetof(POWER_BROADCAST, SystemPowerState);
    // Sized by the data, not by sizeof(POWER_BROADCAST): a message without data is the bare
    // header.
    std::vector<BYTE> bytes(header + length);
    POWER_BROADCAST head{message, 0, length, {}};
    std::memcpy(bytes.data(), &head, header);
    if (length) std::memcpy(bytes.data() + header, data, length);
    return bytes;
}

// Each status field copied here is also compared in sameInfo(). A field added here alone could
// change without a notification being sent.
POWER_BROADCAST_POWER_INFO powerInfo(const SYSTEM_POWER_STATUS_EX2& s) {
    POWER_BROADCAST_POWER_INFO info{};
    info.dwNumLevels = 0;
    info.dwBatteryLifeTime = s.BatteryLifeTime;
    info.dwBatteryFullLifeTime = s.BatteryFullLifeTime;
    info.dwBackupBatteryLifeTime = s.BackupBatteryLifeTime;
    info.dwBackupBatteryFullLifeTime = s.BackupBatteryFullLifeTime;
    info.bACLineStatus = s.ACLineStatus;
    info.bBatteryFlag = s.BatteryFlag;
    info.bBatteryLifePercent = s.BatteryLifePercent;
    info.bBackupBatteryFlag = s.BackupBatteryFlag;
    info.bBackupBatteryLifePercent = s.BackupBatteryLifePercent;
    return info;
}

// Under PowerState::lock. A full or closed queue loses the notification, as the device's would.
void send(PowerState& state, DWORD kind, std::vector<BYTE>& bytes) {
    // Status calls reach this through lookLocked() on the caller's own thread, so a failed queue
    // write must not leave its error behind there.
    const DWORD savedError = GetLastError();
    for (PowerRequest* request : state.requests) {
        // The message numbers are single bits that double as the flags a caller asked for.
        if (request->m_flags & kind)
            WriteMsgQueue(request->m_writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), 0, 0);
    }
    SetLastError(savedError);
}

// Under PowerState::lock: looks at the source and notifies what changed since the last look.
void lookLocked(PowerState& state) {
    const SYSTEM_POWER_STATUS_EX2 now =
        state.testStatus ? *state.testStatus
                         : readPowerSupplies(state.supplyFolder.empty() ? fs::path(kSystemSupplyFolder)
                                                                        : state.supplyFolder);
    // Kept aside because lastSeen is overwritten next, whether or not anyone is listening.
    const std::optional<SYSTEM_POWER_STATUS_EX2> before = state.lastSeen;
    state.lastSeen = now;
    state.lastLookMs = tickCount64();
    // The very first look has nothing to compare with and only sets the baseline.
    if (!before || state.requests.empty()) return;
    if (!sameLine(*before, now)) {
        auto bytes = broadcast(PBT_POWERSTATUSCHANGE, nullptr, 0);
        send(state, PBT_POWERSTATUSCHANGE, bytes);
    }
    // The line status is part of this comparison too, so plugging in the charger sends both
    // messages to a request that asked for both.
    if (!sameInfo(*before, now)) {
        const POWER_BROADCAST_POWER_INFO info = powerInfo(now);
        auto bytes = broadcast(PBT_POWERINFOCHANGE, &info, sizeof(info));
        send(state, PBT_POWERINFOCHANGE, bytes);
    }
}

// Takes PowerState::lock itself, so it must not be called with that lock held.
bool watchesSystemSupplies() {
    PowerState& state = powerState();
    std::lock_guard<std::mutex> lock(state.lock);
    return !state.testStatus && state.supplyFolder.empty();
}

// Waits for the next look: a supply's uevent or the safety interval where the kernel tells of changes, else the
// poll interval (a test's folder of supplies has no events). False when the poller is to end.
bool waitForLook(PowerSupplyEvents& events, int stopFd) {
    for (;;) {
        // Asked anew each time round, since a test may switch the source while the poller runs.
        const bool heard = events.fd() >= 0 && watchesSystemSupplies();
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {events.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, heard ? 2 : 1, static_cast<int>(heard ? kPowerSafetyPollMs : kPowerPollMs));
        // Stopping comes first, even if a supply event arrived at the same moment.
        if (fds[0].revents) return false;
        // A timeout or an interrupting signal leads to a look, which does no harm when nothing
        // changed. Any other poll error ends the poller.
        if (ready <= 0) return ready == 0 || errno == EINTR;
        // When the events held no supply change, the loop waits again with a fresh timeout.
        if (events.takeSupplyChanges()) return true;
    }
}

// The poller thread's body: wait without the lock, then look under it. It waits before its first
// look, because RequestPowerNotifications() has seen to the baseline.
void pollPowerSupplies(std::stop_token stop) {
    PowerSupplyEvents events;
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) return;
    {
        // Wakes the poll() at once when a stop is requested, so joining the thread need not sit
        // out the interval. The inner block ends the callback's life before stopFd is closed, so
        // it cannot write to a closed descriptor.
        std::stop_callback onStop(stop, [stopFd] {
            const uint64_t one = 1;
            (void)!::write(stopFd, &one, sizeof one);
        });
        PowerState& state = powerState();
        while (!stop.stop_requested() && waitForLook(events, stopFd)) {
            std::lock_guard<std::mutex> lock(state.lock);
            lookLocked(state);
        }
    }
    ::close(stopFd);
}

// Ends one subscription and, with the last one, the poller. Must be called without
// PowerState::lock.
void stopRequest(PowerRequest& request) {
    PowerState& state = powerState();
    // The poller takes the same lock for each look, so joining it while holding the lock could
    // deadlock. Declared outside the block, it is destroyed after the unlock, and the jthread
    // destructor then requests the stop and joins.
    std::jthread finishedPoller;  // joined after the lock is released
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (!request.m_active) return;
        request.m_active = false;
        // Removed before the write handle is closed, so no send() can use a closed handle.
        std::erase(state.requests, &request);
        CloseMsgQueue(request.m_writeEnd);
        if (state.requests.empty()) finishedPoller = std::move(state.poller);
    }
}

void PowerRequest::onHandleClosed(bool lastHandle) {
    if (lastHandle) stopRequest(*this);
}

PowerRequest::~PowerRequest() { stopRequest(*this); }

std::atomic<uint64_t> g_idleTimerResets{0};

}  // namespace

// Looks at once, so a changed status has been sent to the requests by the time this returns. An
// empty status goes back to reading the supply files.
void setPowerStatusForTesting(const std::optional<SYSTEM_POWER_STATUS_EX2>& status) {
    PowerState& state = powerState();
    std::lock_guard<std::mutex> lock(state.lock);
    state.testStatus = status;
    lookLocked(state);
}

// Does not look by itself: the new folder counts from the next look on, which refreshPowerStatus()
// can force. An empty path means the system's folder.
void setPowerSupplyFolderForTesting(const std::filesystem::path& folder) {
    PowerState& state = powerState();
    std::lock_guard<std::mutex> lock(state.lock);
    state.supplyFolder = folder;
}

void refreshPowerStatus() {
    PowerState& state = powerState();
    std::lock_guard<std::mutex> lock(state.lock);
    lookLocked(state);
}

uint64_t systemIdleTimerResets() { return g_idleTimerResets.load(); }

}  // namespace plat

namespace {

SYSTEM_POWER_STATUS_EX2 currentPowerStatus(bool update) {
    plat::PowerState& state = plat::powerState();
    std::lock_guard<std::mutex> lock(state.lock);
    // Answers from the last look while it is younger than the poll interval, unless the caller
    // wants an update. A look made here also notifies the requests, just like one by the poller.
    if (update || !state.lastSeen || plat::tickCount64() - state.lastLookMs >= plat::kPowerPollMs)
        plat::lookLocked(state);
    // Never empty at this point: without an earlier look the condition above forces one. The copy
    // is made under the lock.
    return *state.lastSeen;
}

}  // namespace

BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX pSystemPowerStatusEx, BOOL fUpdate) {
    if (!pSystemPowerStatusEx) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The short record is the head of the long one.
    static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryFullLifeTime) ==
                  offsetof(SYSTEM_POWER_STATUS_EX, BackupBatteryFullLifeTime));
    const SYSTEM_POWER_STATUS_EX2 status = currentPowerStatus(fUpdate != FALSE);
    std::memcpy(pSystemPowerStatusEx, &status, sizeof(SYSTEM_POWER_STATUS_EX));
    return TRUE;
}

// A shorter buffer gets the leading dwLen bytes and a longer one is left untouched past the
// record; the return value says how many bytes were written.
DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 pSystemPowerStatusEx2, DWORD dwLen, BOOL fUpdate) {
    if (!pSystemPowerStatusEx2 || dwLen == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const SYSTEM_POWER_STATUS_EX2 status = currentPowerStatus(fUpdate != FALSE);
    const DWORD copied = std::min<DWORD>(dwLen, sizeof(status));
    std::memcpy(pSystemPowerStatusEx2, &status, copied);
    return copied;
}

// Opens the layer's own write end, so the subscription has a handle apart from the one the caller
// passed in.
HANDLE RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
    if (Flags == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    MSGQUEUEOPTIONS writing{sizeof(MSGQUEUEOPTIONS), 0, 0, 0, FALSE};
    HANDLE writeEnd = OpenMsgQueue(nullptr, hMsgQ, &writing);
    if (!writeEnd) return nullptr;
    auto request = std::make_shared<plat::PowerRequest>(writeEnd, Flags);

    plat::PowerState& state = plat::powerState();
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (!state.lastSeen) plat::lookLocked(state);  // the baseline that later changes are measured against
        // The local shared_ptr keeps the object alive until the handle takes over.
        state.requests.push_back(request.get());
        // One thread serves all requests. It is joinable from its start until stopRequest() moves
        // it out, so a later request starts a new one. The jthread hands the function its stop
        // token.
        if (!state.poller.joinable()) state.poller = std::jthread(plat::pollPowerSupplies);
    }
    HANDLE handle = plat::insertHandle(std::move(request));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL StopPowerNotifications(HANDLE h) {
    // Checks the kind first, so that a handle to something else is not closed by mistake. Closing
    // the last handle then leads through onHandleClosed() to stopRequest().
    if (!plat::lookupHandleAs<plat::PowerRequest>(h)) return FALSE;
    return CloseHandle(h);
}

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
    if (!lpBuffer) return;
    std::map<std::string, uint64_t> meminfo;  // kB
    {
        std::ifstream in("/proc/meminfo");
        std::string key;
        uint64_t value = 0;
        std::string unit;
        while (in >> key >> value) {
            // Some lines, such as "HugePages_Total: 0", have no unit. Reading one regardless would
            // swallow the next line's key and break the pairing from there on.
            if (in.peek() != '\n') in >> unit;
            if (!key.empty() && key.back() == ':') key.pop_back();
            meminfo[key] = value;
        }
    }
    // Turns the kB entries into bytes, with 0 for a key the kernel does not list.
    auto kb = [&](const char* key) { return meminfo.count(key) ? meminfo[key] * 1024 : 0; };

    const uint64_t totalPhys = kb("MemTotal");
    const uint64_t availPhys =
        meminfo.count("MemAvailable") ? kb("MemAvailable") : kb("MemFree") + kb("Buffers") + kb("Cached");

    uint64_t totalVirtual = plat::kUserAddressSpace;
    rlimit limit{};
    // An address space limit set for the process lowers the total; without one the full user range
    // stands.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        totalVirtual = std::min<uint64_t>(totalVirtual, limit.rlim_cur);
    uint64_t usedVirtual = 0;
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            // The 7 skips "VmSize:"; strtoull then passes over the blanks and stops before the
            // "kB".
            if (line.rfind("VmSize:", 0) == 0) usedVirtual = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
        }
    }

    lpBuffer->dwLength = sizeof(MEMORYSTATUS);
    // The used share in percent: 8000 in total with 2000 available gives 75. Capping the available
    // part keeps the unsigned subtraction from wrapping, and a total of 0 gives 0 instead of a
    // division by zero.
    lpBuffer->dwMemoryLoad =
        totalPhys ? static_cast<DWORD>((totalPhys - std::min(availPhys, totalPhys)) * 100 / totalPhys) : 0;
    lpBuffer->dwTotalPhys = totalPhys;
    lpBuffer->dwAvailPhys = std::min(availPhys, totalPhys);
    // Physical memory and swap together, for the total here and for the available amount below.
    lpBuffer->dwTotalPageFile = totalPhys + kb("SwapTotal");
    lpBuffer->dwAvailPageFile = lpBuffer->dwAvailPhys + kb("SwapFree");
    lpBuffer->dwTotalVirtual = totalVirtual;
    // Capped for the same reason: usage above the total gives 0, not a huge number.
    lpBuffer->dwAvailVirtual = totalVirtual - std::min(usedVirtual, totalVirtual);
}

BOOL GetStoreInformation(LPSTORE_INFORMATION lpsi) {
    if (!lpsi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statvfs fs {};
    if (::statvfs(plat::deviceRoot().c_str(), &fs) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Block counts are in units of f_frsize. Widening before the multiplication keeps large
    // volumes from overflowing where the fields are 32 bits wide.
    lpsi->dwStoreSize = static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize;
    // f_bavail leaves out the blocks reserved for root, so this is what an ordinary process can
    // really fill.
    lpsi->dwFreeSize = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    return TRUE;
}

// Only counts the call; systemIdleTimerResets() reads the count, and being atomic it needs no
// lock.
void SystemIdleTimerReset() { plat::g_idleTimerResets.fetch_add(1); }
