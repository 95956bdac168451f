// The manager's fields of one download as both list-file forms store them after the job's record (waiting flag,
// spare field, id, comment, group, flags, reserved value, added time, log lines), read in their one order and put
// into the entry in one place.
#pragma once

#include "DownloadEntry.h"
#include "DownloadGroups.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

// One form's reading of the fields; each read fails when the form holds no more of it.
class CStoredFieldReader {
public:
    virtual ~CStoredFieldReader() = default;
    virtual bool u32(DWORD& value) = 0;
    virtual bool u64(ULONGLONG& value) = 0;
    virtual bool text(CString& value) = 0;
    // The same into a buffer used again from one text to the next.
    virtual bool textInto(plat::wstring& value) {
        CString read;
        if (!text(read)) return false;
        value = read.str();
        return true;
    }
    // The field after the waiting flag: the current form keeps the failure number in it.
    virtual bool spare(DWORD& value) = 0;
};

// Reads the fields and the log lines into the entry, whose log is emptied first. The line count is not trusted:
// each line is read whole before it is kept. False at the first field the form does not hold; the entry then
// holds what was read, and the caller drops it. groups: where the group id is looked up (group 0 for an id
// without group; no group without a store). With a log writer the lines are kept stored in its blocks, made only
// when the log is first used.
bool ReadStoredDownload(CStoredFieldReader& reader, CDownloadEntry* entry, CGroupStore* groups,
                        CStoredLogWriter* storedLog = nullptr);
