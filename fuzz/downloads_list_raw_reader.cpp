// The older raw block form of the downloads list: any bytes through the raw reader, with the engine's job
// reading each download's raw record. It never reads past a block or allocates what a size claims beyond the file.
#include "DownloadListFile.h"
#include "EngineJobView.h"

#include "vxD.h"

#include "FuzzDeviceRoot.h"

#include "plat/AfxMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool prepare() {
    fuzz::makeDeviceRoot("downloads-raw", true);
    InstallDownloadJobFactory();
    InstallEngineJobView();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = prepare();
    static CGroupStore groups;
    static const bool groupsMade = (groups.CreateDefaultGroups(), true);
    (void)ready;
    (void)groupsMade;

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
