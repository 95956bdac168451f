// Any bytes as one of the Today item's UTF-16 INI texts (config.ini, a skin's theme.ini with every value type).
#include "tessera/IniStore.h"
#include "tessera/ThemeStore.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    CIniDocument document;
    document.LoadText(text);
    CIniStore plain;
    plain.LoadDocument(document);
    CThemeStore theme;
    theme.LoadDocument(document);
    CIniDocument written;
    plain.ToDocument(written);
    written.Clear();
    document.Clear();
    return 0;
}
