// What a download told its owner during a test: its log lines (kind and text) and its events, plus host-side
// helpers for the files of the test's device root.
#pragma once

#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// An owner whose only answer is the download's comment.
class OwnerWithComment : public IDownloadOwner {
public:
    explicit OwnerWithComment(const char16_t* comment) : m_comment(comment) {}
    CString GetComment() override { return m_comment; }

private:
    CString m_comment;
};

struct JobRecorder {
    struct Line {
        int kind;
        std::string text;
    };

    std::vector<Line> lines;
    std::vector<std::pair<DWORD, DWORD_PTR>> events;

    void attach(vxD& download) {
        download.SetMessageCallback(&JobRecorder::onLine, this);
        download.SetEventCallback(&JobRecorder::onEvent, this);
    }

    bool hasLine(int kind, const std::string& text) const {
        for (const Line& line : lines)
            if (line.kind == kind && line.text == text) return true;
        return false;
    }
    bool hasEvent(DWORD code, DWORD_PTR argument) const {
        for (const auto& event : events)
            if (event == std::make_pair(code, argument)) return true;
        return false;
    }

private:
    static void onLine(vxD*, int kind, LPCWSTR text, void* self) {
        static_cast<JobRecorder*>(self)->lines.push_back({kind, plat::toUtf8(plat::view(text))});
    }
    static int onEvent(vxD*, DWORD code, DWORD_PTR argument, void* self) {
        static_cast<JobRecorder*>(self)->events.emplace_back(code, argument);
        return 1;
    }
};

// The host file behind a device path.
inline std::filesystem::path hostPath(const char16_t* devicePath) {
    std::filesystem::path host;
    EXPECT_EQ(plat::mapPath(devicePath, host), static_cast<DWORD>(ERROR_SUCCESS)) << plat::toUtf8(devicePath);
    return host;
}
inline std::filesystem::path hostPath(const CString& devicePath) { return hostPath(devicePath.GetString()); }

inline void writeHostFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string u8(const CString& text) { return plat::toUtf8(text.str()); }
