// The saved download record: any bytes through the archive reader and through the older raw reader. A record
// that loads must store and load again; the raw reader never claims more bytes than it was given.
#include "vxD.h"

#include "FuzzDeviceRoot.h"

#include "plat/AfxArchive.h"
#include "plat/AfxMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool loads(std::vector<BYTE>& bytes, vxD& download) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    download.Serialize(ar);
    return !ar.IsError();
}

std::vector<BYTE> stored(vxD& download) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        download.Serialize(ar);
        if (!ar.Close()) std::abort();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (file.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sealed texts use a key of the fuzzer's own, never the user's.
    static const bool ready = fuzz::makeDeviceRoot("record", true);
    (void)ready;
    std::vector<BYTE> bytes(data, data + size);
    {
        vxD download;
        if (loads(bytes, download)) {
            std::vector<BYTE> again = stored(download);
            vxD reloaded;
            if (!loads(again, reloaded) || reloaded.GetEngine()->GetSectionCount() != download.GetEngine()->GetSectionCount())
                std::abort();
        }
    }
    {
        vxD download;
        DWORD length = static_cast<DWORD>(size);
        if (download.LoadFromBuffer(bytes.data(), &length) && length > size) std::abort();
    }
    return 0;
}
