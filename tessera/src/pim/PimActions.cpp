// Item actions and launchers of the Today item.
#include "tessera/PimActions.h"

#include "plat/FileTimeMath.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Threads.h"
#include "plat/Time.h"

#include <cstdio>

namespace tessera {
namespace {

constexpr WCHAR kOutlook[] = u"\\windows\\poutlook.exe";
constexpr WCHAR kMail[] = u"\\windows\\tmail.exe";
constexpr WCHAR kCallLogClass[] = u"MSClog";
constexpr WCHAR kCallLogProgram[] = u"\\Windows\\cprog.exe";
constexpr UINT kCallLogCommand = 14701;
constexpr DWORD kCallLogStartWaitMs = 500;
constexpr UINT kTodayItemsChanged = 0xF2;

// A failed read and a null string both give empty text, so a prompt built from it shows '' instead
// of failing. The BSTR handed out by get_Subject belongs to the caller, so it is copied first and
// then freed; SysFreeString accepts null.
std::u16string subjectOf(IPOutlookItem* item) {
    BSTR subject = nullptr;
    if (FAILED(item->get_Subject(&subject))) return u"";
    std::u16string text = subject ? subject : u"";
    SysFreeString(subject);
    return text;
}

// The object-model item of a full record id in a session of its own; the action runs while both are alive.
template <class Action>
BOOL withItem(CEOID oid, Action&& action) {
    if (oid == 0) return FALSE;  // a line whose id could not be read
    CPoomSession session;
    session.Init();
    session.Logon(nullptr);
    if (!session.Application()) return FALSE;
    IPOutlookItem* item = session.GetItemFromOid(oid);
    BOOL done = FALSE;
    if (item) {
        done = action(item);
        // The item must be released before Logoff, which drops the application and uninitialises
        // COM; an interface pointer may not outlive that.
        item->Release();
    }
    session.Logoff();
    return done;
}

// With kind "task" and the subject "Pay rent" the prompt reads: Delete the task 'Pay rent'. FALSE
// covers a refusal as well as a failed lookup or delete, so the caller cannot tell them apart.
BOOL deleteWithPrompt(CEOID oid, const char16_t* kind, const AskUser& ask) {
    return withItem(oid, [&](IPOutlookItem* item) -> BOOL {
        std::u16string text = u"Delete the ";
        text += kind;
        text += u" '" + subjectOf(item) + u"'";
        // Only a clear Yes deletes: a prompt that could not be shown answers 0.
        if (ask(text, u"Delete Warning!") != IDYES) return FALSE;
        return SUCCEEDED(item->Delete());
    });
}

// Rounds down to a whole multiple of kDay: 3 days and 5 hours becomes 3 days. The input must
// already be local time, otherwise the cut falls on midnight UTC.
uint64_t midnight(uint64_t t) { return t - t % kDay; }

}  // namespace

BOOL ShellOpen(LPCWSTR file, LPCWSTR parameters) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    // Suppresses the shell's own error boxes, so a failed launch shows only in the return value.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = u"";
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteEx(&info);
}

// FileTimeToSystemTime applies no time zone, so a local value gives local date fields. 5 March
// 2024 becomes "calendar -va -d20240305"; the zero padding keeps the date at eight digits.
std::u16string CalendarParameters(uint64_t localDay) {
    SYSTEMTIME st{};
    FILETIME ft = plat::toFileTime(localDay);
    FileTimeToSystemTime(&ft, &st);
    char text[40];
    std::snprintf(text, sizeof text, "calendar -va -d%04u%02u%02u", st.wYear, st.wMonth, st.wDay);
    return plat::fromUtf8(text);
}

// Modes 1 and 2 fall back to today when the preview holds no suitable appointment. Mode 3 without
// a selection returns FALSE, while an unknown mode returns TRUE and launches nothing. The lock
// covers just the map lookup and is released before the shell is called.
BOOL OpenCalendarDay(CPimLists& lists, int mode, const uint64_t* selectedStart, uint64_t localNow) {
    uint64_t day = localNow;
    {
        auto lock = lists.Lock();
        const auto& map = lists.AppointmentPreview();
        switch (mode) {
        case 0:
            break;
        case 1:
            if (!map.empty()) day = map.begin()->first;
            break;
        case 2: {
            // Strictly later than now: with starts at 9:00, 10:00 and 14:00 and the time exactly
            // 10:00, this finds 14:00.
            auto next = map.upper_bound(localNow);
            if (next != map.end()) day = next->first;
            break;
        }
        case 3:
            if (!selectedStart) return FALSE;
            day = *selectedStart;
            break;
        default:
            return TRUE;
        }
    }
    ShellOpen(kOutlook, CalendarParameters(midnight(day)).c_str());
    return TRUE;
}

void OpenTasksView() { ShellOpen(kOutlook, u"tasks"); }
void OpenTaskList() { ShellOpen(u"\\windows\\tasks.lnk", nullptr); }
void OpenClock() { ShellOpen(u"\\windows\\clock.exe", nullptr); }
void OpenMail() { ShellOpen(kMail, u"-service \"ActiveSync\""); }

void OpenMessaging(DWORD smsCount, DWORD mmsCount) {
    // The MMS view opens only when there are MMS and no SMS. Counts of 2 SMS and 1 MMS, or of none
    // at all, open the SMS view.
    ShellOpen(kMail, mmsCount != 0 && smsCount == 0 ? u"-service \"MMS\"" : u"-service \"SMS\"");
}

void OpenCallLog() {
    HWND window = FindWindow(kCallLogClass, nullptr);
    if (!window) {
        PROCESS_INFORMATION process{};
        // CreateProcessW may write to its command line, so it gets a writable buffer and not a
        // literal.
        WCHAR commandLine[1] = {0};
        if (CreateProcessW(kCallLogProgram, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
            // Closing these handles does not end the new process; it only gives up this side's
            // references to it.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // A new process needs time to create its window. The search is repeated once after this
        // fixed wait, and the function gives up quietly if the window is still absent.
        Sleep(kCallLogStartWaitMs);
        window = FindWindow(kCallLogClass, nullptr);
        if (!window) return;
    }
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    PostMessage(window, WM_COMMAND, kCallLogCommand, 0);
}

BOOL DeleteAppointment(CEOID oid, const AskUser& ask) { return deleteWithPrompt(oid, u"appointment", ask); }

BOOL DeleteTask(CEOID oid, const AskUser& ask) { return deleteWithPrompt(oid, u"task", ask); }

// With warn FALSE the ask callback is never used, and the flag flips without a prompt.
BOOL ToggleTaskComplete(CEOID oid, BOOL warn, const AskUser& ask) {
    return withItem(oid, [&](IPOutlookItem* item) -> BOOL {
        VARIANT_BOOL complete = VARIANT_FALSE;
        if (FAILED(item->get_Complete(&complete))) return FALSE;
        if (warn) {
            // The word names the state the task will get, not the one it has: a completed task is
            // asked about as "uncompleted".
            const std::u16string word = complete ? u"uncompleted" : u"completed";
            const std::u16string text = u"Do you want to mark '" + subjectOf(item) + u"' as " + word + u"?";
            if (ask(text, u"Mark as " + word + u"?") != IDYES) return FALSE;
        }
        if (FAILED(item->put_Complete(complete ? VARIANT_FALSE : VARIANT_TRUE))) return FALSE;
        // put_Complete changes only the item object; Save writes the change back to the store.
        return SUCCEEDED(item->Save());
    });
}

void DisableTodayItem() {
    HKEY key = nullptr;
    // If the key cannot be opened, the value stays as it was, but the broadcast below still goes
    // out.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Today\\Items\\Tessera", 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        DWORD enabled = 0;
        RegSetValueExW(key, u"enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
        RegCloseKey(key);
    }
    // Posted, not sent: a hung top-level window must not hold the Today screen.
    PostMessage(HWND_BROADCAST, WM_WININICHANGE, kTodayItemsChanged, 0);
}

}  // namespace tessera
