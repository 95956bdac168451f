// The older raw block form of the downloads list: any bytes through the raw reader, with the engine's job
// reading each download's raw record. It never reads past a block or allocates what a size claims beyond the file.
#include "DownloadListFile.h"

#include "DownloadListWorld.h"

#include "plat/AfxMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGroupStore& groups = fuzz::downloadListWorld("downloads-raw");

    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    DownloadSet list;
    ReadRawDownloadList(file, list, groups);
    for (const CRefPtr& download : list) {
        CDownloadEntry* entry = EntryOf(download);
        if (!entry->GetJob() || !entry->GetGroupRef()) std::abort();
    }
    return 0;
}
