// Reading back the application log file of a test's device root.
#pragma once

#include "AppServices.h"

#include "testsupport/TempDeviceRoot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Sends the log to "\Vexo2.log" of root with the given switches (and no main window) while it lives.
class FileLogFixture {
public:
    explicit FileLogFixture(LogSwitches switches) {
        AppServices services;
        services.logSwitches = [switches] { return switches; };
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\") + name; };
        SetAppServices(services);
    }
    ~FileLogFixture() { SetAppServices(AppServices()); }
    FileLogFixture(const FileLogFixture&) = delete;
    FileLogFixture& operator=(const FileLogFixture&) = delete;
};

inline std::filesystem::path logFilePath(const testsupport::TempDeviceRoot& root) {
    return root.device() / "Vexo2.log";
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's UTF-16 text, the byte-order mark included.
inline std::u16string readUtf16(const std::filesystem::path& path) {
    std::string bytes = readBytes(path);
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

inline size_t countOccurrences(const std::u16string& text, std::u16string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}
