// "dls.sav": any bytes through its loader, current and older form; what was loaded must save and load back the
// same.
#include "DlsSav.h"

#include "plat/DevicePath.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::u16string, std::u16string>> pairsOf(const CStringPairTable& table) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (int i = 0; i < table.GetCount(); ++i) pairs.emplace_back(table.GetAt(i).fileName.str(), table.GetAt(i).address.str());
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("dls");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\dls.sav", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CStringPairTable table;
    DWORD nextId = 0;
    BOOL gotId = FALSE;
    LoadDlsSav(nextId, gotId, table, u"\\dls.sav");
    if (table.GetCount() > CStringPairTable::kCapacity) __builtin_trap();
    if (!SaveDlsSav(nextId, table, u"\\saved.dat")) __builtin_trap();
    CStringPairTable back;
    DWORD backId = 0;
    BOOL backGotId = FALSE;
    if (!LoadDlsSav(backId, backGotId, back, u"\\saved.dat") || !backGotId || backId != nextId) __builtin_trap();
    if (pairsOf(table) != pairsOf(back)) __builtin_trap();
    return 0;
}
