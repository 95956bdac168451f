// The program `vexo` while the device screen turns under it, driven by platctl as the user's turning would be: the
// main window and an open dialog take the turned screen and lay themselves out again, on both densities.
#include "VexoProgramFixture.h"

#include "testsupport/GoldenImage.h"

#include <csignal>

namespace {

using vexotest::firstLine;
using vexotest::platctl;
using vexotest::VexoProgram;
namespace fs = std::filesystem;

constexpr int kExitCommand = 32784;
constexpr int kNewDownloadCommand = 32771;  // "New": the Add Download dialog
constexpr int kCancel = 2;

struct Screen {
    const char* setting;   // PLAT_SCREEN
    const char* portrait;  // as platctl turn prints it
    const char* landscape;
    int width, height, bar;  // the portrait screen, the title and menu bars' height
};
const Screen kScreens[] = {{"240x320@96", "240x320@96", "320x240@96", 240, 320, 26},
                           {"480x640@192", "480x640@192", "640x480@192", 480, 640, 52}};

// The window's x,y,w,h from platctl's list of top-level windows (its last fields: the place, then visibility).
std::string placeOf(const std::string& window) {
    for (const std::string& line : platctl({"windows"}).lines) {
        if (line.rfind(window + " ", 0) != 0) continue;
        const size_t end = line.rfind(' ');
        const size_t start = line.rfind(' ', end - 1) + 1;
        return line.substr(start, end - start);
    }
    return "";
}

// Between the title bar and the menu bar of a screen that wide and high.
std::string workArea(int width, int height, int bar) {
    return "0," + std::to_string(bar) + "," + std::to_string(width) + "," + std::to_string(height - 2 * bar);
}

std::string sizeOf(const char* mode) { return std::string(mode).substr(0, std::string(mode).find('@')); }

}  // namespace

class VexoTurning : public VexoProgram {
protected:
    // The window's picture against turn_<name>_<screen>.png, once its thread has handled the commands posted to it.
    void expectPicture(const std::string& window, const std::string& name, const char* mode) {
        ASSERT_EQ(platctl({"settle", window, "30"}).exitCode, 0);
        const fs::path shot = root.device() / (name + ".png");
        ASSERT_EQ(platctl({"shot", window, shot.string()}).exitCode, 0);
        const auto picture = testsupport::readPng(shot);
        ASSERT_TRUE(picture);
        const std::string golden = "turn_" + name + "_" + sizeOf(mode) + ".png";
        EXPECT_SURFACE_MATCHES_PNG(*picture, fs::path(MAINWND_GOLDEN_DIR) / golden);
    }
};

TEST_F(VexoTurning, TheMainWindowAndAnOpenDialogFollowTheScreenAroundAndBack) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.setting);
        ::setenv("PLAT_SCREEN", screen.setting, 1);
        std::string window;
        auto vexo = start(window);
        ::unsetenv("PLAT_SCREEN");
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        const std::string portraitPlace = workArea(screen.width, screen.height, screen.bar);
        EXPECT_EQ(placeOf(window), portraitPlace);
        expectPicture(window, "home", screen.portrait);

        EXPECT_EQ(platctl({"turn", "landscape"}).lines, std::vector<std::string>{screen.landscape});
        EXPECT_EQ(placeOf(window), workArea(screen.height, screen.width, screen.bar)) << "the window follows the screen";
        expectPicture(window, "home", screen.landscape);

        ASSERT_EQ(platctl({"command", window, std::to_string(kNewDownloadCommand)}).exitCode, 0);
        const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
        ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
        expectPicture(dialog, "adddownload", screen.landscape);
        EXPECT_EQ(platctl({"turn", "portrait"}).lines, std::vector<std::string>{screen.portrait});
        expectPicture(dialog, "adddownload", screen.portrait);
        ASSERT_EQ(platctl({"command", dialog, std::to_string(kCancel)}).exitCode, 0);

        EXPECT_EQ(placeOf(window), portraitPlace) << "and back";
        expectPicture(window, "home", screen.portrait);
        ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
        EXPECT_EQ(vexo->wait(30000), 0);
    }
}
