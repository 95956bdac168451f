// Log lines, the locked list that holds them, and the schedule log's part of "vxScheduler.dat".
#include "EventList.h"

#include "CatalogueFile.h"

#include "AppLog.h"
#include "DataFile.h"

#include "plat/FileTimeMath.h"

#include <cstdlib>
#include <cstring>

EventText MakeEventText(LPCWSTR text) {
    return EventText(text);
}

BOOL CEventEntryList::CopyAt(int index, EventEntry& out) {
    CMutexLockGuard hold(GetLock());
    Node* node = GetAt(index);
    if (!node) return FALSE;
    out = node->value;
    return TRUE;
}

void CEventEntryList::AddCapped(EventEntry line, int maxLines, const std::function<EventEntry(int)>& notice) {
    CMutexLockGuard hold(GetLock());
    AddTail(std::move(line));
    if (GetCount() <= maxLines) return;
    if (m_droppedLines > 0) RemoveAt(0);
    while (GetCount() > maxLines - 1) {
        RemoveAt(0);
        ++m_droppedLines;
    }
    InsertAt(0, notice(m_droppedLines));
}

CEventList::~CEventList() {
    Clear();
}

void CEventList::AddNow(EventEntry entry) {
    entry.time = plat::toFileTime(LocalTimeNow());
    m_entries.AddTail(std::move(entry));
}

void CEventList::Clear() {
    m_entries.RemoveAll();
}

namespace {

// The 24-byte record in front of a line's text: 4 bytes that are not significant, the two colours, the time
// and the icon.
void packRecord(const EventEntry& entry, BYTE (&record)[kEventRecordBytes]) {
    std::memset(record, 0, sizeof record);
    const ULONGLONG time = plat::toU64(entry.time);
    std::memcpy(record + 4, &entry.bgColor, 4);
    std::memcpy(record + 8, &entry.textColor, 4);
    std::memcpy(record + 12, &time, 8);
    std::memcpy(record + 20, &entry.icon, 4);
}

void unpackRecord(const BYTE (&record)[kEventRecordBytes], EventEntry& entry) {
    ULONGLONG time = 0;
    std::memcpy(&entry.bgColor, record + 4, 4);
    std::memcpy(&entry.textColor, record + 8, 4);
    std::memcpy(&time, record + 12, 8);
    std::memcpy(&entry.icon, record + 20, 4);
    entry.time = plat::toFileTime(time);
}

BOOL readEntry(HANDLE file, EventEntry& entry) {
    BYTE record[kEventRecordBytes];
    if (!ReadExact(file, record, sizeof record)) return FALSE;
    unpackRecord(record, entry);
    LPWSTR text = nullptr;
    if (!ReadLenStringAlloc(&text, file)) return FALSE;
    entry.text = MakeEventText(text);
    free(text);
    return TRUE;
}

}  // namespace

BOOL CEventList::Write(HANDLE file) {
    std::vector<BYTE> bytes;
    return AppendTo(bytes) && WriteExact(file, bytes.data(), static_cast<DWORD>(bytes.size()));
}

BOOL CEventList::AppendTo(std::vector<BYTE>& out) {
    CMutexLockGuard hold(m_entries.GetLock());
    const int count = m_entries.GetCount();
    AppendU32(out, static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) {
        const EventEntry& entry = m_entries.GetAt(i)->value;
        BYTE record[kEventRecordBytes];
        packRecord(entry, record);
        AppendBytes(out, record, sizeof record);
        if (!AppendLenString(out, entry.GetText())) return FALSE;
    }
    return TRUE;
}

BOOL CEventList::Read(HANDLE file) {
    Clear();
    DWORD count = 0;
    if (!ReadU32(file, count)) {
        AppLog().Log(LOG_ERROR, u"Schedule log: the number of lines is missing");
        return FALSE;
    }
    const LONG lines = static_cast<LONG>(count);
    for (LONG i = 0; i < lines; ++i) {
        EventEntry entry;
        if (!readEntry(file, entry)) {
            AppLog().Log(LOG_ERROR, u"Schedule log: line %i of %i is damaged or cut short; the lines before it stay",
                         static_cast<int>(i + 1), static_cast<int>(lines));
            return FALSE;
        }
        m_entries.AddTail(std::move(entry));
    }
    return TRUE;
}
