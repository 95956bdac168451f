// "grps.dat": any bytes through the group store's loader; what was loaded must save and load back the same.
#include "DownloadGroups.h"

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

using GroupRow = std::tuple<DWORD, std::u16string, std::u16string, std::u16string, int>;

std::vector<GroupRow> rowsOf(CGroupStore& store) {
    std::vector<GroupRow> rows;
    for (int i = 0; i < store.GetIndexCount(); ++i) {
        CGroupNode* node = store.GetIndexAt(i);
        const CDownloadGroup* g = node->GetGroup();
        rows.emplace_back(g->m_dwId, g->m_strName.str(), g->m_strFolder.str(), g->m_strExtensions.str(),
                          node->m_children.GetCount());
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("groups");
    (void)ready;
    std::filesystem::path host;
    if (plat::mapPath(u"\\grps.dat", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CGroupStore store;
    store.Load(u"\\grps.dat");
    if (store.GetIndexCount() == 0) __builtin_trap();
    if (!store.Save(u"\\saved.dat")) __builtin_trap();
    CGroupStore back;
    back.Load(u"\\saved.dat");
    if (rowsOf(store) != rowsOf(back) || store.GetNextId() != back.GetNextId()) __builtin_trap();
    return 0;
}
