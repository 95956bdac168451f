// Reaching device paths from tests: the host file behind a device path, and device text for test messages.
#pragma once

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

// The host path of a device path; a path the layer refuses fails the test.
inline std::filesystem::path hostPath(LPCWSTR devicePath) {
    std::filesystem::path host;
    EXPECT_EQ(plat::mapPath(plat::view(devicePath), host), static_cast<DWORD>(ERROR_SUCCESS));
    return host;
}

// UTF-8 for assertion messages; "(null)" for a null text.
inline std::string utf8(LPCWSTR text) {
    return text ? plat::toUtf8(plat::view(text)) : std::string("(null)");
}

}  // namespace testsupport
