// The installer program driven from another process through platctl, as a user would drive it: its two pages
// as kept pictures, Next on the licence page installing and ending the program, Cancel installing nothing.
#include "DesktopFixture.h"

#include "plat/DeviceRoot.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace vxsetup_test;
using testsupport::ChildProcess;

constexpr char kNext[] = "12324";  // ID_WIZNEXT
constexpr char kBack[] = "12323";  // ID_WIZBACK
constexpr char kCancel[] = "2";

std::vector<std::string> Platctl(const std::vector<std::string>& args) {
    ChildProcess process(PLATCTL, args);
    std::vector<std::string> lines;
    while (auto line = process.readLine(30000)) lines.push_back(*line);
    EXPECT_EQ(process.wait(30000), 0) << args[0];
    return lines;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setPathSpace(plat::PathSpace::Desktop);
        InstallStandInManager(managerHost, argsFile);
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

    bool Installed() {
        plat::setPathSpace(plat::PathSpace::Desktop);
        const bool any = fs::exists(Host(kInstallFolder));
        plat::setPathSpace(plat::PathSpace::Device);
        return any;
    }

    testsupport::TempDeviceRoot root;
    fs::path managerHost, argsFile;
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
