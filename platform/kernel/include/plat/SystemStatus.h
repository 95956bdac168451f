// Power, memory and storage status of the machine, and power notifications sent to a caller's message queue.
//
// Power status comes from /sys/class/power_supply: mains online or not, and the first system battery's charge.
// A machine without any power supply entry reports "AC online, no battery". While anyone has asked for power
// notifications the layer looks at the power supplies when the kernel announces a change of one (and at least every
// plat::kPowerSafetyPollMs), or every plat::kPowerPollMs where the kernel's announcements cannot be heard, and
// writes POWER_BROADCAST messages for what changed: PBT_POWERSTATUSCHANGE when the AC line changes, PBT_POWERINFOCHANGE (with a
// POWER_BROADCAST_POWER_INFO) when the AC line or the battery changes. Linux gives no hook for the device's
// power-state transitions, so PBT_TRANSITION and PBT_RESUME are never sent.
#pragma once

#include "plat/Types.h"

#include <filesystem>
#include <optional>

// MEMORYSTATUS sizes are 64-bit here, so no value is clipped at 4 GiB.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percentage of physical memory in use
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;  // physical memory plus swap
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;  // this process's address space
    SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);

#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_BACKUP_POWER 0x02
#define AC_LINE_UNKNOWN 0xFF

#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF

#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu

#define BATTERY_CHEMISTRY_ALKALINE 0x01
#define BATTERY_CHEMISTRY_NICD 0x02
#define BATTERY_CHEMISTRY_NIMH 0x03
#define BATTERY_CHEMISTRY_LION 0x04
#define BATTERY_CHEMISTRY_LIPOLY 0x05
#define BATTERY_CHEMISTRY_ZINCAIR 0x06
#define BATTERY_CHEMISTRY_UNKNOWN 0xFF

struct SYSTEM_POWER_STATUS_EX {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE Reserved1;
    DWORD BatteryLifeTime;  // seconds
    DWORD BatteryFullLifeTime;
    BYTE Reserved2;
    BYTE BackupBatteryFlag;
    BYTE BackupBatteryLifePercent;
    BYTE Reserved3;
    DWORD BackupBatteryLifeTime;
    DWORD BackupBatteryFullLifeTime;
};
typedef SYSTEM_POWER_STATUS_EX* PSYSTEM_POWER_STATUS_EX;

struct SYSTEM_POWER_STATUS_EX2 {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE Reserved1;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
    BYTE Reserved2;
    BYTE BackupBatteryFlag;
    BYTE BackupBatteryLifePercent;
    BYTE Reserved3;
    DWORD BackupBatteryLifeTime;
    DWORD BackupBatteryFullLifeTime;
    DWORD BatteryVoltage;  // mV
    DWORD BatteryCurrent;  // mA
    DWORD BatteryAverageCurrent;
    DWORD BatteryAverageInterval;
    DWORD BatterymAHourConsumed;
    DWORD BatteryTemperature;  // 0.1 degree Celsius
    DWORD BackupBatteryVoltage;
    BYTE BatteryChemistry;
};
typedef SYSTEM_POWER_STATUS_EX2* PSYSTEM_POWER_STATUS_EX2;

// fUpdate asks for fresh values; otherwise values at most plat::kPowerPollMs old are returned.
BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX pSystemPowerStatusEx, BOOL fUpdate);
// Copies min(dwLen, sizeof) bytes and returns that count; 0 on failure.
DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 pSystemPowerStatusEx2, DWORD dwLen, BOOL fUpdate);

#define PBT_TRANSITION 0x00000001
#define PBT_RESUME 0x00000002
#define PBT_POWERSTATUSCHANGE 0x00000004
#define PBT_POWERINFOCHANGE 0x00000008
#define POWER_NOTIFY_ALL 0xFFFFFFFFu

// One notification as read from the queue: Length bytes of data follow the three header fields.
struct POWER_BROADCAST {
    DWORD Message;  // PBT_*
    DWORD Flags;
    DWORD Length;
    WCHAR SystemPowerState[1];
};
typedef POWER_BROADCAST* PPOWER_BROADCAST;

// The data of a PBT_POWERINFOCHANGE message.
struct POWER_BROADCAST_POWER_INFO {
    DWORD dwNumLevels;
    DWORD dwBatteryLifeTime;
    DWORD dwBatteryFullLifeTime;
    DWORD dwBackupBatteryLifeTime;
    DWORD dwBackupBatteryFullLifeTime;
    BYTE bACLineStatus;
    BYTE bBatteryFlag;
    BYTE bBatteryLifePercent;
    BYTE bBackupBatteryFlag;
    BYTE bBackupBatteryLifePercent;
};
typedef POWER_BROADCAST_POWER_INFO* PPOWER_BROADCAST_POWER_INFO;

// Starts writing the notifications named by Flags (PBT_*) to the queue behind hMsgQ (any handle on it).
// Returns the request's handle, for StopPowerNotifications or CloseHandle; null on failure.
HANDLE RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags);
BOOL StopPowerNotifications(HANDLE h);

// Sizes are 64-bit here, so no value is clipped at 4 GiB.
struct STORE_INFORMATION {
    ULONGLONG dwStoreSize;
    ULONGLONG dwFreeSize;
};
typedef STORE_INFORMATION* LPSTORE_INFORMATION;

// The size and free space of the file system that holds the device root.
BOOL GetStoreInformation(LPSTORE_INFORMATION lpsi);

// Keeps the device from suspending. Nothing on Linux suspends because of this layer, so it only counts the calls.
void SystemIdleTimerReset();

namespace plat {

// How often the power supplies are looked at while notifications are wanted and the kernel does not tell of their
// changes, and how old cached values may be.
constexpr unsigned kPowerPollMs = 5000;
// Where the kernel tells of changes (its power supply uevents), the layer looks when told and at least this often,
// for a driver that changes a value without telling.
constexpr unsigned kPowerSafetyPollMs = 60000;

// Tests: report this status instead of the power supplies (nullopt returns to them), and send the notifications
// for the change at once.
void setPowerStatusForTesting(const std::optional<SYSTEM_POWER_STATUS_EX2>& status);
// Tests: read the power supplies from this folder instead of /sys/class/power_supply (empty returns to it).
void setPowerSupplyFolderForTesting(const std::filesystem::path& folder);
// Looks at the power source now and sends the notifications for what changed since the last look.
void refreshPowerStatus();
// How many times SystemIdleTimerReset was called in this process.
uint64_t systemIdleTimerResets();

}  // namespace plat
