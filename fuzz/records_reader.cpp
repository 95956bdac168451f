// "dldsrecords.dat": any bytes through the records' loader; what was loaded must save and load back the same.
#include "DownloadRecords.h"

#include "plat/DevicePath.h"

#include "FuzzDeviceRoot.h"
#include "RecordRows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

// Writes the input as the records file, loads it, saves the result under a second name and loads
// that into a fresh object, then compares the rows of both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("records");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\dldsrecords.dat", host) != 0) std::abort();
    {
        // The inner scope closes the stream, so the bytes are on disk before the load; truncation
        // drops a longer earlier input.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CDownloadRecords records;
    // The result is ignored because arbitrary bytes may be refused; whatever the object then holds
    // must still survive the round trip.
    records.Load(u"\\dldsrecords.dat");
    if (!records.Save(u"\\saved.dat")) __builtin_trap();
    CDownloadRecords back;
    if (!back.Load(u"\\saved.dat")) __builtin_trap();
    if (fuzz::rowsOf(records) != fuzz::rowsOf(back)) __builtin_trap();
    return 0;
}
