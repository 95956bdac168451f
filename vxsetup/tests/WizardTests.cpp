// The installer program driven from another process through platctl, as a user would drive it: its two pages
// as kept pictures on three screens, Next on the licence page installing and ending the program, Cancel
// installing nothing, the keys of a dialog, and a message box that holds the wizard until it is answered.
#include "DesktopFixture.h"

#include "plat/DeviceRoot.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/MessageWalk.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using namespace vxsetup_test;
using testsupport::ChildProcess;

constexpr char kNext[] = "12324";  // ID_WIZNEXT
constexpr char kBack[] = "12323";  // ID_WIZBACK
constexpr char kCancel[] = "2";
constexpr char kOk[] = "1";
constexpr char kLicence[] = "1006";
constexpr char kReturnKey[] = "13";
constexpr char kEscapeKey[] = "27";
constexpr char kTabKey[] = "9";
constexpr char kSpaceKey[] = "32";

constexpr int kSetCursor = 0x20;  // WM_SETCURSOR
constexpr UINT kClose = 0x10, kCommand = 0x111, kSystemCommand = 0x112;
constexpr char kOverClient[] = "33554433";  // HTCLIENT with WM_MOUSEMOVE

std::vector<std::string> Platctl(const std::vector<std::string>& args) {
    const auto run = testsupport::runPlatctl(PLATCTL, args);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    return run.lines;
}

std::string FirstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

// The children of a window as platctl lists them: id -> place in the window's client area.
std::map<std::string, Box> ChildPlaces(const std::string& window) {
    std::map<std::string, Box> places;
    for (const std::string& line : Platctl({"children", window})) {
        std::istringstream fields(line);
        std::string handle, id;
        fields >> handle >> id;
        Box box;
        char comma;
        std::istringstream(line.substr(line.rfind(' ') + 1)) >> box.left >> comma >> box.top >> comma >> box.width >>
            comma >> box.height;
        places[id] = box;
    }
    return places;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setPathSpace(plat::PathSpace::Desktop);
        InstallStandInManager(managerHost, argsFile);
        browserHost = InstallStandInBrowser();
        plat::setPathSpace(plat::PathSpace::Device);
    }

    void Start(const char* screen = "640x480@96") {
        ::setenv("PLAT_SCREEN", screen, 1);
        program.emplace(VXSETUP, std::vector<std::string>{});
        ::unsetenv("PLAT_SCREEN");
        sheet.clear();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Returns once the program has a window, or after its own limit while it starts.
            testsupport::runPlatctl(PLATCTL, {"wait", "-", "-", "5"});
            // The sheet, not the shell's title bar.
            for (const std::string& line : testsupport::runPlatctl(PLATCTL, {"windows"}).lines)
                if (line.find("Afx:") != std::string::npos) sheet = FirstWord(line);
            return !sheet.empty();
        })) << "no wizard came up";
        Settle();  // made whole: found by its class while its pages may still be coming
    }

    // Commands reach the wizard as posted messages: this returns once its thread has handled them and what they
    // posted in turn, so what is looked at next is what they made of the wizard.
    void Settle() { Platctl({"settle", sheet, "30"}); }

    void ExpectLooksAsKept(const std::string& name) {
        Settle();
        const auto shot = root.scratch() / name;
        Platctl({"shot", sheet, shot.string()});
        const auto picture = testsupport::readPng(shot);
        ASSERT_TRUE(picture);
        EXPECT_SURFACE_MATCHES_PNG(*picture, fs::path(VXSETUP_TEST_DATA) / "golden" / name, 48);
    }

    // What the desktop's browser stand-in has been started with, one line a start.
    std::string BrowserStarts() {
        const fs::path starts = browserHost.parent_path() / "starts";
        testsupport::waitUntil([&] { return fs::exists(starts); });
        return ReadFile(starts);
    }

    // How often the application manager was started.
    size_t ManagerStarts() {
        const std::string starts = ReadFile(argsFile.parent_path() / "starts");
        return size_t(std::count(starts.begin(), starts.end(), '\n'));
    }

    bool Installed() {
        plat::setPathSpace(plat::PathSpace::Desktop);
        const bool any = fs::exists(Host(kInstallFolder));
        plat::setPathSpace(plat::PathSpace::Device);
        return any;
    }

    // The release line under the Read Me page: its ink clear of the page and of the buttons, and drawn on the
    // window's own background (what differs from it is sparse ink, not a box).
    void ExpectReleaseLineFits(int dpi) {
        Settle();
        Box page;
        for (const std::string& line : Platctl({"children", sheet}))
            if (line.find("#32770") != std::string::npos && line.find("Read Me") != std::string::npos) {
                std::istringstream place(line.substr(line.rfind(' ') + 1));
                char comma;
                place >> page.left >> comma >> page.top >> comma >> page.width >> comma >> page.height;
            }
        const Box back = ChildPlaces(sheet)[kBack];
        const auto shot = root.scratch() / "release.png";
        Platctl({"shot", sheet, shot.string()});
        const auto picture = testsupport::readPng(shot);
        ASSERT_TRUE(picture);
        const int top = page.bottom(), bottom = back.top, width = int(picture->width);
        ASSERT_LT(top, bottom);
        const auto background = picture->at(width - 1, top) & 0xFFFFFF;
        int inkTop = bottom, inkBottom = top, inkLeft = width, inkRight = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                if ((picture->at(x, y) & 0xFFFFFF) != background) {
                    inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x + 1);
                }
        ASSERT_LT(inkTop, inkBottom) << "no release line";
        const int room = 3 * dpi / 96;
        EXPECT_GE(inkTop - top, room) << "the line touches the page";
        EXPECT_GE(bottom - inkBottom, room) << "the line touches the buttons";
        // A box fills whole rows in one colour; the strokes of letters are short.
        int longestRun = 0;
        for (int y = inkTop; y < inkBottom; ++y)
            for (int x = inkLeft, run = 0; x < inkRight; ++x) {
                const auto colour = picture->at(x, y) & 0xFFFFFF;
                run = colour != background && x > inkLeft && colour == (picture->at(x - 1, y) & 0xFFFFFF) ? run + 1 : 1;
                if (colour != background) longestRun = std::max(longestRun, run);
            }
        EXPECT_LT(longestRun * 2, inkRight - inkLeft) << "a box behind the line";
    }

    testsupport::TempDeviceRoot root;
    fs::path managerHost, argsFile, browserHost;
    std::optional<ChildProcess> program;
    std::string sheet;
};

}  // namespace

// The licence page shows its font from the first visit on: the second visit looks the same.
TEST_F(Wizard, NextOnTheLicencePageInstallsAndEndsTheProgram) {
    Start();
    ExpectLooksAsKept("readme-640x480.png");
    Platctl({"command", sheet, kNext});
    ExpectLooksAsKept("eula-640x480.png");
    Platctl({"command", sheet, kBack});
    ExpectLooksAsKept("readme-640x480.png");
    Platctl({"command", sheet, kNext});
    ExpectLooksAsKept("eula-640x480.png");
    Platctl({"command", sheet, kNext});
    EXPECT_EQ(program->wait(30000), 0);
    EXPECT_EQ(ManagerArguments(argsFile),
              "1\nC:\\Program Files\\Microsoft ActiveSync\\Vexo Setup\\Vexov2.ini\n");
}

// The window is titled by the step it shows, forward and back.
TEST_F(Wizard, EachPageTitlesTheWindowWithItsStep) {
    Start();
    const auto title = [&] {
        Settle();
        return Platctl({"text", sheet});
    };
    EXPECT_EQ(title(), std::vector<std::string>{"Vexo Setup - Read Me"});
    Platctl({"command", sheet, kNext});
    EXPECT_EQ(title(), std::vector<std::string>{"Vexo Setup - EULA"});
    Platctl({"command", sheet, kBack});
    EXPECT_EQ(title(), std::vector<std::string>{"Vexo Setup - Read Me"});
    Platctl({"command", sheet, kCancel});
    EXPECT_EQ(program->wait(30000), 0);
}

// Buttons side by side inside the window, the licence box inside its page, on a wide, a dense and a narrow screen.
TEST_F(Wizard, ThePagesAndButtonsFitEveryScreen) {
    const struct {
        const char* screen;
        const char* name;
    } screens[] = {{"640x480@96", nullptr}, {"1280x960@192", "1280x960"}, {"240x320@96", "240x320"},
                   {"480x640@192", nullptr}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        Start(s.screen);
        ExpectReleaseLineFits(std::atoi(std::strchr(s.screen, '@') + 1));
        if (s.name) ExpectLooksAsKept(std::string("readme-") + s.name + ".png");
        Platctl({"command", sheet, kNext});
        Settle();
        if (s.name) ExpectLooksAsKept(std::string("eula-") + s.name + ".png");

        const int width = std::atoi(s.screen);
        auto places = ChildPlaces(sheet);
        const Box back = places[kBack], next = places[kNext], cancel = places[kCancel];
        EXPECT_GE(back.left, 0);
        EXPECT_LT(back.right(), next.left);
        EXPECT_LT(next.right(), cancel.left);
        EXPECT_LE(cancel.right(), width);
        std::string eulaPage;
        for (const std::string& line : Platctl({"children", sheet}))
            if (line.find("EULA") != std::string::npos) eulaPage = FirstWord(line);
        const Box licence = ChildPlaces(eulaPage)[kLicence];
        EXPECT_LE(licence.right(), width);
        EXPECT_GT(licence.height, 0);
        Platctl({"command", sheet, kCancel});
        EXPECT_EQ(program->wait(30000), 0);
    }
}

TEST_F(Wizard, CancelOnEitherPageInstallsNothing) {
    for (bool onLicence : {false, true}) {
        SCOPED_TRACE(onLicence);
        Start();
        if (onLicence) Platctl({"command", sheet, kNext});
        Platctl({"command", sheet, kCancel});
        EXPECT_EQ(program->wait(30000), 0);
        EXPECT_FALSE(Installed());
        EXPECT_FALSE(ManagerArguments(argsFile, 1));
    }
}

// Enter goes on (and on the licence page installs), Tab reaches the buttons from the licence box, Space presses
// the focused one, Escape cancels, as in any dialog.
TEST_F(Wizard, TheKeysDriveTheWizard) {
    const struct {
        std::vector<const char*> keys;
        bool installs;
    } cases[] = {
        {{kReturnKey, kReturnKey}, true},
        {{kReturnKey, kEscapeKey}, false},
        {{kReturnKey, kTabKey, kTabKey, kSpaceKey}, true},  // the licence box, Back, Next
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        Start();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The next key goes where the one before has put the focus.
            if (i > 0) Settle();
            Platctl({"key", sheet, c.keys[i]});
        }
        EXPECT_EQ(program->wait(30000), 0);
        EXPECT_EQ(ManagerArguments(argsFile, c.installs ? 30 : 1).has_value(), c.installs);
    }
}

// Next behind "Can not write uninstall information!" must not start a second install.
TEST_F(Wizard, AMessageBoxHoldsTheWizardUntilItIsAnswered) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    plat::setPathSpace(plat::PathSpace::Device);
    Start();
    Platctl({"command", sheet, kNext});
    Platctl({"command", sheet, kNext});
    const auto box = Platctl({"wait", "-", "Error", "20"});
    ASSERT_EQ(box.size(), 1u);
    const Box next = ChildPlaces(sheet)[kNext];
    Platctl({"tap", sheet, std::to_string(next.left + next.width / 2), std::to_string(next.top + next.height / 2)});
    // The tap is taken while the box is up; a posted OK would otherwise overtake it.
    Settle();
    Platctl({"command", FirstWord(box[0]), kOk});
    EXPECT_EQ(program->wait(30000), 0);
    // The manager is started, not waited for: count its starts once it has run.
    EXPECT_TRUE(ManagerArguments(argsFile).has_value()) << "the manager never ran";
    EXPECT_EQ(ManagerStarts(), 1u);
}

TEST_F(Wizard, TheBannerTakesTheHandCursorAndOpensTheMakersPage) {
    Start();
    // Below the banner: the normal cursor, and a click does nothing.
    Platctl({"tap", sheet, "320", "120"});
    Settle();
    EXPECT_EQ(Platctl({"send", sheet, std::to_string(kSetCursor), sheet, kOverClient}),
              std::vector<std::string>{"0"});
    Platctl({"tap", sheet, "320", "40"});
    Settle();
    EXPECT_EQ(Platctl({"send", sheet, std::to_string(kSetCursor), sheet, kOverClient}),
              std::vector<std::string>{"1"});
    EXPECT_EQ(BrowserStarts(), "https://vexo.example.org/\n");
    Platctl({"command", sheet, kCancel});
    EXPECT_EQ(program->wait(30000), 0);
}

// Every message from another process, posted and sent with parameters the installer never gave out, at each of its
// windows on either page: it runs on, settles, installs nothing by itself, and Next still installs.
TEST_F(Wizard, EveryMessageFromAnotherProcessLeavesItRunning) {
    Start();
    const testsupport::WalkPlan plan = testsupport::walkPlan({kClose, kCommand, kSystemCommand});
    const HWND hwnd = reinterpret_cast<HWND>(std::stoull(sheet, nullptr, 16));
    testsupport::WalkedWindows walked;
    for (bool onLicence : {false, true}) {
        SCOPED_TRACE(onLicence ? "on the licence page" : "on the first page");
        if (onLicence) Platctl({"command", sheet, kNext});
        for (HWND each : testsupport::windowsToWalk(program->pid(), &walked))
            ASSERT_TRUE(testsupport::walkMessages(program->pid(), each, plan)) << "at window " << each;
        ASSERT_TRUE(testsupport::runsAndSettles(program->pid(), hwnd));
    }
    EXPECT_FALSE(ManagerArguments(argsFile, 1)) << "the walk installed";

    const auto windows = Platctl({"windows"});
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(),
                            [&](const std::string& line) { return FirstWord(line) == sheet; }));
    Platctl({"command", sheet, kNext});
    EXPECT_EQ(program->wait(30000), 0);
    EXPECT_TRUE(ManagerArguments(argsFile));
}
