// The program `vexo` installed in a temporary device root as the installer lays it out, and platctl, the tool
// that drives it from this process as the user's tools and the browser add-on would.
#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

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
    return testsupport::runToEnd(testsupport::testBinaryDir() / ".." / ".." / "platform" / "ipc" / "platctl", args);
}

inline std::string firstLine(const testsupport::ProgramRun& run) { return run.lines.empty() ? "" : run.lines.front(); }

// The top-level windows as platctl lists them, a line each: what a wait for a window that never came was up against.
// Every top-level window; a message box with its text, so that a failure says which box was in the way.
inline std::string windowsListed() {
    std::string all;
    for (const std::string& line : platctl({"windows"}).lines) {
        all += line + "\n";
        if (line.find(" plat.MessageBox ") == std::string::npos) continue;
        for (const std::string& part : platctl({"children", line.substr(0, line.find(' '))}).lines)
            if (part.find(" plat.MessageBoxText ") != std::string::npos) all += "    " + part + "\n";
    }
    return all;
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
