// Any bytes as the game's skin INI text: every section and key the screens read, as text, numbers and colours.
#include "nonagrid/SkinIni.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SkinIni ini;
    ini.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    const char* sections[] = {"GENERAL", "GAME", "MAIN_MENU", "TOOLBAR", ""};
    const char* keys[] = {"font", "area", "tb1_pos", "selection_clr", "", "x"};
    for (const char* section : sections)
        for (const char* key : keys) {
            char small[4];
            ini.GetString(section, key, small, sizeof small);
            ini.GetString(section, key);
            int a, b, c, d, e;
            ini.GetInts(section, key, &a, &b, &c, &d, &e);
            ini.GetColor(section, key);
        }
    return 0;
}
