// The download records as rows of their fields, for the targets that compare records loaded twice.
#pragma once

#include "DownloadRecords.h"

#include <string>
#include <tuple>
#include <vector>

namespace fuzz {

using RecordRow = std::tuple<std::u16string, std::u16string, std::u16string, std::u16string, ULONGLONG, ULONGLONG,
                             ULONGLONG, ULONGLONG>;

inline std::vector<RecordRow> rowsOf(CDownloadRecords& records) {
    std::vector<RecordRow> rows;
    for (int i = 0; i < records.GetCount(); ++i) {
        DownloadRecord r;
        records.GetAt(i, r);
        rows.emplace_back(r.fileName.str(), r.localPath.str(), r.address.str(), r.comment.str(), r.added, r.completed,
                          r.recorded, r.size);
    }
    return rows;
}

}  // namespace fuzz
