// The real nonagrid program in a device root, driven from another process through platctl as a player's tools
// would: wait for its window, tap Go, take shots, close it, and find the saved state beside the program.
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runToEnd(NONAGRID_PLATCTL, args, 60000);
}

}  // namespace

TEST(NonagridProgram, StartsOnTheMenuPlaysAGameAndSavesItsStateOnClose) {
    testsupport::TempDeviceRoot root;
    const fs::path folder = root.device() / "Program Files" / "Nonagrid";
    fs::create_directories(folder);
    fs::copy_file(NONAGRID_PROGRAM, folder / "nonagrid");
    fs::permissions(folder / "nonagrid", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(NONAGRID_PACK, folder / "Gfx.dat");

    setenv("PLAT_SCREEN", "240x320@96", 1);
    ChildProcess game(folder / "nonagrid", {});
    ASSERT_TRUE(game.started());
    const Outcome wait = platctl({"wait", "-", "Corvel Nonagrid", "30"});
    ASSERT_EQ(wait.exitCode, 0);
    ASSERT_EQ(wait.lines.size(), 1u);
    const std::string window = wait.lines[0];

    const fs::path menuShot = root.device() / "menu.png";
    ASSERT_EQ(platctl({"shot", "screen", menuShot.string()}).exitCode, 0);
    const auto menu = testsupport::readPng(menuShot);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->width, 240);
    EXPECT_EQ(menu->height, 320);

    // Go on "Easy", then a tap on the board and the key that moves the selection.
    EXPECT_EQ(platctl({"tap", window, "187", "153"}).exitCode, 0);
    EXPECT_EQ(platctl({"key", window, "39"}).exitCode, 0);
    // The board's light paper shows where the menu's dark panel was, once the new game is on screen.
    const fs::path gameShot = root.device() / "game.png";
    bool boardShown = false;
    for (int attempt = 0; attempt < 300 && !boardShown; ++attempt) {
        ASSERT_EQ(platctl({"shot", "screen", gameShot.string()}).exitCode, 0);
        const auto board = testsupport::readPng(gameShot);
        ASSERT_TRUE(board);
        boardShown = (board->at(30, 80) & 0xFF) > 0xC0u;
    }
    EXPECT_TRUE(boardShown);

    EXPECT_EQ(platctl({"post", window, "16", "0", "0"}).exitCode, 0);  // WM_CLOSE
    EXPECT_EQ(game.wait(60000), 0);
    ASSERT_TRUE(fs::exists(folder / "Nonagrid.cfg"));
    EXPECT_EQ(fs::file_size(folder / "Nonagrid.cfg"), 2207u);
    std::ifstream in(folder / "Nonagrid.cfg", std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "NGCFG1.0");
}

TEST(NonagridProgram, EndsWithAFailureOnAScreenItCannotFill) {
    testsupport::TempDeviceRoot root;
    const fs::path folder = root.device() / "Program Files" / "Nonagrid";
    fs::create_directories(folder);
    fs::copy_file(NONAGRID_PROGRAM, folder / "nonagrid");
    fs::copy_file(NONAGRID_PACK, folder / "Gfx.dat");

    // The resolution message waits for its OK, read and pressed from outside as a user would.
    setenv("PLAT_SCREEN", "320x240@96", 1);
    ChildProcess game(folder / "nonagrid", {});
    ASSERT_TRUE(game.started());
    const Outcome wait = platctl({"wait", "plat.MessageBox", "Error", "30"});
    ASSERT_EQ(wait.exitCode, 0);
    const std::string box = wait.lines.at(0);
    const auto parts = platctl({"children", box}).lines;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].find(" \"Not supported display resolution!\" "), std::string::npos) << parts[0];
    EXPECT_NE(parts[1].find(" 1 plat.MessageBoxButton \"OK\" "), std::string::npos) << parts[1];
    EXPECT_EQ(game.wait(0), -1) << "the program waits for the answer";
    EXPECT_EQ(platctl({"tap", parts[1].substr(0, parts[1].find(' ')), "5", "5"}).exitCode, 0);
    EXPECT_EQ(game.wait(60000), 1) << "start-up stopped, no crash";
}
