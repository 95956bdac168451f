// Writing and reading the item's UTF-16 files from tests, by device path.
#pragma once

#include "testsupport/DeviceFiles.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tessera_test {

// The UTF-16 LE bytes of a text, with the byte-order mark in front when asked.
inline std::string utf16Bytes(std::u16string_view text, bool withMark = true) {
    std::string bytes = withMark ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
    return bytes;
}

inline void writeDeviceFile(LPCWSTR devicePath, const std::string& bytes) {
    const auto host = testsupport::hostPath(devicePath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
}

inline std::string readDeviceFile(LPCWSTR devicePath) {
    std::ifstream in(testsupport::hostPath(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tessera_test
