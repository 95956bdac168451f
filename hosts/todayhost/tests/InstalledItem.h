// The Today item installed in a fresh device root as the cabinet installer would: the library and both skins in
// its folder.
#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The Today screen started with the item installed and registered, on the given screen with the given skin; returns
// once the item is placed at the skin's height.
inline void StartHost(std::optional<testsupport::ChildProcess>& host, const char* screen = "240x320@96",
                      const char* skin = "theme_lr.skn", const char* height = "112") {
    InstallItem();
    ::setenv("PLAT_SCREEN", screen, 1);
    host.emplace(TODAYHOST, std::vector<std::string>{"--register", kItemLibrary, skin});
    ::unsetenv("PLAT_SCREEN");
    ASSERT_TRUE(host->lineStartingWith(std::string("item ") + height, 30000)) << "placed at the skin's height";
}

// What platctl printed for the verb, run through the test's waiting session; the verb must succeed.
inline std::vector<std::string> Platctl(const std::vector<std::string>& args) {
    const auto run = testsupport::runPlatctl(PLATCTL, args);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    return run.lines;
}

// Returns once the window's thread has handled what it was given before and painted it.
inline void Settle(const std::string& window) { Platctl({"settle", window, "30"}); }

}  // namespace todayhost_test
