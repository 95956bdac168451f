// The installer program driven from another process through platctl, as a user would drive it: its two pages
// as kept pictures, Next on the licence page installing and ending the program, Cancel installing nothing.
#include "DesktopFixture.h"

#include "plat/DeviceRoot.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace vxsetup_test;
using testsupport::ChildProcess;

constexpr char kNext[] = "12324";  // ID_WIZNEXT
constexpr char kBack[] = "12323";  // ID_WIZBACK
constexpr char kCancel[] = "2";

constexpr int kSetCursor = 0x20;  // WM_SETCURSOR
constexpr char kOverClient[] = "33554433";  // HTCLIENT with WM_MOUSEMOVE

std::vector<std::string> Platctl(const std::vector<std::string>& args) {
    const auto run = testsupport::runToEnd(PLATCTL, args);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    return run.lines;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setPathSpace(plat::PathSpace::Desktop);
        InstallStandInManager(managerHost, argsFile);
        browserHost = InstallStandInBrowser();
        plat::setPathSpace(plat::PathSpace::Device);
        ::setenv("PLAT_SCREEN", "640x400@96", 1);
        program.emplace(VXSETUP, std::vector<std::string>{});
        ::unsetenv("PLAT_SCREEN");
        const auto found = Platctl({"wait", "-", "-", "20"});
        ASSERT_EQ(found.size(), 1u);
        // The sheet, not the shell's title bar.
        for (const std::string& line : Platctl({"windows"}))
            if (line.find("Afx:") != std::string::npos) sheet = line.substr(0, line.find(' '));
        ASSERT_FALSE(sheet.empty());
    }

    void ExpectLooksAsKept(const char* name) {
        const auto shot = fs::path(::testing::TempDir()) / (std::string("vxsetup-") + name);
        Platctl({"shot", sheet, shot.string()});
        const auto picture = testsupport::readPng(shot);
        ASSERT_TRUE(picture);
        EXPECT_SURFACE_MATCHES_PNG(*picture, fs::path(VXSETUP_TEST_DATA) / "golden" / name, 48);
    }

    // What the desktop's browser stand-in has been started with, one line a start.
    std::string BrowserStarts() {
        const fs::path starts = browserHost.parent_path() / "starts";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(starts) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(starts);
    }

    bool Installed() {
        plat::setPathSpace(plat::PathSpace::Desktop);
        const bool any = fs::exists(Host(kInstallFolder));
        plat::setPathSpace(plat::PathSpace::Device);
        return any;
    }

    testsupport::TempDeviceRoot root;
    fs::path managerHost, argsFile, browserHost;
    std::optional<ChildProcess> program;
    std::string sheet;
};

}  // namespace

TEST_F(Wizard, NextOnTheLicencePageInstallsAndEndsTheProgram) {
    ExpectLooksAsKept("readme.png");
    Platctl({"command", sheet, kNext});
    ExpectLooksAsKept("eula.png");
    Platctl({"command", sheet, kBack});
    ExpectLooksAsKept("readme.png");
    Platctl({"command", sheet, kNext});
    Platctl({"command", sheet, kNext});
    EXPECT_EQ(program->wait(30000), 0);
    EXPECT_EQ(ManagerArguments(argsFile),
              "1\nC:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Vexov2.ini\n");
}

TEST_F(Wizard, CancelOnEitherPageInstallsNothing) {
    for (bool onLicence : {false, true}) {
        SCOPED_TRACE(onLicence);
        if (!program) {
            ::setenv("PLAT_SCREEN", "640x400@96", 1);
            program.emplace(VXSETUP, std::vector<std::string>{});
            ::unsetenv("PLAT_SCREEN");
            sheet.clear();
            for (int tries = 0; sheet.empty() && tries < 200; ++tries) {
                Platctl({"wait", "-", "-", "20"});
                for (const std::string& line : Platctl({"windows"}))
                    if (line.find("Afx:") != std::string::npos) sheet = line.substr(0, line.find(' '));
            }
        }
        if (onLicence) {
            Platctl({"command", sheet, kNext});
        }
        Platctl({"command", sheet, kCancel});
        EXPECT_EQ(program->wait(30000), 0);
        program.reset();
        EXPECT_FALSE(Installed());
        EXPECT_FALSE(ManagerArguments(argsFile, 1));
    }
}

TEST_F(Wizard, TheBannerTakesTheHandCursorAndOpensTheMakersPage) {
    // Below the banner: the normal cursor, and a click does nothing.
    Platctl({"tap", sheet, "320", "120"});
    EXPECT_EQ(Platctl({"send", sheet, std::to_string(kSetCursor), sheet, kOverClient}),
              std::vector<std::string>{"0"});
    Platctl({"tap", sheet, "320", "40"});
    EXPECT_EQ(Platctl({"send", sheet, std::to_string(kSetCursor), sheet, kOverClient}),
              std::vector<std::string>{"1"});
    EXPECT_EQ(BrowserStarts(), "https://vexo.example.org/\n");
    Platctl({"command", sheet, kCancel});
    EXPECT_EQ(program->wait(30000), 0);
}
