// Any bytes as what the browser add-on reads: a navigated address and the excluded extensions that Vexo keeps in
// the registry, through the scheme check, the file name, the exclusion and the wildcard matching.
#include "FuzzDeviceRoot.h"

#include "AddOnSettings.h"
#include "UrlFilter.h"

#include "plat/Registry.h"

#include <cstdlib>
#include <string>

namespace {

HKEY settingsKey() {
    fuzz::makeDeviceRoot("url_filter");
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        std::abort();
    return key;
}

bool hasWildcard(const std::u16string& text) { return text.find_first_of(u"*?") != std::u16string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HKEY key = settingsKey();
    if (size < 2) return 0;
    // Two bytes a character; the first character's low byte splits the address from the list.
    std::u16string text((size - 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    const size_t split = text.empty() ? 0 : data[0] % (text.size() + 1);
    const std::u16string url = text.substr(0, split), list = text.substr(split);
    RegSetValueExW(key, u"strExcExt", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   DWORD((list.size() + 1) * sizeof(char16_t)));

    (void)IsHandledUrlScheme(url.c_str());
    (void)IsUrlExcluded(url.c_str());
    (void)CanVexoTakeUrl(url.c_str());
    WCHAR name[16];
    (void)ExtractUrlFileName(url.c_str(), (data[0] & 1) != 0, name, 1 + data[0] % 16);
    (void)IsExtensionInList(list.c_str(), url.c_str());
    // A pattern without wildcards matches that very text and no other (each text ends at a NUL, as the calls read).
    const std::u16string address(url.c_str()), pattern(list.c_str());
    const bool matched = WildcardMatch(address.c_str(), pattern.c_str());
    if (!pattern.empty() && !hasWildcard(pattern) && matched != (address == pattern)) __builtin_trap();
    if (!address.empty() && !hasWildcard(address) && !WildcardMatchNoCase(address.c_str(), address.c_str()))
        __builtin_trap();
    return 0;
}
