// The manager's fields of a download read from either list-file form into its entry.
#include "StoredDownload.h"

#include "EventList.h"

#include <utility>

namespace {

struct StoredFields {
    DWORD waiting = 0;
    DWORD failure = 0;
    DWORD id = 0;
    CString comment;
    DWORD groupId = 0;
    DWORD flags = 0;
    DWORD reserved = 0;
    ULONGLONG added = 0;
    DWORD lineCount = 0;
};

bool readFields(CStoredFieldReader& reader, StoredFields& f) {
    return reader.u32(f.waiting) && reader.spare(f.failure) && reader.u32(f.id) && reader.text(f.comment) &&
           reader.u32(f.groupId) && reader.u32(f.flags) && reader.u32(f.reserved) && reader.u64(f.added) &&
           reader.u32(f.lineCount);
}

bool readLine(CStoredFieldReader& reader, EventEntry& line) {
    DWORD background = 0, textColor = 0, icon = 0;
    ULONGLONG time = 0;
    CString text;
    if (!reader.u32(background) || !reader.u32(textColor) || !reader.u64(time) || !reader.u32(icon) ||
        !reader.text(text))
        return false;
    line.text = MakeEventText(text);
    line.bgColor = background;
    line.textColor = textColor;
    line.time = FILETIME{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    line.icon = icon;
    return true;
}

CRefPtr groupById(CGroupStore* groups, DWORD id) {
    if (!groups) return CRefPtr();
    CRefPtr group = groups->FindGroupById(id);
    return group ? group : groups->FindGroupById(0);
}

void fillEntry(CDownloadEntry* entry, const StoredFields& f, CGroupStore* groups) {
    entry->m_dwWaiting.store(f.waiting);
    entry->m_dwFailure.store(f.failure);
    entry->m_dwId.store(f.id);
    entry->SetComment(f.comment);
    entry->SetGroup(groupById(groups, f.groupId));
    entry->m_dwFlags.store(f.flags);
    entry->m_dwReserved = f.reserved;
    entry->m_ftAdded.store(f.added);
}

}  // namespace

bool ReadStoredDownload(CStoredFieldReader& reader, CDownloadEntry* entry, CGroupStore* groups) {
    StoredFields fields;
    if (!readFields(reader, fields)) return false;
    fillEntry(entry, fields, groups);
    ClearDownloadLog(entry->m_log);
    for (DWORD i = 0; i < fields.lineCount; ++i) {
        EventEntry line;
        if (!readLine(reader, line)) return false;
        entry->m_log.AddTail(std::move(line));
    }
    return true;
}
