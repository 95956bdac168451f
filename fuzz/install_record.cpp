// Any bytes as the one item of a list of an install record (sealed as the installer seals items): read without
// harm, and a record that reads comes back the same once written again.
#include "FuzzDeviceRoot.h"

#include "InstallRecord.h"

#include "plat/Registry.h"

#include <cstdlib>
#include <string>

namespace {

constexpr char kApplication[] = "Fuzzed";
constexpr const char16_t* kLists[] = {u"Files", u"Folders", u"Keys", u"Values", u"Registered"};
constexpr cabinstall::RecordList kListIds[] = {cabinstall::RecordList::Files, cabinstall::RecordList::Folders,
                                               cabinstall::RecordList::Keys, cabinstall::RecordList::Values,
                                               cabinstall::RecordList::Registered};

bool makeRecord() {
    fuzz::makeDeviceRoot("install_record");
    cabinstall::InstallRecord empty;
    empty.installDir = u"\\Program Files\\Fuzzed";
    if (!cabinstall::SaveRecord(kApplication, empty)) std::abort();
    return true;
}

// Item "0" of the list holds bytes, or is gone when bytes is null (saving the record replaces the list's key).
void setFirstItem(size_t list, const uint8_t* bytes, size_t size) {
    if (bytes) {
        const std::string encoded(reinterpret_cast<const char*>(bytes), size);
        if (!cabinstall::SaveEncodedItem(kApplication, kListIds[list], 0, encoded)) std::abort();
        return;
    }
    HKEY key = nullptr;
    const std::u16string path = cabinstall::ApplicationKey(kApplication) + u"\\" + kLists[list];
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key)) std::abort();
    RegDeleteValueW(key, u"0");
    RegCloseKey(key);
}

bool same(const cabinstall::InstallRecord& a, const cabinstall::InstallRecord& b) {
    return a.installDir == b.installDir && a.files == b.files && a.folders == b.folders && a.keys == b.keys &&
           a.values == b.values && a.registered == b.registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = makeRecord();
    if (!made || size == 0) return 0;
    // The first byte picks the list that holds the rest as its one item; every other list is empty.
    const size_t picked = data[0] % std::size(kLists);
    for (size_t i = 0; i < std::size(kLists); ++i)
        setFirstItem(i, i == picked ? data + 1 : nullptr, size - 1);
    const auto record = cabinstall::LoadRecord(kApplication);
    if (!record) return 0;
    if (!cabinstall::SaveRecord(kApplication, *record)) std::abort();
    const auto again = cabinstall::LoadRecord(kApplication);
    if (!again || !same(*again, *record)) __builtin_trap();
    return 0;
}
