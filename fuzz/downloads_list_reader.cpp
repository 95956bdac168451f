// "downloads.sav" and "downloads.del.sav" in the current form: any bytes through the list reader, with the
// engine's job reading each download's record. Whatever loads must save and load back as the same downloads.
#include "DownloadListFile.h"

#include "DownloadListWorld.h"

#include "plat/AfxMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Row {
    DWORD id, waiting, flags, group;
    std::u16string comment;
    int lines;
    int sections;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(const DownloadSet& list) {
    std::vector<Row> rows;
    for (const CRefPtr& download : list) {
        CDownloadEntry* entry = EntryOf(download);
        rows.push_back(Row{entry->m_dwId.load(), entry->m_dwWaiting.load(), entry->GetFlags(), entry->GetGroupId(),
                           entry->GetComment().str(), entry->m_log.GetCount(), entry->GetHandle()->GetSectionCount()});
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGroupStore& groups = fuzz::downloadListWorld("downloads");

    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    DownloadSet list;
    if (ReadDownloadList(file, list, groups) != kListLoaded) return 0;

    CMemFile saved;
    {
        CArchive ar(&saved, CArchive::store);
        DownloadSet copy = list;
        if (!WriteListHeader(ar) || !SerializeDownloadList(ar, copy, kListVersion, nullptr) || !ar.Close()) std::abort();
    }
    saved.SeekToBegin();
    DownloadSet again;
    if (ReadDownloadList(saved, again, groups) != kListLoaded) std::abort();
    if (!(rowsOf(again) == rowsOf(list))) std::abort();
    return 0;
}
