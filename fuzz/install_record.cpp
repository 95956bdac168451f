// Any bytes as one list of an install record: read without harm, and a record that reads comes back the same
// once written again.
#include "FuzzDeviceRoot.h"

#include "InstallRecord.h"

#include "plat/Registry.h"

#include <cstdlib>

namespace {

constexpr char kApplication[] = "Fuzzed";
constexpr const char16_t* kLists[] = {u"Files", u"Folders", u"Keys", u"Values", u"Registered"};

HKEY recordKey() {
    fuzz::makeDeviceRoot("install_record");
    cabinstall::InstallRecord empty;
    empty.installDir = u"\\Program Files\\Fuzzed";
    if (!cabinstall::SaveRecord(kApplication, empty)) std::abort();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, cabinstall::ApplicationKey(kApplication).c_str(), 0, KEY_ALL_ACCESS, &key))
        std::abort();
    return key;
}

bool same(const cabinstall::InstallRecord& a, const cabinstall::InstallRecord& b) {
    return a.installDir == b.installDir && a.files == b.files && a.folders == b.folders && a.keys == b.keys &&
           a.values == b.values && a.registered == b.registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HKEY key = recordKey();
    if (size == 0) return 0;
    // The first byte picks the list; every other list is empty.
    const size_t picked = data[0] % std::size(kLists);
    for (size_t i = 0; i < std::size(kLists); ++i)
        RegSetValueExW(key, kLists[i], 0, REG_BINARY, i == picked ? data + 1 : nullptr,
                       i == picked ? DWORD(size - 1) : 0);
    const auto record = cabinstall::LoadRecord(kApplication);
    if (!record) return 0;
    if (!cabinstall::SaveRecord(kApplication, *record)) std::abort();
    const auto again = cabinstall::LoadRecord(kApplication);
    if (!again || !same(*again, *record)) __builtin_trap();
    return 0;
}
