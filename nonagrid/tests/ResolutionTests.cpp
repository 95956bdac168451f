// On a screen that is neither 240x320 nor a whole multiple of it, the game says so and does not start.
#include "nonagrid/GameApp.h"

#include "plat/Icons.h"
#include "plat/MessageBox.h"
#include "plat/gfx/IconImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Initialising this constant sets the variable before main runs, so the 320x240 size is in place
// before the test builds the app and the host. setenv returns 0 on success, and the test asserts
// that first, since its checks mean nothing at another size.
const bool kScreenSized = setenv("PLAT_SCREEN", "320x240@96", 1) == 0;

}  // namespace

TEST(NonagridResolution, AnotherScreenShowsTheMessageAndStopsStartUp) {
    ASSERT_TRUE(kScreenSized);
    testsupport::TempDeviceRoot root;
    fs::create_directories(root.device() / "Program Files");
    fs::copy_file(NONAGRID_PACK, root.device() / "Program Files" / "Gfx.dat");
    plat::MessageBoxResponder::clearCalls();
    plat::MessageBoxResponder::answerWithDefaultButtons();
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    // A known cursor is set beforehand so that the check after Start has something to compare
    // with.
    SetCursor(arrow);
    GameApp app;
    plat::edge::Host host(app);
    EXPECT_NE(host.Start(), 0);
    EXPECT_EQ(plat::gfx::currentCursor(), arrow) << "no wait cursor is left";
    host.Finish();
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Not supported display resolution!");
    EXPECT_EQ(calls[0].caption, u"Error");
}
