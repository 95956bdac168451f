// The Today item installed in a fresh device root as the cabinet installer would: the library and both skins in
// its folder.
#pragma once

#include "testsupport/DeviceFiles.h"
#include "testsupport/TempDeviceRoot.h"

#include <filesystem>

namespace todayhost_test {

inline constexpr char16_t kItemFolder[] = u"\\Program Files\\Tessera";
inline constexpr char kItemLibrary[] = "\\Program Files\\Tessera\\tessera.dll";

inline void InstallItem() {
    const auto folder = testsupport::hostPath(kItemFolder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TESSERA_LIBRARY, folder / "tessera.so");
    for (const char* skin : {"theme_lr.skn", "theme_hr.skn"})
        std::filesystem::copy_file(std::filesystem::path(TESSERA_SKINS) / skin, folder / skin);
}

}  // namespace todayhost_test
