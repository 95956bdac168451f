// The status values of the Today item, the four threads that watch them and the poll of memory and storage.
#include "tessera/StatusWatchers.h"

#include "plat/FileTimeMath.h"
#include "plat/Files.h"
#include "plat/MsgQueue.h"
#include "plat/Registry.h"
#include "plat/RegistryState.h"
#include "plat/Sync.h"
#include "plat/SystemStatus.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "plat/Time.h"

#include <cstdio>
#include <vector>

namespace tessera {
namespace {

// Used both for the queue's largest message and for the read buffer, so that a message fits; the
// two must stay equal.
constexpr DWORD kRegistryMessageBytes = 4112;
constexpr DWORD kPowerMessageBytes = 536;
constexpr DWORD kPowerMessages = 4;
constexpr DWORD kPowerNotifications = PBT_TRANSITION | PBT_RESUME | PBT_POWERSTATUSCHANGE | PBT_POWERINFOCHANGE;

constexpr WCHAR kAlarms[] = u"System\\State\\Shell\\Alarms";
constexpr WCHAR kTotalEmail[] = u"System\\State\\Messages\\TotalEmail\\Unread";
constexpr WCHAR kSms[] = u"System\\State\\Messages\\SMS\\Unread";
constexpr WCHAR kMms[] = u"System\\State\\Messages\\MMS\\Unread";
constexpr WCHAR kOtherEmail[] = u"System\\State\\Messages\\OtherEmail\\Unread";
constexpr WCHAR kPhone[] = u"System\\State\\Phone";
constexpr WCHAR kDateTime[] = u"System\\State\\DateTime";

// The format has to hold exactly one conversion for an unsigned value, as with %x.
void debugOut(const char* format, DWORD error) { std::fprintf(stderr, format, static_cast<unsigned>(error)); }

std::u16string printed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return plat::fromUtf8(text);
}

// A value that is missing or cannot be read counts as 0.
DWORD stateDword(HKEY root, LPCWSTR key, LPCWSTR value) {
    DWORD data = 0;
    return SUCCEEDED(RegistryGetDWORD(root, key, value, &data)) ? data : 0;
}

// Makes the reading end of a queue; the system writes to the other end. A message count of 0 sets
// no limit.
HANDLE makeQueue(LPCWSTR name, DWORD flags, DWORD messages, DWORD bytes) {
    MSGQUEUEOPTIONS options{};
    options.dwSize = sizeof options;
    options.dwFlags = flags;
    options.dwMaxMessages = messages;
    options.cbMaxMessage = bytes;
    options.bReadAccess = TRUE;
    return CreateMsgQueue(name, &options);
}

// Reads every message waiting in the queue; true when there was one.
bool drain(HANDLE queue, std::vector<BYTE>& buffer) {
    // The timeout of 0 ends the loop as soon as the queue is empty. The contents are dropped,
    // because the callers read the current state afresh; a message is only a signal.
    bool any = false;
    DWORD read = 0, flags = 0;
    while (ReadMsgQueue(queue, buffer.data(), static_cast<DWORD>(buffer.size()), &read, 0, &flags)) any = true;
    return any;
}

struct Watch {
    HKEY root;
    LPCWSTR key;
    LPCWSTR value;
    DWORD userData;
};

// The registrations of one registry-change thread, closed when it ends.
class Registrations {
public:
    bool add(const Watch& w, LPCWSTR queueName) {
        HREGNOTIFY handle = nullptr;
        if (FAILED(RegistryNotifyMsgQueue(w.root, w.key, w.value, queueName, w.userData, nullptr, &handle))) {
            debugOut("RegistryNotifyMsgQueue failed: %x\n", GetLastError());
            return false;
        }
        // Only successful registrations are kept, so the destructor has no invalid handle to
        // close.
        m_handles.push_back(handle);
        return true;
    }
    ~Registrations() {
        for (HREGNOTIFY h : m_handles) RegistryCloseNotification(h);
    }

private:
    std::vector<HREGNOTIFY> m_handles;
};

// A thread that waits on a named queue fed by registry changes and calls update after each burst; listening is set
// once every watch is in place.
template <class Update>
void watchRegistry(HANDLE stop, HANDLE listening, LPCWSTR queueName, std::initializer_list<Watch> watches,
                   Update&& update) {
    // Made before the registrations, which refer to it by name.
    HANDLE queue = makeQueue(queueName, MSGQUEUE_ALLOW_BROKEN, 0, kRegistryMessageBytes);
    if (!queue) {
        debugOut("CreateMsgQueue failed: %x\n", GetLastError());
        return;
    }
    std::vector<BYTE> buffer(kRegistryMessageBytes);
    {
        // The inner block ends the registrations before the queue they write to is closed.
        Registrations registrations;
        bool registered = true;
        // After the first failure the remaining watches are not tried; the thread then ends
        // without setting listening, and Start notices that through the thread handle.
        for (const Watch& w : watches) registered = registered && registrations.add(w, queueName);
        if (registered && listening) SetEvent(listening);
        HANDLE waits[] = {stop, queue};
        // Stop comes first in the array, so it wins when both are signalled. A failed wait ends
        // the loop as well.
        while (registered && WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            // Emptied before the update: a change that arrives during the update leaves a new
            // message and causes another round, and a burst costs one update.
            drain(queue, buffer);
            update();
        }
    }
    CloseMsgQueue(queue);
}

}  // namespace

// Keeps about three digits: 1572864 bytes give "1.50M", 256 megabytes give "256M". The switch to G
// comes at 1000 rather than 1024, so 1000 megabytes read "0.98G".
std::u16string FormatSize(uint64_t bytes) {
    const float m = static_cast<float>(bytes) / 1048576.0f;
    if (m >= 10000) return printed("%.1fG", m / 1024);
    if (m >= 1000) return printed("%.2fG", m / 1024);
    if (m >= 100) return printed("%.0fM", m);
    if (m >= 10) return printed("%.1fM", m);
    return printed("%.2fM", m);
}

// Takes the number from text such as "MMS (3)". Without the opening mark or the closing bracket
// the result is 0, and reading stops at the first character that is not a digit.
DWORD ParseMmsCount(const std::u16string& text) {
    const size_t found = text.find(u"MMS (");
    if (found == std::u16string::npos) return 0;
    const size_t start = found + 5;
    const size_t close = text.find(u')', start);
    if (close == std::u16string::npos) return 0;
    DWORD count = 0;
    for (size_t i = start; i < close && text[i] >= u'0' && text[i] <= u'9'; ++i) count = count * 10 + (text[i] - u'0');
    return count;
}

// Reads the current counts and derives the texts and the lit states from them. The MMS number
// comes out of a display text, the others are numeric values.
MessageCounts ReadMessageCounts() {
    MessageCounts c;
    const DWORD email = stateDword(HKEY_CURRENT_USER, kTotalEmail, u"Count");
    c.sms = stateDword(HKEY_CURRENT_USER, kSms, u"Count");
    c.missed = stateDword(HKEY_CURRENT_USER, kPhone, u"Missed Call Count");
    WCHAR other[257] = {};
    // A failed read leaves an empty text, which ParseMmsCount turns into 0.
    if (FAILED(RegistryGetString(HKEY_CURRENT_USER, kOtherEmail, u"Text", other, 257))) other[0] = 0;
    c.mms = ParseMmsCount(other);
    // The total counts MMS among the e-mail; it never shows fewer than none.
    c.email = email > c.mms ? email - c.mms : 0;
    c.emailText = plat::fromUtf8(std::to_string(c.email));
    // SMS and MMS share one number on display: 2 and 1 show "3". The separate counts stay in sms
    // and mms.
    c.smsText = plat::fromUtf8(std::to_string(c.sms + c.mms));
    c.missedText = plat::fromUtf8(std::to_string(c.missed));
    c.emailLit = c.email != 0;
    c.smsLit = c.sms != 0 || c.mms > 0;
    c.missedLit = c.missed != 0;
    return c;
}

// The alarm counts as set when the value exists as binary data of at most 8 bytes. The bytes
// themselves are not looked at; a longer value makes the query fail and reads as not set.
bool ReadAlarmSet() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAlarms, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    BYTE next[8];
    DWORD size = sizeof next, type = 0;
    bool set = RegQueryValueExW(key, u"Next", nullptr, &type, next, &size) == ERROR_SUCCESS && type == REG_BINARY;
    RegCloseKey(key);
    return set;
}

// Splits the locale's time text at the first space, so "9:05 PM" becomes "9:05" and "PM". A text
// without a space goes into time whole and leaves ampm empty.
ClockTexts MakeClockTexts(const SYSTEMTIME& local) {
    ClockTexts texts;
    WCHAR date[100] = {}, time[40] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &local, u"ddd, MMM dd, yyyy", date, 100)) texts.date = date;
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 40)) {
        std::u16string whole = time;
        const size_t space = whole.find(u' ');
        // When there is no space, npos as the length takes the whole text.
        texts.time = whole.substr(0, space);
        if (space != std::u16string::npos) {
            const size_t next = whole.find(u' ', space + 1);
            // Only the second word is taken; text after another space is dropped.
            texts.ampm = whole.substr(space + 1, next == std::u16string::npos ? std::u16string::npos : next - space - 1);
        }
    }
    return texts;
}

BarState ReadBattery() {
    SYSTEM_POWER_STATUS_EX2 status{};
    // 255 means that the line status is unknown. That and a failed call give a full bar without
    // text.
    if (!GetSystemPowerStatusEx2(&status, sizeof status, FALSE) || status.ACLineStatus == 255) return {100, u""};
    // The percentage is 255 when unknown, so values above 100 are shown as full.
    if (status.BatteryLifePercent > 100) return {100, u"100%"};
    return {status.BatteryLifePercent, plat::fromUtf8(std::to_string(status.BatteryLifePercent) + "%")};
}

BarState ReadProgramMemory() {
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    // The load is the percentage in use, so the bar shows what is free: a load of 63 gives 37. The
    // text is the free physical memory.
    return {static_cast<BYTE>((100 - memory.dwMemoryLoad) % 256), FormatSize(memory.dwAvailPhys)};
}

void ReadStorage(BarState& programs, BarState& storageCard) {
    auto bar = [](LPCWSTR folder) -> BarState {
        ULARGE_INTEGER available{}, total{}, free{};
        if (!GetDiskFreeSpaceExW(folder, &available, &total, &free)) return {0, u"N/A"};
        // Multiplied before dividing, as integer division would otherwise give 0 for any volume
        // not wholly free: 256 of 1024 megabytes give 25. A total of 0 gives 0.
        const uint64_t value = total.QuadPart ? free.QuadPart * 100 / total.QuadPart : 0;
        return {static_cast<BYTE>(value % 256), FormatSize(free.QuadPart)};
    };
    programs = bar(u"\\");
    // The card is measured only while its folder exists and is a directory; otherwise the bar is
    // empty and reads "N/A".
    const DWORD card = GetFileAttributesW(u"\\Storage Card");
    storageCard = card != INVALID_FILE_ATTRIBUTES && (card & FILE_ATTRIBUTE_DIRECTORY) ? bar(u"\\Storage Card")
                                                                                        : BarState{0, u"N/A"};
}

// The two refresh events remain the caller's: Stop closes only the events made in Start. The sink
// is held by reference and must last until the threads have ended.
CStatusWatchers::CStatusWatchers(IStatusSink& sink, HANDLE appointmentRefresh, HANDLE taskRefresh,
                                 DWORD refreshPauseMs)
    : m_sink(sink),
      m_appointmentRefresh(appointmentRefresh),
      m_taskRefresh(taskRefresh),
      m_refreshPauseMs(refreshPauseMs) {}

CStatusWatchers::~CStatusWatchers() { Stop(); }

// Returns FALSE when the watchers already run or the stop event cannot be made. After Stop it can
// be called again.
BOOL CStatusWatchers::Start() {
    if (m_stop) return FALSE;
    // Manual reset, so that one signal stays set and reaches all threads.
    m_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!m_stop) return FALSE;
    // The order must match the indexes kPowerThread, kAlarmThread, kPhoneThread and
    // kDateTimeThread, by which each thread finds its listening event.
    LPTHREAD_START_ROUTINE routines[] = {PowerWatchThread, AlarmWatchThread, PhoneEventThread, DateTimeWatchThread};
    for (int i = 0; i < kThreads; ++i) {
        // Made before the thread, which reads this slot as soon as it is ready.
        m_listening[i] = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        // Created suspended so that the handle is stored in m_threads before the thread runs.
        m_threads[i] = CreateThread(nullptr, 0, routines[i], this, CREATE_SUSPENDED, nullptr);
        if (m_threads[i]) ResumeThread(m_threads[i]);
    }
    // The values are first shown after this returns: a change made before its thread listens (a new minute, a
    // message count) would pass it by, and what is shown would stay behind until the next one. A thread that
    // cannot listen ends, which ends the wait as well.
    for (int i = 0; i < kThreads; ++i)
        if (m_listening[i] && m_threads[i]) {
            HANDLE waits[] = {m_listening[i], m_threads[i]};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        }
    return TRUE;
}

// Ends the threads and releases what Start made; a second call does nothing. It waits for each
// thread without a limit, so a watcher thread, and thus a sink call made on one, must not call it.
void CStatusWatchers::Stop() {
    if (!m_stop) return;
    SetEvent(m_stop);
    for (HANDLE& thread : m_threads) {
        if (!thread) continue;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    // Closed only after the threads have ended, since they wait on it to the last.
    CloseHandle(m_stop);
    m_stop = nullptr;
    for (HANDLE& listening : m_listening) {
        if (listening) CloseHandle(listening);
        listening = nullptr;
    }
}

// Shows each value once, without waiting for a change. The clock is passed over if its minute has
// been shown already.
void CStatusWatchers::UpdateAll() {
    UpdateClock();
    m_sink.ShowAlarm(ReadAlarmSet());
    UpdateMessageCounters();
    m_sink.ShowBattery(ReadBattery());
    m_sink.ShowProgramMemory(ReadProgramMemory());
    UpdateStorage();
}

// The count from the last UpdateMessageCounters, not a fresh read of the registry.
DWORD CStatusWatchers::SmsCount() const { return m_sms; }
DWORD CStatusWatchers::MmsCount() const { return m_mms; }

void CStatusWatchers::UpdateClock() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Cut to the minute, so that calls within one minute compare equal.
    now.wSecond = now.wMilliseconds = 0;
    FILETIME minute{};
    SystemTimeToFileTime(&now, &minute);
    // The exchange stores the new minute and returns the old one in a single step, so of two
    // callers in the same minute only the first shows it. A clock set back differs as well and is
    // shown.
    if (m_lastMinute.exchange(plat::toU64(minute)) == plat::toU64(minute)) return;
    m_sink.ShowClock(MakeClockTexts(now));
}

void CStatusWatchers::UpdateMessageCounters() {
    MessageCounts counts = ReadMessageCounts();
    m_sms = counts.sms;
    m_mms = counts.mms;
    m_sink.ShowMessageCounts(counts);
}

void CStatusWatchers::UpdateStorage() {
    BarState programs, card;
    ReadStorage(programs, card);
    m_sink.ShowStorage(programs, card);
}

// None of the four threads watches memory or storage, so these values change on display only when
// this or UpdateAll is called.
void CStatusWatchers::PollMemory() {
    m_sink.ShowProgramMemory(ReadProgramMemory());
    UpdateStorage();
}

DWORD CStatusWatchers::PowerWatchThread(LPVOID param) {
    auto self = static_cast<CStatusWatchers*>(param);
    // The queue needs no name, because its handle is passed to the power manager directly.
    HANDLE queue = makeQueue(nullptr, MSGQUEUE_NOPRECOMMIT, kPowerMessages, kPowerMessageBytes);
    if (!queue) debugOut("CreateMsgQueue failed: %x\n", GetLastError());
    HANDLE request = queue ? RequestPowerNotifications(queue, kPowerNotifications) : nullptr;
    if (!request) {
        if (queue) debugOut("RequestPowerNotifications failed: %x\n", GetLastError());
        if (queue) CloseMsgQueue(queue);
        return 0;
    }
    // Set only after the request stands, so a power change after Start returns is not missed.
    if (HANDLE listening = self->m_listening[kPowerThread]) SetEvent(listening);
    std::vector<BYTE> buffer(kPowerMessageBytes);
    HANDLE waits[] = {self->m_stop, queue};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        drain(queue, buffer);
        // The message only wakes the thread; the battery state is read anew.
        self->m_sink.ShowBattery(ReadBattery());
    }
    // The notifications stop before the queue they write to is closed.
    StopPowerNotifications(request);
    CloseMsgQueue(queue);
    return 0;
}

DWORD CStatusWatchers::AlarmWatchThread(LPVOID param) {
    auto self = static_cast<CStatusWatchers*>(param);
    watchRegistry(self->m_stop, self->m_listening[kAlarmThread], u"ALARMMSGQUEUE", {{HKEY_CURRENT_USER, kAlarms, u"Next", 1}},
                  [self] { self->m_sink.ShowAlarm(ReadAlarmSet()); });
    return 0;
}

DWORD CStatusWatchers::PhoneEventThread(LPVOID param) {
    auto self = static_cast<CStatusWatchers*>(param);
    // A change of any one value rereads all counts. The MMS key serves only as a signal, since
    // ReadMessageCounts takes that number from the text under kOtherEmail.
    watchRegistry(self->m_stop, self->m_listening[kPhoneThread], u"PHONEEVENTMSGQUEUE",
                  {{HKEY_CURRENT_USER, kTotalEmail, u"Count", 1},
                   {HKEY_CURRENT_USER, kSms, u"Count", 2},
                   {HKEY_CURRENT_USER, kMms, u"Count", 3},
                   {HKEY_CURRENT_USER, kPhone, u"Missed Call Count", 4}},
                  [self] { self->UpdateMessageCounters(); });
    return 0;
}

// Serves the clock and the database refreshes on one thread, so a new minute and a reload never
// run side by side here.
DWORD CStatusWatchers::DateTimeWatchThread(LPVOID param) {
    auto self = static_cast<CStatusWatchers*>(param);
    HANDLE queue = makeQueue(u"TIMEMSGQUEUE", MSGQUEUE_ALLOW_BROKEN, 0, kRegistryMessageBytes);
    if (!queue) {
        debugOut("CreateMsgQueue failed: %x\n", GetLastError());
        return 0;
    }
    std::vector<BYTE> buffer(kRegistryMessageBytes);
    {
        Registrations registrations;
        // Both watches are needed. If either fails, the thread ends without setting its listening
        // event.
        if (registrations.add({HKEY_LOCAL_MACHINE, kDateTime, u"Time", 1}, u"TIMEMSGQUEUE") &&
            registrations.add({HKEY_LOCAL_MACHINE, kDateTime, u"Date", 2}, u"TIMEMSGQUEUE")) {
            if (HANDLE listening = self->m_listening[kDateTimeThread]) SetEvent(listening);
            // Stop has the lowest index and therefore wins over the others. The queue is index 3,
            // which the test for a clock change relies on.
            HANDLE waits[] = {self->m_stop, self->m_appointmentRefresh, self->m_taskRefresh, queue};
            for (;;) {
                const DWORD woke = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
                // A failed wait would return at once each time, so going on would spin.
                if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
                // The drain stands first so that it always runs: when a refresh event and the
                // queue are signalled together, the wait reports only the event, and the waiting
                // messages tell of the new minute.
                const bool clockChange = drain(queue, buffer) || woke == WAIT_OBJECT_0 + 3;
                // A look without waiting. The refresh events have to be manual-reset: an automatic
                // one would be cleared by this look, and the tests below would find nothing to
                // serve.
                const bool refreshDue = WaitForSingleObject(self->m_appointmentRefresh, 0) == WAIT_OBJECT_0 ||
                                        WaitForSingleObject(self->m_taskRefresh, 0) == WAIT_OBJECT_0;
                // The clock is shown again here, when the system publishes a new minute or a clock set, rather
                // than by a thread of its own that would wake beside this one each minute. A new minute alone
                // refreshes what the previews show from what the lists hold, with the clock, as one change.
                if (clockChange && !refreshDue) {
                    self->m_sink.AsOneChange([self] {
                        self->UpdateClock();
                        self->m_sink.RefreshAppointments(FALSE);
                        self->m_sink.RefreshTasks(FALSE);
                    });
                    continue;
                }
                // Reached with a reload due, so the clock is shown before the reload, which has to
                // read the store.
                if (clockChange) self->UpdateClock();
                bool appointmentsServed = false, tasksServed = false;
                if (WaitForSingleObject(self->m_appointmentRefresh, 0) == WAIT_OBJECT_0) {
                    // Reset before the reload: a change that arrives while the list is being read
                    // sets the event again and gets its own round. Reset afterwards, it would be
                    // lost.
                    ResetEvent(self->m_appointmentRefresh);
                    self->m_sink.RefreshAppointments(TRUE);
                    appointmentsServed = true;
                }
                if (WaitForSingleObject(self->m_taskRefresh, 0) == WAIT_OBJECT_0) {
                    ResetEvent(self->m_taskRefresh);
                    self->m_sink.RefreshTasks(TRUE);
                    tasksServed = true;
                }
                // A round may reload one list only (a pair of events set as a round resets them splits), so the
                // new minute refreshes the other from what it holds.
                if (clockChange && !appointmentsServed) self->m_sink.RefreshAppointments(FALSE);
                if (clockChange && !tasksServed) self->m_sink.RefreshTasks(FALSE);
                const bool served = appointmentsServed || tasksServed;
                // A burst of database changes leads to few reloads; the pause still ends at once on stop.
                if (served && WaitForSingleObject(self->m_stop, self->m_refreshPauseMs) == WAIT_OBJECT_0) break;
            }
        }
    }
    CloseMsgQueue(queue);
    return 0;
}

}  // namespace tessera
