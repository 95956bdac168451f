// Time-stamped, coloured log lines: every download's own log (CEventEntryList inside the download entry) and the
// schedule log of the main view (CEventList), which is stored in "vxScheduler.dat" after the tasks.
#pragma once

#include <functional>

#include "EventText.h"
#include "LockedList.h"

#include "plat/Text.h"
#include "plat/Types.h"

#include <memory>

// None for a null text.
EventText MakeEventText(LPCWSTR text);

struct EventEntry {
    EventText text;
    COLORREF bgColor = 0;    // red in the low byte, then green, then blue
    COLORREF textColor = 0;  // 0 (black) for every line the manager and the main view write
    FILETIME time{};         // local time at which the line was added
    DWORD icon = 0;          // index into the status icon strip

    // The text's characters, or null for a line without text.
    LPCWSTR GetText() const { return text.c_str(); }
};

// The locked list of lines. Every operation takes the list's lock on entry and releases it before it returns.
class CEventEntryList : public CLockedListOf<EventEntry> {
public:
    // Copies the line at index into out under the list's lock; FALSE (out untouched) when there is none.
    BOOL CopyAt(int index, EventEntry& out);
    // Appends the line. Beyond maxLines the oldest lines go, and the first line, made by notice from the number
    // of lines gone so far, says so.
    void AddCapped(EventEntry line, int maxLines, const std::function<EventEntry(int dropped)>& notice);

private:
    int m_droppedLines = 0;  // under the list's lock; the first line is the notice while it is not 0
};

// The schedule log: one list of lines.
class CEventList {
public:
    CEventList() = default;
    virtual ~CEventList();
    CEventList(const CEventList&) = delete;
    CEventList& operator=(const CEventList&) = delete;

    int GetCount() { return m_entries.GetCount(); }
    // The node of the line at index (0 <= index < count); null when there is none.
    CEventEntryList::Node* GetAt(int index) { return m_entries.GetAt(index); }
    BOOL CopyAt(int index, EventEntry& out) { return m_entries.CopyAt(index, out); }
    CEventEntryList& GetEntries() { return m_entries; }

    // Stamps the line with the current local time and appends it.
    void AddNow(EventEntry entry);
    void Clear();

    // The log part of "vxScheduler.dat". Write: 1, or 0 as soon as a write fails. Read: replaces the lines;
    // 1 when every line was read (a count of 0 or less gives an empty log), else 0 with a log line, keeping the
    // lines read before the damage.
    BOOL Write(HANDLE file);
    // The same bytes appended to out; 0 when a line is too long to store.
    BOOL AppendTo(std::vector<BYTE>& out);
    BOOL Read(HANDLE file);

private:
    CEventEntryList m_entries;
};

// Bytes of the record that comes before each line's text in the file.
constexpr DWORD kEventRecordBytes = 24;
