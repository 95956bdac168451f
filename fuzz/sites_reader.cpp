// "sites.dat": any bytes through the site list's loader; what was loaded must save and load back the same, and
// no password it saves may stand in the file in the clear.
#include "DownloadGroups.h"
#include "Sites.h"

#include "plat/DevicePath.h"
#include "plat/Files.h"

#include "FuzzDeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using SiteRow = std::tuple<std::u16string, std::u16string, std::u16string, LONG, DWORD, DWORD, bool>;

std::vector<SiteRow> rowsOf(CSiteList& sites) {
    std::vector<SiteRow> rows;
    for (int i = 0; i < sites.GetCount(); ++i) {
        const CSiteRecord* s = sites.GetSite(i);
        rows.emplace_back(s->m_strAddressMask.str(), s->m_strUser.str(), s->m_strPassword.str(), s->m_nMaxConnections,
                          s->m_dwSourceSwitches, s->m_dwProtocols, static_cast<bool>(s->m_group));
    }
    return rows;
}

std::string fileBytes(LPCTSTR path) {
    std::filesystem::path host;
    if (plat::mapPath(path, host) != 0) std::abort();
    std::ifstream in(host, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("sites", true);
    static CGroupStore groups;
    static const bool groupsMade = (groups.CreateDefaultGroups(), true);
    (void)ready;
    (void)groupsMade;
    std::filesystem::path host;
    if (plat::mapPath(u"\\sites.dat", host) != 0) std::abort();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CSiteList sites;
    sites.LoadFromFile(u"\\sites.dat", &groups);
    if (!sites.SaveToFile(u"\\saved.dat")) __builtin_trap();
    // A password may stand in the file only where it also stands without any password saved (inside a mask,
    // say): never in the password's own place.
    const std::string saved = fileBytes(u"\\saved.dat");
    CSiteList blanked;
    for (int i = 0; i < sites.GetCount(); ++i) {
        CSiteRecord copy = *sites.GetSite(i);
        copy.m_strPassword.Empty();
        blanked.AddSite(copy);
    }
    if (!blanked.SaveToFile(u"\\blanked.dat")) __builtin_trap();
    const std::string reference = fileBytes(u"\\blanked.dat");
    for (int i = 0; i < sites.GetCount(); ++i) {
        const CString& password = sites.GetSite(i)->m_strPassword;
        if (password.GetLength() < 8) continue;
        const std::string clear(reinterpret_cast<const char*>(password.GetString()),
                                static_cast<size_t>(password.GetLength()) * sizeof(WCHAR));
        if (saved.find(clear) != std::string::npos && reference.find(clear) == std::string::npos) __builtin_trap();
    }
    CSiteList back;
    if (!back.LoadFromFile(u"\\saved.dat", &groups)) __builtin_trap();
    if (rowsOf(sites) != rowsOf(back)) __builtin_trap();
    return 0;
}
