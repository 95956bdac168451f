// Temporary roots for tests.
#include "testsupport/TempDeviceRoot.h"

#include "plat/DeviceRoot.h"
#include "testsupport/PlatctlSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace testsupport {

TempDeviceRoot::TempDeviceRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    m_base = std::filesystem::canonical(pattern);
    m_device = m_base / "device";
    m_desktop = m_base / "desktop";
    m_scratch = m_base / "scratch";
    for (const auto& folder : {m_device, m_desktop, m_scratch}) std::filesystem::create_directories(folder);
    plat::setDeviceRoot(m_device);
    plat::setDesktopRoot(m_desktop);
    // Programs that a test starts keep their screens in memory, even on a desktop with a display.
    ::setenv("PLAT_DISPLAY", "headless", 1);
}

TempDeviceRoot::~TempDeviceRoot() {
    // The platctl sessions that drove programs under this root end with it, not in a later test.
    if (const int code = endPlatctlSessions(); code != 0) ADD_FAILURE() << "a platctl session ended with " << code;
    std::error_code ec;
    std::filesystem::remove_all(m_base, ec);
}

std::filesystem::path testBinaryDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace testsupport
