// A fresh device and desktop root for one test, removed afterwards (the waiting platctl sessions end first).
// Programs started under it use the headless display.
#pragma once

#include <filesystem>

namespace testsupport {

class TempDeviceRoot {
public:
    TempDeviceRoot();
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::filesystem::path& device() const { return m_device; }
    const std::filesystem::path& desktop() const { return m_desktop; }
    // The test's own folder beside the two roots, for files no program of them sees (pictures it takes).
    const std::filesystem::path& scratch() const { return m_scratch; }

private:
    std::filesystem::path m_base;
    std::filesystem::path m_device;
    std::filesystem::path m_desktop;
    std::filesystem::path m_scratch;
};

// The folder where test binaries live (helper programs for multi-process tests are built there too).
std::filesystem::path testBinaryDir();

}  // namespace testsupport
