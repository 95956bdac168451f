// The program `vexo` installed in a temporary device root as the installer lays it out, driven only by platctl
// from this process, as the user's tools and the browser add-on would.
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;

constexpr int kExitCommand = 32784;
constexpr int kReturnKey = 13;

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runToEnd(testsupport::testBinaryDir() / ".." / ".." / "platform" / "ipc" / "platctl", args);
}

std::string firstLine(const Outcome& outcome) { return outcome.lines.empty() ? "" : outcome.lines.front(); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    std::unique_ptr<ChildProcess> start(std::string& window) {
        auto vexo = std::make_unique<ChildProcess>(program(), std::vector<std::string>{});
        window = firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "20"}));
        return vexo;
    }

    testsupport::TempDeviceRoot root;
};

}  // namespace

TEST_F(VexoProgram, RunsOnceTakesTheBrowsersHandOverAndSavesOnExit) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";

    ChildProcess second(program(), {});
    EXPECT_EQ(second.wait(20000), 0) << "a second start ends at once";
    EXPECT_EQ(firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "0"})), window) << "the first one stays";

    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1/file.zip"}).exitCode, 0);
    // The add-on's send stays blocked until the Add Download dialog is closed.
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
    });
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    EXPECT_EQ(handOver.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    bool addressShown = false;
    for (const std::string& child : platctl({"children", dialog}).lines)
        addressShown = addressShown || child.find("\"http://127.0.0.1/file.zip\"") != std::string::npos;
    EXPECT_TRUE(addressShown) << "the dialog takes the clipboard's address";
    platctl({"key", dialog, std::to_string(kReturnKey)});
    EXPECT_EQ(handOver.get().exitCode, 0);

    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo->wait(30000), 0);
    for (const char* name : {"grps.dat", "downloads.sav", "vxScheduler.dat", "sites.dat"})
        EXPECT_TRUE(fs::exists(folder() / "Data" / name)) << name;

    // The next start loads what the first one saved, and saves the same again.
    const std::string groups = readFile(folder() / "Data" / "grps.dat");
    auto again = start(window);
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);
    EXPECT_EQ(readFile(folder() / "Data" / "grps.dat"), groups);
}
