// Any bytes as a skin archive the user picks, applied as the Today item applies one: the store loads it from the
// device, and every key of every section is asked for as the screen would, pictures decoded from the archive.
#include "FuzzDeviceRoot.h"

#include "tessera/IniDocument.h"
#include "tessera/ThemeStore.h"

#include "plat/DeviceRoot.h"

#include <fstream>
#include <vector>

namespace {

constexpr char16_t kArchive[] = u"\\My Documents\\skin.zip";

void askEveryKey(CThemeStore& store) {
    CIniDocument document;
    store.ToDocument(document);
    std::vector<unsigned char> value(4096);
    for (const plat::wstring& section : document.SectionOrder()) {
        const CIniSection* keys = document.GetSection(section);
        if (!keys) continue;
        for (const plat::wstring& key : keys->KeyOrder()) {
            DWORD type = 0, size = DWORD(value.size());
            store.GetSkinValue(key, &type, value.data(), &size);
            size = DWORD(value.size());
            store.GetResolutionValue(RES_240X320, key, &type, value.data(), &size);
            (void)store.GetSkinBitmap(key);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz::makeDeviceRoot("tessera_skin_apply");
    (void)ready;
    const auto path = plat::deviceRoot() / "My Documents" / "skin.zip";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    CThemeStore store;
    if (store.Load(kArchive)) askEveryKey(store);
    return 0;
}
