// The date-time picker ("SysDateTimePick32"): a date or a time shown in a format picture, each field (day,
// month, year, hour, minute ...) changed by keys, digits and the stylus.
#pragma once

#include "plat/Time.h"
#include "plat/Window.h"
#include "plat/controls/Notify.h"

#define DATETIMEPICK_CLASS u"SysDateTimePick32"

// Styles.
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_TIMEFORMAT 0x0009

// Messages.
#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_SETFORMAT (DTM_FIRST + 50)
#define DTM_SETFORMATW DTM_SETFORMAT

// What DTM_GETSYSTEMTIME answers and DTM_SETSYSTEMTIME takes.
#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1

// Notifications.
#define DTN_DATETIMECHANGE (0U - 759U)

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;  // GDT_VALID or GDT_NONE
    SYSTEMTIME st;
};
typedef NMDATETIMECHANGE* LPNMDATETIMECHANGE;
