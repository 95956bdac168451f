// Metalink documents: any bytes through the reader. Every entry it reports has an address, and its name is a
// plain file name.
#include "MetalinkReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMetalinkReader reader;
    const int result = reader.LoadFromBytes(data, size);
    if (result != (reader.GetFileCount() > 0 ? 1 : 0)) std::abort();
    for (int i = 0; i < reader.GetFileCount(); ++i) {
        MetalinkFile* file = reader.GetFile(i);
        if (!file || file->urls.GetCount() == 0) std::abort();
        if (file->strName.Find(u'\\') >= 0 || file->strName.Find(u'/') >= 0 || file->strName == u"..")
            std::abort();
    }
    return 0;
}
