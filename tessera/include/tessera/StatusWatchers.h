// The Today item's status values and the worker threads that watch them: the battery, the alarm, unread messages
// and missed calls, and the date-and-time thread, which shows the clock at each new minute and serves the
// appointment and task refresh events.
// Program memory and storage have no change to wait for: the item's window polls them on its own thread
// (PollMemory), so that a tick wakes one thread, which also repaints what changed. The values are computed here;
// the panel shows them through IStatusSink.
// Every thread ends when the stop event is set: each of its waits, its pause after a refresh included, also
// waits for the stop event.
#pragma once

#include "plat/Types.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>

namespace tessera {

// A progress bar: its value (0-100) and its text.
struct BarState {
    BYTE value = 0;
    std::u16string text;
};

struct ClockTexts {
    std::u16string time;  // the time without its AM/PM part
    std::u16string ampm;  // empty when the locale's time has no second word
    std::u16string date;  // "ddd, MMM dd, yyyy"
};

// The message icons: texts and whether each is lit (alpha 255) or dimmed (128).
struct MessageCounts {
    DWORD email = 0;  // e-mail less MMS
    DWORD sms = 0;
    DWORD mms = 0;
    DWORD missed = 0;
    std::u16string emailText, smsText, missedText;
    bool emailLit = false, smsLit = false, missedLit = false;
};

// "%.1fG", "%.2fG", "%.0fM", "%.1fM" or "%.2fM" of a size in bytes.
std::u16string FormatSize(uint64_t bytes);
// The number after "MMS (" up to the next ")", or 0 when there is none.
DWORD ParseMmsCount(const std::u16string& otherEmailText);
// The values as the registry state holds them now.
MessageCounts ReadMessageCounts();
bool ReadAlarmSet();
ClockTexts MakeClockTexts(const SYSTEMTIME& localTime);
BarState ReadBattery();
BarState ReadProgramMemory();
// The main file system ("\") and the storage card ("\Storage Card"); "N/A" where no size can be read.
void ReadStorage(BarState& programs, BarState& storageCard);

// What the panel does with the values. Called on the worker threads (and once on the caller's thread by
// UpdateAll); the panel keeps its elements consistent with its painting.
class IStatusSink {
public:
    virtual ~IStatusSink() = default;
    virtual void ShowClock(const ClockTexts& texts) = 0;
    virtual void ShowAlarm(bool set) = 0;
    virtual void ShowMessageCounts(const MessageCounts& counts) = 0;
    virtual void ShowBattery(const BarState& bar) = 0;
    virtual void ShowProgramMemory(const BarState& bar) = 0;
    virtual void ShowStorage(const BarState& programs, const BarState& storageCard) = 0;
    virtual void RefreshAppointments(BOOL reload) = 0;
    virtual void RefreshTasks(BOOL reload) = 0;
    // Runs the work of a new minute (the clock and both lists) with the elements held throughout, so that the
    // window wakes once to paint all of it instead of once for each part and again on the lock for the next.
    virtual void AsOneChange(const std::function<void()>& work) { work(); }
};

class CStatusWatchers {
public:
    // How long the date-and-time thread rests after serving a refresh, so that a burst leads to few reloads.
    static constexpr DWORD kRefreshPauseMs = 3000;

    // The refresh events (manual reset) belong to the panel; the watchers reset them when they serve them.
    CStatusWatchers(IStatusSink& sink, HANDLE appointmentRefresh, HANDLE taskRefresh,
                    DWORD refreshPauseMs = kRefreshPauseMs);
    ~CStatusWatchers();
    CStatusWatchers(const CStatusWatchers&) = delete;
    CStatusWatchers& operator=(const CStatusWatchers&) = delete;

    // Starts the four threads (created suspended, then resumed) and returns once the date-and-time thread listens
    // (or has ended), so that every minute after the first values are shown reaches it. FALSE when the stop event
    // cannot be made.
    BOOL Start();
    // Runs every update once on the calling thread, so that the elements show values before any notification.
    void UpdateAll();
    // Sets the stop event and waits for every thread; safe to call twice.
    void Stop();
    // Reads program memory and storage and shows them; the element texts and bars change (and repaint) only when
    // what they show changed. Called by the item's window every kMemoryPollMs.
    void PollMemory();
    static constexpr UINT kMemoryPollMs = 3000;

    // The counts of the last message update (the messaging launcher reads them).
    DWORD SmsCount() const;
    DWORD MmsCount() const;

private:
    static DWORD WINAPI PowerWatchThread(LPVOID self);
    static DWORD WINAPI AlarmWatchThread(LPVOID self);
    static DWORD WINAPI PhoneEventThread(LPVOID self);
    static DWORD WINAPI DateTimeWatchThread(LPVOID self);

    void UpdateClock();
    void UpdateMessageCounters();
    void UpdateStorage();

    IStatusSink& m_sink;
    const HANDLE m_appointmentRefresh;
    const HANDLE m_taskRefresh;
    const DWORD m_refreshPauseMs;
    HANDLE m_stop = nullptr;
    // The threads in the order Start makes them; each sets its listening event once its watch is in place.
    enum { kPowerThread, kAlarmThread, kPhoneThread, kDateTimeThread, kThreads };
    HANDLE m_threads[kThreads] = {};
    HANDLE m_listening[kThreads] = {};
    std::atomic<uint64_t> m_lastMinute{0};  // the minute the clock shows; the date-and-time thread and UpdateAll
    std::atomic<DWORD> m_sms{0};
    std::atomic<DWORD> m_mms{0};
};

}  // namespace tessera
