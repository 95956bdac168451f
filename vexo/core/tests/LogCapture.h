// Captures the application log of one test in a log file of the test's device root, every level kept.
#pragma once

#include "AppServices.h"
#include "LogFileReader.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        AppServices services;
        services.logSwitches = [] {
            LogSwitches switches;
            switches.bDebug = true;
            switches.bGenerateLog = true;
            switches.bShowTimeStamp = false;
            return switches;
        };
        services.dataFilePath = [](LPCTSTR) { return CString(u"\\captured.log"); };
        SetAppServices(services);
    }
    ~LogCapture() { SetAppServices(AppServices()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written so far, in UTF-8.
    std::vector<std::string> lines() const {
        std::filesystem::path host;
        if (plat::mapPath(u"\\captured.log", host) != ERROR_SUCCESS) return {};
        plat::wstring text = readUtf16(host);
        if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = text.find(u"\r\n", start)) != plat::wstring::npos; start = end + 2)
            result.push_back(plat::toUtf8(text.substr(start, end - start)));
        return result;
    }

    bool contains(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
    bool containsStart(const std::string& start) const {
        for (const std::string& l : lines())
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }
};
