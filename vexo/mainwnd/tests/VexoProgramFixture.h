// The program `vexo` installed in a temporary device root as the installer lays it out, and platctl, the tool
// that drives it from this process as the user's tools and the browser add-on would.
#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vexotest {

namespace fs = std::filesystem;

inline testsupport::ProgramRun platctl(const std::vector<std::string>& args) {
    return testsupport::runPlatctl(testsupport::testBinaryDir() / ".." / ".." / "platform" / "ipc" / "platctl", args);
}

inline std::string firstLine(const testsupport::ProgramRun& run) { return run.lines.empty() ? "" : run.lines.front(); }

// The top-level windows as platctl lists them, a line each, once every process answered: a process that does not
// answer in time is left out of a listing, which would pass for its windows being gone.
inline std::vector<std::string> windowLines() {
    testsupport::ProgramRun listed;
    const bool whole = testsupport::waitUntil([&] {
        listed = platctl({"windows"});
        return listed.exitCode == 0;
    });
    EXPECT_TRUE(whole) << "a process never answered the listing of its windows";
    return listed.lines;
}

// Every top-level window; a message box with its text, so that a failure says which box was in the way.
inline std::string windowsListed() {
    std::string all;
    for (const std::string& line : windowLines()) {
        all += line + "\n";
        if (line.find(" plat.MessageBox ") == std::string::npos) continue;
        for (const std::string& part : platctl({"children", line.substr(0, line.find(' '))}).lines)
            if (part.find(" plat.MessageBoxText ") != std::string::npos) all += "    " + part + "\n";
    }
    return all;
}

// The message box whose text holds part, once one is up within the time; nothing when none comes. A box answered
// a moment ago may still be on its way out: it is passed by.
inline std::string messageBoxSaying(const std::string& part, int seconds = 30) {
    std::string found;
    testsupport::waitUntil(
        [&] {
            for (const std::string& line : windowLines()) {
                if (line.find(" plat.MessageBox ") == std::string::npos) continue;
                const std::string box = line.substr(0, line.find(' '));
                for (const std::string& child : platctl({"children", box}).lines)
                    if (child.find(" plat.MessageBoxText ") != std::string::npos && child.find(part) != std::string::npos) {
                        found = box;
                        return true;
                    }
            }
            return false;
        },
        std::chrono::seconds(seconds));
    return found;
}

// Whether platctl lists the top-level window.
inline bool windowListed(const std::string& hwnd) {
    for (const std::string& line : windowLines())
        if (line.rfind(hwnd + " ", 0) == 0) return true;
    return false;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first descendant of parent with that control id, from platctl's "HWND ID CLASS "TEXT" x,y,w,h" lines.
inline std::string childWithId(const std::string& parent, int id) {
    for (const std::string& line : platctl({"children", parent}).lines) {
        std::istringstream fields(line);
        std::string handle;
        long long childId = 0;
        if (fields >> handle >> childId && childId == id) return handle;
    }
    return "";
}

class VexoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DEVICE_ROOT", root.device().c_str(), 1);
        fs::create_directories(folder() / "Data");
        fs::copy_file(testsupport::testBinaryDir() / "vexo", program());
    }
    // platctl's sessions end while the device root they drive is still there.
    void TearDown() override { EXPECT_EQ(testsupport::endPlatctlSessions(), 0) << "a platctl session did not end well"; }

    fs::path folder() const { return root.device() / "Program Files" / "Vexo"; }
    fs::path program() const { return folder() / "vexo"; }

    // Starts Vexo and waits for its window.
    std::unique_ptr<testsupport::ChildProcess> start(std::string& window) {
        auto vexo = std::make_unique<testsupport::ChildProcess>(program(), std::vector<std::string>{});
        window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
        return vexo;
    }

    testsupport::TempDeviceRoot root;
};

}  // namespace vexotest
