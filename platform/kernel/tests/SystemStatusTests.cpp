// Power status and notifications, memory status, store information.
#include "plat/SystemStatus.h"
#include "PowerSupplyEvents.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/MsgQueue.h"
#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <vector>

#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound for waits that should finish almost at once. It is reached when a wakeup never
// comes, so a lost notification fails the test instead of blocking the run.
constexpr auto kHangLimit = 30s;

// Builds a fixed status in which the percentage and the flag derived from it are the parts that
// vary. Two calls with the same percentage give equal records, which the "nothing changed" case
// relies on.
SYSTEM_POWER_STATUS_EX2 onBattery(BYTE percent) {
    SYSTEM_POWER_STATUS_EX2 s{};
    s.ACLineStatus = AC_LINE_OFFLINE;
    // The split is at 66: 67 gives HIGH, 66 gives LOW. This is simpler than what the layer derives
    // from real supplies, where 50 percent is expected to give no flag at all.
    s.BatteryFlag = percent > 66 ? BATTERY_FLAG_HIGH : BATTERY_FLAG_LOW;
    s.BatteryLifePercent = percent;
    s.BatteryLifeTime = 3600;
    s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BackupBatteryFlag = BATTERY_FLAG_NO_BATTERY;
    s.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    s.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BatteryVoltage = 4100;
    s.BatteryChemistry = BATTERY_CHEMISTRY_LION;
    return s;
}

// Differs from onBattery(percent) in just the AC line and the charging bit, so going from one to
// the other at the same percentage is a pure plug or unplug.
SYSTEM_POWER_STATUS_EX2 charging(BYTE percent) {
    SYSTEM_POWER_STATUS_EX2 s = onBattery(percent);
    s.ACLineStatus = AC_LINE_ONLINE;
    s.BatteryFlag |= BATTERY_FLAG_CHARGING;
    return s;
}

// One message taken off the queue. The info part stays zero unless the message was a
// PBT_POWERINFOCHANGE with a payload of the full size.
struct Notification {
    DWORD message;
    DWORD length;
    POWER_BROADCAST_POWER_INFO info{};
};

// Reads every waiting message the way the power watcher does: 536-byte buffer, no waiting.
std::vector<Notification> drain(HANDLE queue) {
    std::vector<Notification> out;
    alignas(POWER_BROADCAST) BYTE buffer[536];
    DWORD read = 0;
    DWORD flags = 0;
    // With a timeout of 0 the read fails as soon as the queue is empty, and that ends the loop.
    // Messages posted later are not waited for.
    while (ReadMsgQueue(queue, buffer, sizeof(buffer), &read, 0, &flags)) {
        POWER_BROADCAST head;
        // Copies just the fixed header, because the payload that starts at SystemPowerState varies
        // in length and may be absent.
        std::memcpy(&head, buffer, offsetof(POWER_BROADCAST, SystemPowerState));
        Notification n{head.Message, head.Length};
        // The bytes read must be exactly header plus announced payload, so a status change with
        // Length 0 is as long as the header alone.
        EXPECT_EQ(read, offsetof(POWER_BROADCAST, SystemPowerState) + head.Length);
        if (head.Message == PBT_POWERINFOCHANGE && head.Length == sizeof(POWER_BROADCAST_POWER_INFO))
            std::memcpy(&n.info, buffer + offsetof(POWER_BROADCAST, SystemPowerState), sizeof(n.info));
        out.push_back(n);
    }
    return out;
}

// The power watcher's queue: unnamed, 4 messages of 536 bytes, read access.
HANDLE powerQueue() {
    MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 4, 536, TRUE};
    // With no name, each call makes a separate queue, so messages cannot leak between tests. The
    // caller closes the handle with CloseMsgQueue.
    return CreateMsgQueue(nullptr, &options);
}

// The status and the supply folder set through the testing hooks outlive a single test, so the
// fixture puts both back after each one. Tests that use those hooks belong in this fixture.
class PowerStatus : public ::testing::Test {
protected:
    void TearDown() override {
        plat::setPowerSupplyFolderForTesting({});
        plat::setPowerStatusForTesting(charging(100));
    }
};

// Each row moves the status from before to after with one request open, then compares the kinds of
// message received, including their order and number.
TEST_F(PowerStatus, NotificationsFollowTheRequestedKindsAndTheChange) {
    struct Case {
        const char* what;
        DWORD flags;
        SYSTEM_POWER_STATUS_EX2 before;
        SYSTEM_POWER_STATUS_EX2 after;
        std::vector<DWORD> expected;
    };
    // Equals onBattery(50) except for temperature and voltage. Its row expects no message, since
    // these readings drift constantly and must not wake listeners.
    SYSTEM_POWER_STATUS_EX2 warmer = onBattery(50);
    warmer.BatteryTemperature = 350;
    warmer.BatteryVoltage = 3900;
    // A change of the AC line yields both kinds, status first. Going from 50 to 49 percent leaves
    // the line alone, so it yields an info message and nothing for a listener that asked for
    // status changes.
    const Case cases[] = {
        {"unplugged, all kinds", 15, charging(80), onBattery(79), {PBT_POWERSTATUSCHANGE, PBT_POWERINFOCHANGE}},
        {"unplugged, info only", PBT_POWERINFOCHANGE, charging(80), onBattery(80), {PBT_POWERINFOCHANGE}},
        {"unplugged, status only", PBT_POWERSTATUSCHANGE, charging(80), onBattery(80), {PBT_POWERSTATUSCHANGE}},
        {"drained a little", POWER_NOTIFY_ALL, onBattery(50), onBattery(49), {PBT_POWERINFOCHANGE}},
        {"drained, status only", PBT_POWERSTATUSCHANGE, onBattery(50), onBattery(49), {}},
        {"voltage and temperature only", 15, onBattery(50), warmer, {}},
        {"nothing changed", 15, onBattery(50), onBattery(50), {}},
    };
    for (const auto& c : cases) {
        // Set before the queue and the request exist, so the step to the starting status cannot
        // show up among the messages counted below.
        plat::setPowerStatusForTesting(c.before);
        HANDLE queue = powerQueue();
        HANDLE request = RequestPowerNotifications(queue, c.flags);
        ASSERT_NE(request, nullptr) << c.what;
        // The messages must be on the queue when this call returns, because drain does not wait
        // for them.
        plat::setPowerStatusForTesting(c.after);

        auto got = drain(queue);
        std::vector<DWORD> kinds;
        for (const auto& n : got) kinds.push_back(n.message);
        EXPECT_EQ(kinds, c.expected) << c.what;
        for (const auto& n : got) {
            // A status change carries no payload, so there is nothing further to compare. An info
            // message must describe the status after the change, not the one before.
            if (n.message != PBT_POWERINFOCHANGE) {
                EXPECT_EQ(n.length, 0u) << c.what;
                continue;
            }
            ASSERT_EQ(n.length, sizeof(POWER_BROADCAST_POWER_INFO)) << c.what;
            EXPECT_EQ(n.info.bACLineStatus, c.after.ACLineStatus) << c.what;
            EXPECT_EQ(n.info.bBatteryFlag, c.after.BatteryFlag) << c.what;
            EXPECT_EQ(n.info.bBatteryLifePercent, c.after.BatteryLifePercent) << c.what;
            EXPECT_EQ(n.info.dwBatteryLifeTime, c.after.BatteryLifeTime) << c.what;
            EXPECT_EQ(n.info.bBackupBatteryFlag, c.after.BackupBatteryFlag) << c.what;
        }
        // The request is ended before the queue it writes to is closed.
        EXPECT_TRUE(StopPowerNotifications(request));
        CloseMsgQueue(queue);
    }
}

TEST_F(PowerStatus, WatcherWaitingOnItsQueueWakesOnAChange) {
    plat::setPowerStatusForTesting(charging(90));
    // Manual reset and initially unset: once set, it stays set, so the watcher sees it even if it
    // is busy draining at that moment.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE queue = powerQueue();
    HANDLE request = RequestPowerNotifications(queue, 15);
    ASSERT_NE(request, nullptr);

    // The power watcher's loop: wait for the stop event or the queue, drain the queue, read the cached status.
    std::promise<void> waiting;
    // Carries the percentage read after the first wakeup back to the test thread.
    std::promise<BYTE> firstSeen;
    // std::launch::async forces a separate thread; a deferred task would not run until asked for
    // its result. The lambda uses the test's locals by reference, so it has to finish before they
    // go away.
    auto watcher = std::async(std::launch::async, [&] {
        const HANDLE handles[] = {stop, queue};
        bool first = true;
        // Signalled just before the wait, not during it. The change may therefore arrive slightly
        // early, and the watcher must still wake, since the message stays on the queue.
        waiting.set_value();
        // The queue is at index 1, so WAIT_OBJECT_0 + 1 means a message has arrived. Any other
        // result, such as the stop event at index 0, ends the loop.
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            // The queue must be emptied before the next wait; a message left behind would make
            // that wait return again immediately.
            drain(queue);
            SYSTEM_POWER_STATUS_EX2 seen{};
            GetSystemPowerStatusEx2(&seen, sizeof(seen), FALSE);
            // A promise accepts one value and throws on a second, so later wakeups must skip this.
            if (first) firstSeen.set_value(seen.BatteryLifePercent);
            first = false;
        }
    });
    waiting.get_future().wait();
    plat::setPowerStatusForTesting(onBattery(42));
    auto seen = firstSeen.get_future();
    ASSERT_EQ(seen.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(seen.get(), 42);
    SetEvent(stop);
    // The thread must have left its loop before the handles it waits on are closed below.
    ASSERT_EQ(watcher.wait_for(kHangLimit), std::future_status::ready);

    StopPowerNotifications(request);
    CloseMsgQueue(queue);
    CloseHandle(stop);
}

// Ends a request in two ways, by StopPowerNotifications and by CloseHandle, and expects the same
// outcome from both.
TEST_F(PowerStatus, StoppedRequestLeavesTheQueueAndSendsNothingMore) {
    plat::setPowerStatusForTesting(charging(90));
    HANDLE queue = powerQueue();
    MSGQUEUEINFO info{};
    info.dwSize = sizeof(info);

    struct Case {
        const char* how;
        std::function<BOOL(HANDLE)> stop;
    };
    const Case cases[] = {{"StopPowerNotifications", StopPowerNotifications}, {"CloseHandle", CloseHandle}};
    for (const auto& c : cases) {
        HANDLE request = RequestPowerNotifications(queue, 15);
        ASSERT_TRUE(GetMsgQueueInfo(queue, &info));
        // An open request counts as a writer on the queue. The handle from powerQueue has read
        // access and is not counted, so the number goes from 1 to 0 when the request ends.
        EXPECT_EQ(info.wNumWriters, 1) << c.how;
        EXPECT_TRUE(c.stop(request)) << c.how;
        ASSERT_TRUE(GetMsgQueueInfo(queue, &info));
        EXPECT_EQ(info.wNumWriters, 0) << c.how;

        // Going from charging at 90 to battery at 10 would produce messages if the request were
        // still active, so an empty queue shows that it is gone.
        plat::setPowerStatusForTesting(onBattery(10));
        EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_TIMEOUT) << c.how;
        // Restores the starting status for the next round. Without this, the second onBattery(10)
        // would be no change and the empty queue would prove nothing.
        plat::setPowerStatusForTesting(charging(90));
    }
    // Cleared first, so that the code checked below must come from this call. The queue is a valid
    // handle of the wrong kind, and that is reported as an invalid handle.
    SetLastError(0);
    EXPECT_FALSE(StopPowerNotifications(queue));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseMsgQueue(queue);
}

TEST_F(PowerStatus, RequestNeedsAQueueAndSomeKinds) {
    HANDLE queue = powerQueue();
    SetLastError(0);
    EXPECT_EQ(RequestPowerNotifications(queue, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // A handle value that was not obtained from any call. Asking for no kinds is a parameter
    // error, while a bad queue is a handle error.
    EXPECT_EQ(RequestPowerNotifications(reinterpret_cast<HANDLE>(0x7ff0), 15), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseMsgQueue(queue);
}

TEST_F(PowerStatus, StatusRecordsCarryTheReportedValues) {
    plat::setPowerStatusForTesting(onBattery(37));

    SYSTEM_POWER_STATUS_EX2 full{};
    // Pins the record layout, because callers pass its size and the call returns the number of
    // bytes written.
    EXPECT_EQ(sizeof(full), 56u);
    EXPECT_EQ(GetSystemPowerStatusEx2(&full, sizeof(full), FALSE), sizeof(full));
    EXPECT_EQ(full.ACLineStatus, AC_LINE_OFFLINE);
    EXPECT_EQ(full.BatteryLifePercent, 37);
    EXPECT_EQ(full.BatteryVoltage, 4100u);
    EXPECT_EQ(full.BatteryChemistry, BATTERY_CHEMISTRY_LION);

    SYSTEM_POWER_STATUS_EX2 head{};
    // Filled with a pattern, so that bytes the call leaves alone can be told from bytes it set to
    // zero.
    std::memset(&head, 0xEE, sizeof(head));
    // Eight bytes cover the fields up to and including BatteryLifeTime; BatteryFullLifeTime comes
    // right after and must keep the pattern. Asking for a fresh look with TRUE still yields the
    // status set by the test.
    EXPECT_EQ(GetSystemPowerStatusEx2(&head, 8, TRUE), 8u);
    EXPECT_EQ(head.BatteryLifePercent, 37);
    EXPECT_EQ(head.BatteryFullLifeTime, 0xEEEEEEEEu);  // beyond the given length nothing is written

    SYSTEM_POWER_STATUS_EX shortRecord{};
    EXPECT_TRUE(GetSystemPowerStatusEx(&shortRecord, TRUE));
    EXPECT_EQ(shortRecord.BatteryLifePercent, 37);
    EXPECT_EQ(shortRecord.BatteryLifeTime, 3600u);
    EXPECT_EQ(shortRecord.BackupBatteryFlag, BATTERY_FLAG_NO_BATTERY);

    // Zero bytes written signals failure, with the reason in the last error.
    EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, 56, FALSE), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A power supply folder laid out as the kernel does: one folder per supply, one value per file.
class SupplyFolder {
public:
    SupplyFolder() : m_folder(m_root.device() / "power_supply") { fs::create_directories(m_folder); }
    // Creates the supply's folder on first use. Setting the same file again replaces its value,
    // which is how a test simulates a change.
    void set(const std::string& supply, const std::string& file, const std::string& value) {
        fs::create_directories(m_folder / supply);
        // The temporary stream is closed at the end of the statement, so the value is in the file
        // before the next step runs.
        std::ofstream(m_folder / supply / file) << value << "\n";
    }
    const fs::path& folder() const { return m_folder; }

private:
    // Must stay declared before m_folder: members are initialized in declaration order, and
    // m_folder is built from this one's path.
    testsupport::TempDeviceRoot m_root;
    fs::path m_folder;
};

TEST_F(PowerStatus, PowerSuppliesAreReadAsTheDeviceWouldReportThem) {
    using Files = std::map<std::string, std::map<std::string, std::string>>;
    struct Case {
        const char* what;
        Files files;
        BYTE line;
        BYTE flag;
        BYTE percent;
        DWORD lifeTime;
    };
    // Charge of 80 counts as high, 20 as low and 3 as critical, while 50 sets no flag. Where
    // capacity is missing, energy gives it: 25000 of 50000 is 50 percent. Without a mains entry,
    // the battery's status decides the line: Discharging means offline, Full online, and Unknown
    // leaves it unknown.
    const Case cases[] = {
        {"desktop without supplies", {}, AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY, 255, BATTERY_LIFE_UNKNOWN},
        {"plugged in and charging",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "80"}}}},
         AC_LINE_ONLINE, BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING, 80, BATTERY_LIFE_UNKNOWN},
        {"on battery with an estimate",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0",
           {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}, {"time_to_empty_now", "5400"}}}},
         AC_LINE_OFFLINE, BATTERY_FLAG_LOW, 20, 5400},
        {"no mains entry, line taken from the battery",
         {{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "3"}}}},
         AC_LINE_OFFLINE, BATTERY_FLAG_CRITICAL, 3, BATTERY_LIFE_UNKNOWN},
        {"charge from energy counters",
         {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"energy_now", "25000"}, {"energy_full", "50000"}}}},
         AC_LINE_ONLINE, 0, 50, BATTERY_LIFE_UNKNOWN},
        {"mouse battery is not the system's",
         {{"USB", {{"type", "USB"}, {"online", "1"}}},
          {"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}}}},
         AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY, 255, BATTERY_LIFE_UNKNOWN},
        {"empty battery bay",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}},
         AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY, 255, BATTERY_LIFE_UNKNOWN},
        {"unreadable charge",
         {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}, {"capacity", "lots"}}}},
         AC_LINE_UNKNOWN, BATTERY_FLAG_UNKNOWN, 255, BATTERY_LIFE_UNKNOWN},
    };
    // Lifts the fixed status, so that the calls below read the supply folder.
    plat::setPowerStatusForTesting(std::nullopt);
    for (const auto& c : cases) {
        // A new folder for each row, so supplies of an earlier row cannot affect this one.
        SupplyFolder supplies;
        for (const auto& [supply, values] : c.files)
            for (const auto& [file, value] : values) supplies.set(supply, file, value);
        plat::setPowerSupplyFolderForTesting(supplies.folder());

        SYSTEM_POWER_STATUS_EX2 s{};
        // TRUE asks for a fresh look; a cached answer could still describe the previous row.
        ASSERT_EQ(GetSystemPowerStatusEx2(&s, sizeof(s), TRUE), sizeof(s)) << c.what;
        EXPECT_EQ(s.ACLineStatus, c.line) << c.what;
        EXPECT_EQ(s.BatteryFlag, c.flag) << c.what;
        EXPECT_EQ(s.BatteryLifePercent, c.percent) << c.what;
        EXPECT_EQ(s.BatteryLifeTime, c.lifeTime) << c.what;
    }
}

TEST_F(PowerStatus, PollerNotifiesChangesOfThePowerSuppliesByItself) {
    SupplyFolder supplies;
    supplies.set("AC", "type", "Mains");
    supplies.set("AC", "online", "1");
    supplies.set("BAT0", "type", "Battery");
    supplies.set("BAT0", "status", "Charging");
    supplies.set("BAT0", "capacity", "70");
    plat::setPowerStatusForTesting(std::nullopt);
    plat::setPowerSupplyFolderForTesting(supplies.folder());
    // Takes the charging state at 70 percent as the baseline that the later change is measured
    // against.
    plat::refreshPowerStatus();

    // Changed while nobody looks, so the layer's first look after the request sees all of it at once.
    supplies.set("AC", "online", "0");
    supplies.set("BAT0", "status", "Discharging");
    supplies.set("BAT0", "capacity", "69");
    HANDLE queue = powerQueue();
    // Limited to info messages, because unplugging would also send a status change and spoil the
    // count of one below.
    HANDLE request = RequestPowerNotifications(queue, PBT_POWERINFOCHANGE);

    // Nobody calls in: the layer's own look at the supplies must find the change.
    ASSERT_EQ(WaitForSingleObject(queue, std::chrono::milliseconds(kHangLimit).count()), WAIT_OBJECT_0);
    auto got = drain(queue);
    // Three files changed, but they form one step from the baseline and so give one message.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.bACLineStatus, AC_LINE_OFFLINE);
    EXPECT_EQ(got[0].info.bBatteryLifePercent, 69);
    StopPowerNotifications(request);
    CloseMsgQueue(queue);
}

// The kernel's uevents as the layer reads them: only one about a power supply makes the layer look.
TEST(PowerSupplyEvents, OnlyAnEventOfThePowerSupplySubsystemCounts) {
    using namespace std::string_literals;
    // The message holds NUL-separated lines, so it is kept as a std::string with its own length.
    struct Case {
        const char* what;
        std::string message;
        bool supply;
    };
    // The s suffix is essential: without it the text would be cut at the first embedded NUL. A row
    // counts as a supply event when one whole line equals SUBSYSTEM=power_supply; a longer value,
    // or the same words inside a DEVPATH line, does not match.
    const Case cases[] = {
        {"a battery's change",
         "change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=change\0"
         "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
         "POWER_SUPPLY_NAME=BAT0\0SEQNUM=4242\0"s,
         true},
        {"mains unplugged, its last line unterminated",
         "change@/devices/ACPI0003:00/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply"s, true},
        {"a USB device", "add@/devices/pci0000:00/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0"s, false},
        {"a subsystem named alike", "add@/x\0ACTION=add\0SUBSYSTEM=power_supply_extra\0"s, false},
        {"the words inside another line", "add@/x\0DEVPATH=/SUBSYSTEM=power_supply\0SUBSYSTEM=block\0"s, false},
        {"nothing", ""s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::isPowerSupplyEvent(c.message.data(), c.message.size()), c.supply) << c.what;
}

TEST(MemoryStatus, PhysicalFiguresAgreeWithTheKernel) {
    MEMORYSTATUS m{};
    GlobalMemoryStatus(&m);
    EXPECT_EQ(m.dwLength, sizeof(MEMORYSTATUS));
    // Widened to 64 bits before the multiplication, so the byte count does not depend on the width
    // of long.
    const uint64_t pages = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES));
    const uint64_t pageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(m.dwTotalPhys, pages * pageSize);
    ASSERT_GT(m.dwAvailPhys, 0u);
    EXPECT_LE(m.dwAvailPhys, m.dwTotalPhys);
    // The load is a whole percentage, rounded down: with 8000 total and 3000 available, 500000 /
    // 8000 gives 62.
    EXPECT_EQ(m.dwMemoryLoad, (m.dwTotalPhys - m.dwAvailPhys) * 100 / m.dwTotalPhys);
    EXPECT_GE(m.dwTotalPageFile, m.dwTotalPhys);
}

TEST(MemoryStatus, VirtualFiguresFollowThisProcessesMappings) {
    // 256 MiB, large enough to stand out from other mappings the process may make in the meantime.
    constexpr size_t kMapped = 256u << 20;
    MEMORYSTATUS before{};
    GlobalMemoryStatus(&before);
    // The pages are never touched, so the mapping takes up address space without needing physical
    // memory for its contents.
    void* block = ::mmap(nullptr, kMapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    MEMORYSTATUS during{};
    GlobalMemoryStatus(&during);
    ::munmap(block, kMapped);
    MEMORYSTATUS after{};
    GlobalMemoryStatus(&after);

    EXPECT_EQ(during.dwTotalVirtual, before.dwTotalVirtual);
    EXPECT_LT(during.dwAvailVirtual, before.dwAvailVirtual);
    // Allows 16 MiB for unrelated mappings that come or go between the calls, so the drop must be
    // at least 240 MiB. The same margin applies to the rise after unmapping.
    EXPECT_GE(before.dwAvailVirtual - during.dwAvailVirtual, kMapped - (16u << 20));
    EXPECT_GE(after.dwAvailVirtual - during.dwAvailVirtual, kMapped - (16u << 20));
}

TEST(StoreInformation, DescribesTheFileSystemOfTheDeviceRoot) {
    // Created before the query, because the figures are expected to describe the file system this
    // root is on.
    testsupport::TempDeviceRoot root;
    STORE_INFORMATION si{};
    ASSERT_TRUE(GetStoreInformation(&si));
    // The struct keyword is required, since the function of the same name hides the type. The
    // variable also hides the fs namespace alias for the rest of this test.
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(root.device().c_str(), &fs), 0);
    // f_blocks is counted in units of f_frsize, not f_bsize. The cast makes the product 64 bits
    // wide.
    EXPECT_EQ(si.dwStoreSize, static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize);
    // Free space is checked only against bounds, as other processes may write to the file system
    // between the two calls.
    EXPECT_GT(si.dwFreeSize, 0u);
    EXPECT_LE(si.dwFreeSize, si.dwStoreSize);

    SetLastError(0);
    EXPECT_FALSE(GetStoreInformation(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
