// "dldsrecords.dat": any bytes through the records' loader; what was loaded must save and load back the same.
#include "DownloadRecords.h"

#include "plat/DevicePath.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using RecordRow = std::tuple<std::u16string, std::u16string, std::u16string, std::u16string, ULONGLONG, ULONGLONG,
                             ULONGLONG, ULONGLONG>;

std::vector<RecordRow> rowsOf(CDownloadRecords& records) {
    std::vector<RecordRow> rows;
    for (int i = 0; i < records.GetCount(); ++i) {
        DownloadRecord r;
        records.GetAt(i, r);
        rows.emplace_back(r.fileName.str(), r.localPath.str(), r.address.str(), r.comment.str(), r.added, r.completed,
                          r.recorded, r.size);
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("records");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\dldsrecords.dat", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CDownloadRecords records;
    records.Load(u"\\dldsrecords.dat");
    if (!records.Save(u"\\saved.dat")) __builtin_trap();
    CDownloadRecords back;
    if (!back.Load(u"\\saved.dat")) __builtin_trap();
    if (rowsOf(records) != rowsOf(back)) __builtin_trap();
    return 0;
}
