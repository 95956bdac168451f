// The setup library run by the device's cabinet installer in a process of its own, on the screen this test was
// started with: installing picks the skin and switches the item on, removing switches it off; each change reaches
// a window of this process as the Today screen's broadcast.
#include "SetupValues.h"

#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/SystemMetrics.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace setup_test;
namespace fs = std::filesystem;

class CabInstall : public ::testing::Test {
protected:
    void SetUp() override { listener = OpenListener(); }
    void TearDown() override { DestroyWindow(listener); }

    // Runs the installer to its end, answering the broadcasts it sends meanwhile.
    // Runs the installer to its end; the user presses OK on the "VGA" note when the setup library shows it.
    int RunInstaller(const std::vector<std::string>& args) {
        testsupport::ChildProcess installer(CABINSTALL, args);
        for (int waited = 0; waited < 60000; waited += 20) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            if (HWND note = ::FindWindow(nullptr, u"VGA"); note && ::IsWindowVisible(note)) {
                sawScreenNote = true;
                ::PostMessage(note, WM_COMMAND, IDOK, 0);
            }
            if (const int code = installer.wait(20); code != -1) return code;
        }
        return -1;
    }

    bool sawScreenNote = false;

    testsupport::TempDeviceRoot root;
    HWND listener = nullptr;
};

}  // namespace

TEST_F(CabInstall, RunsTheSetupLibraryOnInstallAndOnRemoval) {
    const bool high = GetSystemMetrics(SM_CXSCREEN) > 479;
    const fs::path folder = testsupport::hostPath(u"\\Program Files\\Tessera");

    ASSERT_EQ(RunInstaller({TESSERA_CAB}), 0);
    EXPECT_EQ(sawScreenNote, high);
    EXPECT_EQ(ReadSkinBytes(), high ? std::u16string(u"theme_hr.skn", 13) : std::u16string(u"theme_lr.skn", 13));
    EXPECT_EQ(fs::exists(folder / "theme_hr.skn"), high);
    EXPECT_EQ(fs::exists(folder / "theme_lr.skn"), !high);
    EXPECT_EQ(ReadDword(kItemKey, u"enabled"), 1u);
    EXPECT_EQ(Listener::changes, std::vector<WPARAM>{0xF2});
    // The item has written its settings meanwhile.
    std::ofstream(folder / "config.ini") << "x";
    Listener::changes.clear();
    ASSERT_EQ(RunInstaller({"--uninstall", "Tessera Today"}), 0);
    // Switched off and told before the item's key and files went.
    EXPECT_EQ(Listener::changes, std::vector<WPARAM>{0xF2});
    EXPECT_FALSE(ReadDword(kItemKey, u"enabled"));
    EXPECT_TRUE(ReadSkinBytes().empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(testsupport::hostPath(u"\\Windows\\Tessera Today.so")));
}

TEST_F(CabInstall, RemovalLeavesTheDeviceAsItWasBefore) {
    testsupport::makeStandardDevice();
    const auto before = testsupport::takeDeviceSnapshot();
    ASSERT_EQ(RunInstaller({TESSERA_CAB}), 0);
    ASSERT_EQ(RunInstaller({"--uninstall", "Tessera Today"}), 0);
    EXPECT_EQ(testsupport::takeDeviceSnapshot(), before);
}
