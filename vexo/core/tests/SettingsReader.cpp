// A second process that reads Vexo's settings straight from the registry, as the browser add-on does.
// Usage: vexo_settings_reader SECTION NAME...; prints "NAME TYPE VALUE" per value (numbers in decimal, texts in
// UTF-8), or "NAME missing".
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const plat::wstring path = u"Software\\TorvanelQel\\Vexo\\" + plat::fromUtf8(argv[1]);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("no key\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const plat::wstring name = plat::fromUtf8(argv[i]);
        DWORD type = 0;
        DWORD size = 0;
        std::vector<BYTE> data(4096);
        size = static_cast<DWORD>(data.size());
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            std::printf("%s missing\n", argv[i]);
            continue;
        }
        if (type == REG_DWORD && size == 4) {
            DWORD value = 0;
            std::memcpy(&value, data.data(), 4);
            std::printf("%s %u %u\n", argv[i], type, value);
        } else if (type == REG_SZ && size >= 2) {
            plat::wstring text(size / 2 - 1, u'\0');
            std::memcpy(text.data(), data.data(), text.size() * 2);
            std::printf("%s %u %s\n", argv[i], type, plat::toUtf8(text).c_str());
        } else {
            std::printf("%s %u ?\n", argv[i], type);
        }
    }
    RegCloseKey(key);
    return 0;
}
