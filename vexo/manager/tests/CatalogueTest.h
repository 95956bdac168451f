// The setting of every catalogue test: a fresh device root with a data folder, the application log captured in
// it, a data-protection key of the test's own, and a fixed local clock (TZ=UTC, test clocks) that a test moves.
#pragma once

#include "AppServices.h"
#include "Settings.h"

#include "plat/DataProtection.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/Text.h"
#include "plat/Tick.h"
#include "plat/Time.h"

#include "testsupport/DeviceFiles.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace catalogue_test {

using testsupport::hostPath;
using testsupport::utf8;

inline std::vector<BYTE> readBytes(LPCTSTR devicePath) {
    std::ifstream in(hostPath(devicePath), std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(LPCTSTR devicePath, const std::vector<BYTE>& bytes) {
    const std::filesystem::path host = hostPath(devicePath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(LPCTSTR devicePath) {
    return std::filesystem::exists(hostPath(devicePath));
}

// Builds file images the way the readers expect them: little-endian numbers and counted UTF-16 texts.
class Bytes {
public:
    Bytes& u16(WORD v) { return raw(&v, sizeof v); }
    Bytes& u32(DWORD v) { return raw(&v, sizeof v); }
    Bytes& u64(ULONGLONG v) { return raw(&v, sizeof v); }
    Bytes& text(LPCTSTR s) {
        if (!s) return u32(0xFFFFFFFFu);
        const size_t n = plat::wlen(s);
        u32(static_cast<DWORD>(n));
        return raw(s, n * sizeof(WCHAR));
    }
    // A name field of fieldBytes (NUL and zeros after the name), then the version.
    Bytes& header(LPCTSTR name, DWORD headerBytes, WORD version) {
        std::vector<BYTE> field(headerBytes - 2, 0);
        std::memcpy(field.data(), name, plat::wlen(name) * sizeof(WCHAR));
        raw(field.data(), field.size());
        return u16(version);
    }
    Bytes& raw(const void* p, size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    const std::vector<BYTE>& get() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

inline ULONGLONG localTime(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return plat::toU64(ft);
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) m_oldTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        plat::setDataProtectionKeyFileForTesting(m_root.device() / "key" / "dataprotection.key");
        plat::TestClock::install(1000);
        setNow(2024, 3, 6, 12, 0);  // a Wednesday
        AppServices services;
        services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
        services.logSwitches = [] {
            LogSwitches switches;
            switches.bDebug = true;
            switches.bGenerateLog = true;
            switches.bShowTimeStamp = false;
            return switches;
        };
        SetAppServices(services);
        std::filesystem::create_directories(hostPath(u"\\Data"));
        g_Settings.Downloads.Download = u"\\Downloads";
    }
    void TearDown() override {
        SetAppServices(AppServices());
        plat::TestWallClock::uninstall();
        plat::TestClock::uninstall();
        plat::setDataProtectionKeyFileForTesting({});
        if (m_oldTz)
            ::setenv("TZ", m_oldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Local time is UTC here, so the wall clock is set in local terms.
    static void setNow(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0) {
        plat::TestWallClock::install(SYSTEMTIME{year, month, 0, day, hour, minute, second, 0});
    }

    // The lines of the application log so far, in UTF-8.
    std::vector<std::string> logLines() const {
        const std::vector<BYTE> bytes = readBytes(u"\\Data\\Vexo2.log");
        plat::wstring text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find(u"\r\n", start)) != plat::wstring::npos; start = end + 2)
            lines.push_back(plat::toUtf8(text.substr(start, end - start)));
        return lines;
    }
    bool logHas(const std::string& part) const {
        for (const std::string& line : logLines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    testsupport::TempDeviceRoot m_root;

private:
    std::optional<std::string> m_oldTz;
};

}  // namespace catalogue_test
