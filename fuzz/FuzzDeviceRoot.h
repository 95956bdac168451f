// The device root and data-protection key of a fuzz target: a fresh folder in memory (/dev/shm) where the
// machine has one, since the file-reader targets write and read files on every run; removed when the run ends.
// A target that crashes never gets to remove it: the runners name a folder of their own to hold the roots
// (VEXO_FUZZ_ROOTS) and remove that.
#pragma once

#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline std::filesystem::path& deviceRootFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Makes the root once per process (name tells the targets' folders apart); with a data-protection key of its
// own when the target seals or opens secrets.
inline bool makeDeviceRoot(const char* name, bool withKey = false) {
    std::error_code error;
    const char* base = std::getenv("VEXO_FUZZ_ROOTS");
    if (!base || !*base) base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
    std::string folder = std::string(base) + "/vexo-fuzz-" + name + "-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    deviceRootFolder() = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(deviceRootFolder(), ignored);
    });
    plat::setDeviceRoot(folder);
    if (withKey) plat::setDataProtectionKeyFileForTesting(std::filesystem::path(folder) / "key" / "dataprotection.key");
    return true;
}

}  // namespace fuzz
