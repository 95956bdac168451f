// Addresses from anywhere (clipboard, links, redirects, metalinks): any bytes, read as UTF-16 text, through the
// address parser, then built again from the parts it gave.
#include "Url.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const BOOL strict = data[0] & 1;
    std::u16string text((size - 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    CUrl url;
    if (url.Parse(text.c_str(), strict) != INET_SUCCESS) return 0;
    static WCHAR out[30000];
    DWORD length = sizeof(out) / sizeof(out[0]);
    url.Create(url.GetScheme(), url.GetHostName(), url.GetPort(), url.GetUserName(), url.GetPassword(),
               url.GetUrlPath(), out, &length);
    return 0;
}
