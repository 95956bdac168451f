// Timed user notifications: "start this program at that time", kept by the system for the program.
//
// Nothing on Linux wakes the machine or starts a program at a set time on the layer's behalf: the store is the
// whole behaviour. Notifications live in a small file in the device root's runtime folder, so that another
// process, or a later run of the same program, sees and clears them. They never fire: dwStatus is always 0 and a
// notification stays until it is cleared.
//
// A notification HANDLE is the stored notification's id, the same in every process and run, and not an entry of
// the kernel handle table: it needs no CloseHandle (which fails harmlessly with ERROR_INVALID_HANDLE).
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <vector>

#define CNT_EVENT 1
#define CNT_TIME 2
#define CNT_PERIOD 3
#define CNT_CLASSICTIME 4

#define NOTIFICATION_EVENT_NONE 0
#define NOTIFICATION_EVENT_TIME_CHANGE 1
#define NOTIFICATION_EVENT_SYNC_END 2
#define NOTIFICATION_EVENT_DEVICE_CHANGE 7
#define NOTIFICATION_EVENT_RS232_DETECTED 9
#define NOTIFICATION_EVENT_RESTORE_END 10
#define NOTIFICATION_EVENT_WAKEUP 11
#define NOTIFICATION_EVENT_TZ_CHANGE 12

#define PUN_LED 1
#define PUN_VIBRATE 2
#define PUN_DIALOG 4
#define PUN_SOUND 8
#define PUN_REPEAT 16
#define PUN_PRIVATE 32

#define CNS_SIGNALLED 1

// The command line CeRunAppAtTime gives the program it starts.
#define APP_RUN_AT_TIME u"AppRunAtTime"

struct CE_NOTIFICATION_TRIGGER {
    DWORD dwSize;  // sizeof(CE_NOTIFICATION_TRIGGER), or 52, the size of the 32-bit record
    DWORD dwType;  // CNT_*
    DWORD dwEvent;  // NOTIFICATION_EVENT_* for CNT_EVENT
    WCHAR* lpszApplication;
    WCHAR* lpszArguments;
    SYSTEMTIME stStartTime;  // local time
    SYSTEMTIME stEndTime;  // CNT_PERIOD only
};
typedef CE_NOTIFICATION_TRIGGER* PCE_NOTIFICATION_TRIGGER;

struct CE_USER_NOTIFICATION {
    DWORD ActionFlags;  // PUN_*
    TCHAR* pwszDialogTitle;
    TCHAR* pwszDialogText;
    TCHAR* pwszSound;
    DWORD nMaxSound;
    DWORD dwReserved;
};
typedef CE_USER_NOTIFICATION* PCE_USER_NOTIFICATION;

// What CeGetUserNotification puts at the start of its buffer; the pointers point further into that buffer.
struct CE_NOTIFICATION_INFO_HEADER {
    HANDLE hNotification;
    DWORD dwStatus;
    CE_NOTIFICATION_TRIGGER* pcent;
    CE_USER_NOTIFICATION* pceun;  // null when the notification has none
};
typedef CE_NOTIFICATION_INFO_HEADER* PCE_NOTIFICATION_INFO_HEADER;

// Stores a new notification (hNotification null) or replaces the one hNotification names. Returns its handle,
// null on failure (ERROR_INVALID_PARAMETER for a trigger that does not hold together).
HANDLE CeSetUserNotificationEx(HANDLE hNotification, const CE_NOTIFICATION_TRIGGER* pcnt,
                               const CE_USER_NOTIFICATION* pceun);
// Replaces the program's earlier CeRunAppAtTime request; a null time only removes it.
BOOL CeRunAppAtTime(const TCHAR* pwszAppName, const SYSTEMTIME* lpTime);
// Every stored notification, oldest first. Too small an array fails with ERROR_INSUFFICIENT_BUFFER; the count
// needed is always returned.
BOOL CeGetUserNotificationHandles(HANDLE* rghNotifications, DWORD cHandles, LPDWORD pcHandlesNeeded);
// With too small a buffer (or none) fails with ERROR_INSUFFICIENT_BUFFER and the size needed; an unknown
// handle fails with ERROR_INVALID_PARAMETER and 0.
BOOL CeGetUserNotification(HANDLE hNotification, UINT cBufferSize, LPDWORD pcBytesNeeded, LPBYTE pBuffer);
BOOL CeClearUserNotification(HANDLE hNotification);

namespace plat {

struct UserNotificationRecord {
    wstring application;
    wstring arguments;
    SYSTEMTIME start;
};

// Tests: what the store of the current device root holds, oldest first.
std::vector<UserNotificationRecord> listUserNotificationsForTesting();

}  // namespace plat
