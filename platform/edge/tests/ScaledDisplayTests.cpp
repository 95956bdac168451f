// A game made for 240x320 on a 480x640 screen: its display keeps the size it asked for, the flip shows every
// pixel as a 2x2 block, and the stylus arrives in the game's pixels.
#include "plat/edge/Application.h"

#include "plat/Gui.h"
#include "plat/Shell.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace plat::edge;

namespace {

const bool kScreenSized = setenv("PLAT_SCREEN", "480x640@192", 1) == 0;

struct SmallGame : Application {
    int lastX = -1, lastY = -1;
    bool enlarge = true;
    int OnDisplayConfig(DisplayConfig& c) override {
        c.width = 240;
        c.height = 320;
        c.enlarge = enlarge;
        return 0;
    }
    void OnStylusDown(int x, int y) override { lastX = x, lastY = y; }
};

}  // namespace

TEST(EdgeScaledDisplay, AGameForAQuarterOfTheScreenIsShownEnlarged) {
    ASSERT_TRUE(kScreenSized);
    SmallGame game;
    Host host(game);
    ASSERT_EQ(host.Start(), 0);
    Display& display = host.GetDisplay();
    EXPECT_EQ(display.Width(), 240);
    EXPECT_EQ(display.Height(), 320);
    EXPECT_EQ(display.Scale(), 2);
    display.BackBuffer().Fill(0x102030);
    const RECT pixel{10, 20, 11, 21};
    display.BackBuffer().Fill(0xFFEEDD, &pixel);
    display.Flip();
    {
        std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
        const plat::gfx::Surface& screen = plat::gfx::screenSurface();
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(screen.at(20 + dx, 40 + dy) & 0xFFFFFF, 0xFFEEDDu);
        EXPECT_EQ(screen.at(22, 40) & 0xFFFFFF, 0x102030u);
        EXPECT_EQ(screen.at(479, 639) & 0xFFFFFF, 0x102030u);
    }
    plat::injectStylusDown(301, 401);
    host.Step();
    EXPECT_EQ(game.lastX, 150);
    EXPECT_EQ(game.lastY, 200);
    host.Finish();
}

TEST(EdgeScaledDisplay, AGameThatAsksForNoEnlargementGetsTheWholeScreen) {
    ASSERT_TRUE(kScreenSized);
    SmallGame game;
    game.enlarge = false;
    Host host(game);
    ASSERT_EQ(host.Start(), 0);
    EXPECT_EQ(host.GetDisplay().Width(), 480);
    EXPECT_EQ(host.GetDisplay().Height(), 640);
    EXPECT_EQ(host.GetDisplay().Scale(), 1);
    host.Finish();
}

// The screen turned under a running game: the game keeps its display and what it drew, shown as large as the
// turned screen holds it in the middle, black beside it; the stylus still arrives in the game's pixels. Turned back,
// the picture is the enlarged one again, pixel for pixel.
TEST(EdgeScaledDisplay, ATurnedScreenShowsTheSameDisplayFittedWithin) {
    ASSERT_TRUE(kScreenSized);
    SmallGame game;
    Host host(game);
    ASSERT_EQ(host.Start(), 0);
    Display& display = host.GetDisplay();
    display.BackBuffer().Fill(0x102030);
    const RECT block{100, 100, 140, 140};
    display.BackBuffer().Fill(0xFFEEDD, &block);
    display.Flip();
    auto screenAt = [](int x, int y) {
        std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
        return plat::gfx::screenSurface().at(x, y) & 0xFFFFFF;
    };

    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    host.Step();
    EXPECT_EQ(display.Width(), 240);
    EXPECT_EQ(display.Height(), 320);
    // 640x480 holds the 240x320 display 1.5 times: 360x480, from x = 140.
    EXPECT_EQ(screenAt(139, 240), 0u) << "black beside the picture";
    EXPECT_EQ(screenAt(500, 240), 0u);
    EXPECT_EQ(screenAt(141, 1), 0x102030u);
    EXPECT_EQ(screenAt(140 + 180, 180), 0xFFEEDDu) << "the block at (120, 120) of the display";
    EXPECT_EQ(screenAt(499, 479), 0x102030u);
    plat::injectStylusDown(140 + 225, 300);
    host.Step();
    EXPECT_EQ(game.lastX, 150);
    EXPECT_EQ(game.lastY, 200);

    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Portrait));
    host.Step();
    display.Flip();
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(screenAt(200 + dx, 200 + dy), 0xFFEEDDu);
    EXPECT_EQ(screenAt(198, 200), 0x102030u);
    EXPECT_EQ(screenAt(479, 639), 0x102030u);
    plat::injectStylusDown(301, 401);
    host.Step();
    EXPECT_EQ(game.lastX, 150);
    EXPECT_EQ(game.lastY, 200);
    host.Finish();
}
