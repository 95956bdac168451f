// The real nonagrid program in a device root, driven from another process through platctl as a player's tools
// would: wait for its window, tap Go, take shots, close it, and find the saved state beside the program.
#include "nonagrid/SavedState.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/MessageWalk.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runPlatctl(NONAGRID_PLATCTL, args, 60000);
}

constexpr int kVkReturn = 13, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
constexpr UINT kClose = 0x0010, kCommand = 0x0111, kSystemCommand = 0x0112;
constexpr size_t kWallpaperAt = 32, kBestTimesAt = 436;
constexpr int kWaitForFileMs = 60000;

// The program and its image pack installed in a fresh device root, as the installer lays them out.
struct Installed {
    testsupport::TempDeviceRoot root;
    fs::path folder = root.device() / "Program Files" / "Nonagrid";
    Installed() {
        fs::create_directories(folder);
        fs::copy_file(NONAGRID_PROGRAM, folder / "nonagrid");
        fs::permissions(folder / "nonagrid", fs::perms::owner_all, fs::perm_options::add);
        fs::copy_file(NONAGRID_PACK, folder / "Gfx.dat");
    }
    fs::path stateFile() const { return folder / "Nonagrid.cfg"; }
    std::vector<uint8_t> state() const {
        std::ifstream in(stateFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    uint32_t stateWord(size_t at) const {
        const std::vector<uint8_t> bytes = state();
        if (bytes.size() != kStateFileSize) return 0;
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    }
    // Waits until the saved state shows what is wanted: the program writes it when it gets there.
    bool stateShows(const std::function<bool()>& wanted) const {
        return testsupport::waitUntil(wanted, std::chrono::milliseconds(kWaitForFileMs));
    }
};

std::string gameWindow() {
    const Outcome wait = platctl({"wait", "-", "Corvel Nonagrid", "30"});
    return wait.exitCode == 0 && wait.lines.size() == 1 ? wait.lines[0] : std::string();
}

void keys(const std::string& window, int vk, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(platctl({"key", window, std::to_string(vk)}).exitCode, 0);
}

// The menu's "Change Wallpaper", until the next wallpaper shows in the screen's corner.
void changeWallpaper(const Installed& game, const std::string& window) {
    const fs::path shot = game.root.device() / "shot.png";
    auto corner = [&] {
        EXPECT_EQ(platctl({"shot", "screen", shot.string()}).exitCode, 0);
        const auto picture = testsupport::readPng(shot);
        return picture ? picture->at(2, 2) : 0u;
    };
    const uint32_t firstWallpaper = corner();
    keys(window, kVkDown, 5);  // from "Easy" to "Change Wallpaper"
    keys(window, kVkReturn);
    ASSERT_TRUE(testsupport::waitUntil([&] { return corner() != firstWallpaper; })) << "the next wallpaper shows";
}

// A saved game of the level with one cell left to fill; the cell and its digit.
struct OneCellLeft {
    int x = -1, y = -1, digit = 0;
};
OneCellLeft saveGameWithOneCellLeft(const fs::path& file, int level) {
    GameSession session;
    NextRandom(11);
    session.NewGame(level);
    OneCellLeft left;
    for (int cell = 0; cell < kCellCount; ++cell) {
        if (Engine().board[cell] & kGivenBit) continue;
        const int digit = GetSolutionDigit(cell);
        if (left.x < 0) left = OneCellLeft{cell % 9, cell / 9, digit};
        else session.EnterDigit(cell % 9, cell / 9, digit);
    }
    std::vector<uint8_t> bytes(kStateFileSize);
    StoreSavedState(bytes.data(), session, 0);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return left;
}

// A saved game of the easy level whose first open cell in the middle of a block carries all nine pencil marks;
// that cell.
POINT saveGameWithAMarkedCell(const fs::path& file) {
    GameSession session;
    NextRandom(5);
    session.NewGame(0);
    POINT marked{-1, -1};
    for (int cell = 0; cell < kCellCount && marked.x < 0; ++cell) {
        const int x = cell % 9, y = cell / 9;
        if (x % 3 != 1 || y % 3 != 1 || (Engine().board[cell] & kGivenBit)) continue;
        session.SetMark(cell, 0x3FE);  // bits 1 to 9
        marked = POINT{x, y};
    }
    std::vector<uint8_t> bytes(kStateFileSize);
    StoreSavedState(bytes.data(), session, 0);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return marked;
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
    EXPECT_TRUE(testsupport::waitUntil([&] {
        if (platctl({"shot", "screen", gameShot.string()}).exitCode != 0) return false;
        const auto board = testsupport::readPng(gameShot);
        return board && (board->at(30, 80) & 0xFF) > 0xC0u;
    })) << "the board shows";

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
    ASSERT_EQ(platctl({"settle", box, "30"}).exitCode, 0);  // found by its title while its parts may still be coming
    const auto parts = platctl({"children", box}).lines;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].find(" \"Not supported display resolution!\" "), std::string::npos) << parts[0];
    EXPECT_NE(parts[1].find(" 1 plat.MessageBoxButton \"OK\" "), std::string::npos) << parts[1];
    EXPECT_EQ(game.wait(0), -1) << "the program waits for the answer";
    EXPECT_EQ(platctl({"tap", parts[1].substr(0, parts[1].find(' ')), "5", "5"}).exitCode, 0);
    EXPECT_EQ(game.wait(60000), 1) << "start-up stopped, no crash";
}

// The resolution message on each screen the game cannot fill: shown as the device shows a message, under the title
// bar with its OK on the soft keys; the OK soft key answers it; standard error names the screen and what the game
// takes. An end signal while it waits ends the program at once.
TEST(NonagridProgram, TheResolutionMessageHasTheDevicesScreenAndEndsOnASignal) {
    struct Case {
        const char* screen;
        bool signalled;  // ended by SIGTERM, else by the soft key
    } cases[] = {{"320x240@96", false}, {"480x480@192", true}, {"640x480@192", false}, {"240x240@96", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        Installed game;
        setenv("PLAT_SCREEN", c.screen, 1);
        ChildProcess program(game.folder / "nonagrid", {}, testsupport::ChildOutput::WithErrors);
        ASSERT_TRUE(program.started());
        const Outcome wait = platctl({"wait", "plat.MessageBox", "Error", "30"});
        ASSERT_EQ(wait.exitCode, 0);
        const std::string box = wait.lines.at(0);
        ASSERT_EQ(platctl({"settle", box, "30"}).exitCode, 0);  // shown once made, with its soft keys
        const Outcome bars = platctl({"bars"});
        ASSERT_EQ(bars.lines.size(), 2u);
        EXPECT_EQ(bars.lines[0], box + " \"Error\"");
        EXPECT_EQ(bars.lines[1], "\"\" \"OK\"") << "the box's OK on the right soft key";
        if (c.signalled) program.kill(SIGTERM);
        else EXPECT_EQ(platctl({"key", box, "113"}).exitCode, 0);  // VK_F2
        const std::string size = std::string(c.screen).substr(0, std::string(c.screen).find('@'));
        EXPECT_EQ(program.readLine(60000), "nonagrid: cannot start: the screen is " + size +
                                               "; the game needs 240x320 or a whole multiple of it, such as 480x640");
        EXPECT_EQ(program.wait(60000), 1) << "start-up stopped, no crash";
    }
}

// The screen turned in the middle of a game, and back: the game plays on, its portrait picture shown within the
// landscape screen meanwhile, and no message comes up. Once turned back the screen is the game's as before.
TEST(NonagridProgram, ATurnMidGameAndBackLeavesTheGamePlaying) {
    Installed game;
    setenv("PLAT_SCREEN", "240x320@96", 1);
    ChildProcess program(game.folder / "nonagrid", {});
    ASSERT_TRUE(program.started());
    const std::string window = gameWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(platctl({"tap", window, "187", "153"}).exitCode, 0);  // Go on "Easy"
    const fs::path shot = game.root.device() / "shot.png";
    // The board's light paper at a point of the game's display, where the screen shows it.
    auto boardAt = [&](int x, int y) {
        EXPECT_EQ(platctl({"shot", "screen", shot.string()}).exitCode, 0);
        const auto picture = testsupport::readPng(shot);
        return picture && (picture->at(x, y) & 0xFF) > 0xC0u;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return boardAt(30, 80); })) << "no game on the board";

    const Outcome turn = platctl({"turn", "landscape"});
    EXPECT_EQ(turn.exitCode, 0);
    EXPECT_EQ(turn.lines, std::vector<std::string>{"320x240@96"});
    EXPECT_EQ(platctl({"settle", window, "30"}).exitCode, 0);
    EXPECT_EQ(platctl({"wait", "plat.MessageBox", "-", "0"}).exitCode, 1) << "a message came up";
    EXPECT_EQ(program.wait(0), -1) << "the game ended";
    // 240x320 shown at three quarters within 320x240: from x = 70.
    EXPECT_TRUE(boardAt(70 + 30 * 3 / 4, 80 * 3 / 4)) << "the board is not shown in landscape";
    const auto landscape = testsupport::readPng(shot);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->width, 320);
    EXPECT_EQ(landscape->at(10, 120) & 0xFFFFFF, 0u) << "black beside the picture";

    EXPECT_EQ(platctl({"turn", "portrait"}).exitCode, 0);
    EXPECT_EQ(platctl({"settle", window, "30"}).exitCode, 0);
    EXPECT_TRUE(boardAt(30, 80)) << "the board is not back";
    // Still playing: the selection moves, and the game ends as after Exit with its board saved.
    keys(window, kVkRight);
    EXPECT_EQ(platctl({"post", window, std::to_string(kClose), "0", "0"}).exitCode, 0);
    EXPECT_EQ(program.wait(60000), 0);
    const std::vector<uint8_t> bytes = game.state();
    ASSERT_EQ(bytes.size(), kStateFileSize);
    GameSession session;
    int wallpaper = 0;
    ASSERT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), SavedStateRead::Restored);
    EXPECT_TRUE(session.inProgress) << "the game in progress is saved";
    EXPECT_FALSE(IsSolved());
}

// A game with pencil marks, turned to landscape: the portrait picture is shown at another size, and the marks stay
// digits a player can read (drawn in the ink of their picture), not smudges of paper and ink.
TEST(NonagridProgram, PencilMarksStayLegibleOnATurnedScreen) {
    struct Case {
        const char* screen;
        int width, height;  // turned
    };
    const Case cases[] = {{"240x320@96", 320, 240}, {"480x640@192", 640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        Installed game;
        const POINT cell = saveGameWithAMarkedCell(game.stateFile());
        ASSERT_GE(cell.x, 0);
        setenv("PLAT_SCREEN", c.screen, 1);
        ChildProcess program(game.folder / "nonagrid", {});
        ASSERT_TRUE(program.started());
        const std::string window = gameWindow();
        ASSERT_FALSE(window.empty());
        keys(window, kVkReturn);  // Go on "Continue"
        ASSERT_EQ(platctl({"turn", "landscape"}).exitCode, 0);
        // The cell's square on the turned screen: the display (240x320) as high as the screen, in its middle.
        const int shownW = c.height * 240 / 320, left = (c.width - shownW) / 2;
        auto shown = [&](int displayAt) { return displayAt * c.height / 320; };
        const int x0 = 11 + (cell.x % 3) * 23 + (cell.x / 3) * 71, y0 = 42 + (cell.y % 3) * 23 + (cell.y / 3) * 71;
        const fs::path shot = game.root.device() / "marks.png";
        // Pixels nearly as dark as the marks' ink: a shrunk mark averages every ink pixel with the paper around.
        auto inkPixels = [&] {
            EXPECT_EQ(platctl({"shot", "screen", shot.string()}).exitCode, 0);
            const auto picture = testsupport::readPng(shot);
            if (!picture || picture->width != c.width) return -1;
            int count = 0;
            for (int y = shown(y0) + 1; y < shown(y0 + 22) - 1; ++y)
                for (int x = left + shown(x0) + 1; x < left + shown(x0 + 22) - 1; ++x) {
                    const uint32_t p = picture->at(x, y);
                    const int luminance = (30 * int((p >> 16) & 0xFF) + 59 * int((p >> 8) & 0xFF) + 11 * int(p & 0xFF)) / 100;
                    count += luminance < 130;
                }
            return count;
        };
        int ink = -1;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (ink = inkPixels()) >= 30; }))
            << "nine marks leave " << ink << " ink pixels";
        EXPECT_EQ(platctl({"post", window, std::to_string(kClose), "0", "0"}).exitCode, 0);
        EXPECT_EQ(program.wait(60000), 0);
    }
}

// The game is finished by keys as a player would; then the program is killed without a chance to save. The best
// time is in the file all the same, and the file loads whole.
TEST(NonagridProgram, AKillAfterAFinishedGameKeepsTheBestTime) {
    Installed game;
    constexpr int kLevel = 2;
    const OneCellLeft left = saveGameWithOneCellLeft(game.stateFile(), kLevel);
    ASSERT_GE(left.x, 0);
    ASSERT_EQ(game.stateWord(kBestTimesAt + 4 * kLevel), 0u);

    setenv("PLAT_SCREEN", "240x320@96", 1);
    ChildProcess program(game.folder / "nonagrid", {});
    ASSERT_TRUE(program.started());
    const std::string window = gameWindow();
    ASSERT_FALSE(window.empty());
    keys(window, kVkReturn);  // Go on "Continue"
    keys(window, kVkRight);   // the grid's first key selects the centre cell
    keys(window, left.x < 4 ? kVkLeft : kVkRight, std::abs(left.x - 4));
    keys(window, left.y < 4 ? kVkUp : kVkDown, std::abs(left.y - 4));
    keys(window, kVkReturn);  // opens the entry box
    keys(window, kVkDown);    // the first key picks 1
    keys(window, kVkRight, (left.digit - 1) % 3);
    keys(window, kVkDown, (left.digit - 1) / 3);
    keys(window, kVkReturn);  // writes the digit: the game is won
    EXPECT_TRUE(game.stateShows([&] { return game.stateWord(kBestTimesAt + 4 * kLevel) != 0; }));

    program.kill(SIGKILL);
    EXPECT_EQ(program.wait(60000), -SIGKILL);
    const std::vector<uint8_t> bytes = game.state();
    ASSERT_EQ(bytes.size(), kStateFileSize);
    GameSession session;
    int wallpaper = 0;
    ASSERT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), SavedStateRead::Restored);
    EXPECT_TRUE(IsSolved());
    EXPECT_NE(session.BestTime(), 0u);
    EXPECT_FALSE(fs::exists(game.folder / "Nonagrid.cfg.tmp"));
}

// Each road by which the system, the terminal or another program closes the game (SIGTERM, SIGINT, SIGHUP, a
// close posted to its window) ends it as after Exit, with what only an exit writes (here the wallpaper choice) in
// the file.
TEST(NonagridProgram, EachRoadFromOutsideEndsItCleanlyAndSavesTheState) {
    struct Road {
        const char* name;
        std::function<void(ChildProcess&, const std::string& window)> end;
    };
    const auto signal = [](int number) { return [number](ChildProcess& game, const std::string&) { game.kill(number); }; };
    const Road roads[] = {
        {"SIGTERM", signal(SIGTERM)},
        {"SIGINT", signal(SIGINT)},
        {"SIGHUP", signal(SIGHUP)},
        {"a close from another program",
         [](ChildProcess&, const std::string& window) {
             EXPECT_EQ(platctl({"post", window, std::to_string(kClose), "0", "0"}).exitCode, 0);
         }},
    };
    setenv("PLAT_SCREEN", "240x320@96", 1);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Installed game;
        ChildProcess program(game.folder / "nonagrid", {});
        ASSERT_TRUE(program.started());
        const std::string window = gameWindow();
        ASSERT_FALSE(window.empty());
        ASSERT_NO_FATAL_FAILURE(changeWallpaper(game, window));

        road.end(program, window);
        EXPECT_EQ(program.wait(60000), 0);
        EXPECT_EQ(game.stateWord(kWallpaperAt), 1u);
    }
}

// Every message from another process, posted and sent with parameters the game never gave out, at each of its
// windows: it runs on, settles, and a close still ends it as after Exit.
TEST(NonagridProgram, EveryMessageFromAnotherProcessLeavesItRunning) {
    Installed game;
    setenv("PLAT_SCREEN", "240x320@96", 1);
    ChildProcess program(game.folder / "nonagrid", {});
    ASSERT_TRUE(program.started());
    const std::string window = gameWindow();
    ASSERT_FALSE(window.empty());
    const testsupport::WalkPlan plan = testsupport::walkPlan({kClose, kCommand, kSystemCommand});
    for (HWND each : testsupport::windowsToWalk(program.pid()))
        ASSERT_TRUE(testsupport::walkMessages(program.pid(), each, plan)) << "at window " << each;

    const HWND hwnd = reinterpret_cast<HWND>(std::stoull(window, nullptr, 16));
    ASSERT_TRUE(testsupport::runsAndSettles(program.pid(), hwnd));
    const Outcome windows = platctl({"windows"});
    EXPECT_TRUE(std::any_of(windows.lines.begin(), windows.lines.end(),
                            [&](const std::string& line) { return line.rfind(window + " ", 0) == 0; }));
    EXPECT_EQ(platctl({"post", window, std::to_string(kClose), "0", "0"}).exitCode, 0);
    EXPECT_EQ(program.wait(60000), 0);
}

// A start-up that cannot go on ends with code 1 and says why on standard error.
TEST(NonagridProgram, AFailedStartSaysWhyOnStandardError) {
    struct Case {
        const char* what;
        std::function<void(const Installed&)> spoil;
        std::string said;
    };
    const Case cases[] = {
        {"no image pack", [](const Installed& game) { fs::remove(game.folder / "Gfx.dat"); },
         "the image pack \\Program Files\\Nonagrid\\Gfx.dat is missing or is not an image pack"},
        {"a garbage image pack",
         [](const Installed& game) { std::ofstream(game.folder / "Gfx.dat", std::ios::trunc) << "not a pack"; },
         "the image pack \\Program Files\\Nonagrid\\Gfx.dat is missing or is not an image pack"},
        {"the saved game is a folder", [](const Installed& game) { fs::create_directory(game.stateFile()); },
         "the saved game \\Program Files\\Nonagrid\\Nonagrid.cfg cannot be opened for reading and writing: it is "
         "a folder"},
    };
    setenv("PLAT_SCREEN", "240x320@96", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed game;
        c.spoil(game);
        const Outcome run =
            testsupport::runToEnd(game.folder / "nonagrid", {}, 60000, testsupport::ChildOutput::WithErrors);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0], "nonagrid: cannot start: " + c.said);
    }
}
