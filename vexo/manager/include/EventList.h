// Time-stamped, coloured log lines: every download's own log (CEventEntryList inside the download entry) and the
// schedule log of the main view (CEventList), which is stored in "vxScheduler.dat" after the tasks.
#pragma once

#include <functional>

#include "CompactMutex.h"
#include "EventText.h"
#include "LockedList.h"

#include "plat/Text.h"
#include "plat/Types.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// One line as a visitor sees it; text is null for a line without text.
struct EventLineView {
    COLORREF bgColor = 0;
    COLORREF textColor = 0;
    ULONGLONG time = 0;  // FILETIME as one number
    DWORD icon = 0;
    LPCWSTR text = nullptr;
};

// The texts and looks (colours and icon) of the stored lines of one load, each kept once: the logs of a list repeat
// the same few lines.
struct StoredLogTexts {
    struct Look {
        COLORREF bgColor;
        COLORREF textColor;
        DWORD icon;
        bool operator==(const Look&) const = default;
    };
    struct LookHash {
        size_t operator()(const Look& look) const {
            return std::hash<ULONGLONG>{}((ULONGLONG{look.bgColor} << 32 | look.textColor) ^ (ULONGLONG{look.icon} << 7));
        }
    };
    std::deque<plat::wstring> texts;  // never moved, so that the writer's index may point into them
    std::vector<Look> looks;
};

// The stored lines of many logs, and the table of their texts and looks.
struct StoredLogBlock {
    std::vector<BYTE> bytes;
    std::shared_ptr<const StoredLogTexts> texts;
};

// The lines of a log as its list file held them, kept in a block shared by many logs until the log is first used:
// a list of thousands of finished downloads loads without making one line of their logs.
struct StoredLog {
    std::shared_ptr<const StoredLogBlock> block;
    DWORD offset = 0;  // a log begins before its block is full, and a block is filled to a few hundred kilobytes
    DWORD count = 0;
    size_t size = 0;
};

// Writes the stored lines of many logs into a few large blocks, their texts into one table. One writer serves one
// load; the logs it made are read only once the load has handed them over.
class CStoredLogWriter {
public:
    CStoredLogWriter();
    void BeginLog();
    void AddLine(const EventLineView& line);
    StoredLog EndLog();

private:
    std::shared_ptr<StoredLogBlock> newBlock(size_t bytes) const;
    DWORD textNumber(LPCWSTR text);
    DWORD lookNumber(const StoredLogTexts::Look& look);

    std::shared_ptr<StoredLogBlock> m_block;
    std::shared_ptr<StoredLogTexts> m_texts;
    std::unordered_map<std::u16string_view, DWORD> m_textNumbers;  // into m_texts
    std::unordered_map<StoredLogTexts::Look, DWORD, StoredLogTexts::LookHash> m_lookNumbers;
    size_t m_start = 0;
    DWORD m_count = 0;
    ULONGLONG m_lastTime = 0;  // of the log's line before, from which the next line's time steps
};

// The locked list of lines. Every operation takes the list's lock on entry and releases it before it returns.
// A list may start out stored (Store): its lines are made at its first use, whatever that use is.
class CEventEntryList : public CLockedListOf<EventEntry> {
public:
    // Copies the line at index into out under the list's lock; FALSE (out untouched) when there is none.
    BOOL CopyAt(int index, EventEntry& out);
    // Appends the line. Beyond maxLines the oldest lines go, and the first line, made by notice from the number
    // of lines gone so far, says so.
    void AddCapped(EventEntry line, int maxLines, const std::function<EventEntry(int dropped)>& notice);

    // Replaces the lines by stored ones, which are made when the list is first used. Only for a list no other
    // thread sees yet.
    void Store(StoredLog lines);
    // Calls visit for every line in order without making stored lines; lines already made are copied under the
    // lock first, so visit runs without it.
    void VisitLines(const std::function<void(const EventLineView&)>& visit);

    // The list's operations, each making stored lines first.
    Node* GetAt(int index) { return made().CLockedListOf::GetAt(index); }
    void AddTail(EventEntry value) { made().CLockedListOf::AddTail(std::move(value)); }
    void InsertAt(int index, EventEntry value) { made().CLockedListOf::InsertAt(index, std::move(value)); }
    void RemoveAt(int index) { made().CLockedListOf::RemoveAt(index); }
    void RemoveAll();
    int GetCount() { return made().CLockedListOf::GetCount(); }
    int CountNow() { return made().CLockedListOf::CountNow(); }
    void Lock() { made().CLockedListOf::Lock(); }
    CMutexLock& GetLock() { return made().CLockedListOf::GetLock(); }

private:
    CEventEntryList& made() {
        if (m_stored.load(std::memory_order_acquire)) makeStoredLines();
        return *this;
    }
    void makeStoredLines();

    int m_droppedLines = 0;  // under the list's lock; the first line is the notice while it is not 0
    std::atomic<bool> m_stored{false};  // m_storedLines holds the lines; set by Store, cleared under m_storeLock
    CCompactMutex m_storeLock;          // m_storedLines
    StoredLog m_storedLines;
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
