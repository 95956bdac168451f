// Addresses handed to the layer's address calls: crack into pointers and into short buffers, canonicalise.
#include "plat/Url.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const DWORD flags = data[0];
    std::u16string text((size - 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));

    URL_COMPONENTSW pointers{};
    pointers.dwStructSize = sizeof(pointers);
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
    pointers.dwPasswordLength = pointers.dwUrlPathLength = pointers.dwExtraInfoLength = 1;
    InternetCrackUrlW(text.c_str(), 0, 0, &pointers);

    WCHAR scheme[8], host[16], user[8], password[8], path[32], extra[16];
    URL_COMPONENTSW buffers{};
    buffers.dwStructSize = sizeof(buffers);
    buffers.lpszScheme = scheme, buffers.dwSchemeLength = 8;
    buffers.lpszHostName = host, buffers.dwHostNameLength = 16;
    buffers.lpszUserName = user, buffers.dwUserNameLength = 8;
    buffers.lpszPassword = password, buffers.dwPasswordLength = 8;
    buffers.lpszUrlPath = path, buffers.dwUrlPathLength = 32;
    buffers.lpszExtraInfo = extra, buffers.dwExtraInfoLength = 16;
    InternetCrackUrlW(text.c_str(), static_cast<DWORD>(text.size()), (flags & 1) ? ICU_DECODE | ICU_ESCAPE : 0,
                      &buffers);

    static WCHAR canonical[4096];
    DWORD length = sizeof(canonical) / sizeof(canonical[0]);
    InternetCanonicalizeUrlW(text.c_str(), canonical, &length, (flags & 2) ? ICU_DECODE : ICU_BROWSER_MODE);
    return 0;
}
