// The manager's fields of a download read from either list-file form into its entry.
#include "StoredDownload.h"

#include "EventList.h"

#include "plat/FileTimeMath.h"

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

bool readLine(CStoredFieldReader& reader, EventLineView& line, plat::wstring& text) {
    return reader.u32(line.bgColor) && reader.u32(line.textColor) && reader.u64(line.time) && reader.u32(line.icon) &&
           reader.textInto(text);
}

CRefPtr groupById(CGroupStore* groups, DWORD id) {
    if (!groups) return CRefPtr();
    CRefPtr group = groups->FindGroupById(id);
    return group ? group : groups->FindGroupById(0);
}

void fillEntry(CDownloadEntry* entry, StoredFields& f, CGroupStore* groups) {
    entry->m_dwWaiting.store(f.waiting);
    entry->m_dwFailure.store(f.failure);
    entry->m_dwId.store(f.id);
    entry->SetComment(std::move(f.comment));
    entry->SetGroup(groupById(groups, f.groupId));
    entry->m_dwFlags.store(f.flags);
    entry->m_dwReserved = f.reserved;
    entry->m_ftAdded.store(f.added);
}

}  // namespace

bool ReadStoredDownload(CStoredFieldReader& reader, CDownloadEntry* entry, CGroupStore* groups,
                        CStoredLogWriter* storedLog) {
    StoredFields fields;
    if (!readFields(reader, fields)) return false;
    fillEntry(entry, fields, groups);
    if (storedLog) storedLog->BeginLog();
    else ClearDownloadLog(entry->m_log);
    // The lines' texts pass through one buffer: a list of thousands of logs reads them without a new one each.
    plat::wstring text;
    for (DWORD i = 0; i < fields.lineCount; ++i) {
        EventLineView view;
        if (!readLine(reader, view, text)) return false;
        view.text = text.c_str();
        if (storedLog) {
            storedLog->AddLine(view);
            continue;
        }
        EventEntry line;
        line.text = MakeEventText(view.text);
        line.bgColor = view.bgColor;
        line.textColor = view.textColor;
        line.time = plat::toFileTime(view.time);
        line.icon = view.icon;
        entry->m_log.AddTail(std::move(line));
    }
    if (storedLog) entry->m_log.Store(storedLog->EndLog());
    return true;
}
