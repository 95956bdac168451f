// The program `vexo` while the device screen turns under it, driven by platctl as the user's turning would be: the
// main window and an open dialog take the turned screen and lay themselves out again, on both densities; a dialog
// opened over another stays in front with its title and soft keys; the wizards are walked by their soft keys.
#include "VexoProgramFixture.h"

#include "testsupport/GoldenImage.h"
#include "testsupport/Wait.h"

#include <csignal>
#include <cstdio>
#include <future>
#include <optional>

namespace {

using vexotest::firstLine;
using vexotest::platctl;
using vexotest::VexoProgram;
namespace fs = std::filesystem;

constexpr int kExitCommand = 32784;
constexpr int kNewDownloadCommand = 32771;  // "New": the Add Download dialog
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kLeftSoftKey = 112;   // VK_F1
constexpr int kRightSoftKey = 113;  // VK_F2
constexpr int kDownKey = 40;
constexpr int kReturnKey = 13;
constexpr int kAddSiteCommand = 32880;
constexpr int kViewControlId = 59648;
constexpr int kRightKey = 39;
constexpr int kEscapeKey = 27;
constexpr int kUpKey = 38;
constexpr int kSiteManagerCommand = 32901;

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
    for (const std::string& line : vexotest::windowLines()) {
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

// Each open popup menu's place, as "x,y,w,h".
std::vector<std::string> openMenuPlaces() {
    std::vector<std::string> places;
    for (const std::string& line : vexotest::windowLines()) {
        if (line.find(" plat.PopupMenu ") == std::string::npos) continue;
        const size_t end = line.rfind(' ');
        const size_t start = line.rfind(' ', end - 1) + 1;
        places.push_back(line.substr(start, end - start));
    }
    return places;
}

// Whether a place "x,y,w,h" lies wholly on a screen that wide and high.
bool onScreen(const std::string& place, int width, int height) {
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(place.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4) return false;
    return x >= 0 && y >= 0 && x + w <= width && y + h <= height;
}

std::string sizeOf(const char* mode) { return std::string(mode).substr(0, std::string(mode).find('@')); }

// What the shell's bars show the user, from platctl's bars: the window in front, its title, the soft keys.
struct Bars {
    std::string front, title, keys;
    bool operator==(const Bars&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Bars& b) {
    return out << b.front << " \"" << b.title << "\" " << b.keys;
}
Bars barsShown() {
    const auto lines = platctl({"bars"}).lines;
    if (lines.size() != 2) return {};
    const size_t space = lines[0].find(' ');
    const std::string quoted = lines[0].substr(space + 1);
    return {lines[0].substr(0, space), quoted.substr(1, quoted.size() - 2), lines[1]};
}

// A dialog over the Add Download dialog, opened as a user or another program would: a command of the main window
// (posted as the browser add-on or a tool may), a command of Add Download's "More..." menu, or a tap on one of its
// buttons.
enum class Opener { Main, AddDownload, Button };
struct Stacked {
    const char* name;
    Opener opener;
    int id;  // the command, or the button's control id
    const char* title;
    const char* keys;
    int close;  // the command that closes it
    int then = 0;  // a command to it once open that starts editing: the edit stays where it can be seen
};
const Stacked kStacked[] = {
    {"+ Group", Opener::Button, 1041, "Group Properties", "\"Cancel\" \"OK\"", kCancel},
    {"Connection", Opener::AddDownload, 32844, "Connection Settings", "\"Cancel\" \"OK\"", kCancel},
    {"Traffics", Opener::AddDownload, 32845, "Traffic Settings", "\"Cancel\" \"OK\"", kCancel},
    {"Protocol", Opener::AddDownload, 32836, "Protocol Settings", "\"Cancel\" \"OK\"", kCancel},
    {"Proxy", Opener::AddDownload, 32837, "Proxy Settings", "\"Cancel\" \"OK\"", kCancel},
    {"Integrity Check", Opener::AddDownload, 32847, "Integrity Check Settings", "\"Cancel\" \"OK\"", kCancel},
    {"Others", Opener::AddDownload, 32843, "Others", "\"Cancel\" \"OK\"", kCancel},
    // Get Size without an address: a message box over the dialog, with soft keys of its own.
    {"a message box", Opener::AddDownload, 32842, "Error", "\"\" \"OK\"", kOk},
    {"About", Opener::Main, 57664, "About Vexo", "\"Cancel\" \"OK\"", kCancel},
    {"Site Manager", Opener::Main, 32901, "Site Manager", "\"Cancel\" \"Menu\"", kCancel},
    {"Speed", Opener::Main, 32917, "Connection Type Selection", "\"Cancel\" \"OK\"", kCancel},
    {"Mirror", Opener::Main, 32919, "Mirror Settings", "\"Cancel\" \"OK\"", kCancel},
    {"History", Opener::Main, 32923, "History", "\"Cancel\" \"OK\"", kCancel},
    {"Miscellaneous", Opener::Main, 32920, "Pocket IE Settings", "\"Cancel\" \"OK\"", kCancel},
    // Folder, then the folder menu's New Folder: a folder's name edited in the tree, the input panel up.
    {"a new folder's name", Opener::Button, 1014, "Select Folder", "\"Cancel\" \"OK\"", kCancel, 10000},
};

struct Place {
    int x = 0, y = 0, w = 0, h = 0;
};
// The place "x,y,w,h" at the end of a line of platctl's windows or children, before any further field.
Place placeIn(const std::string& line) {
    Place p;
    const size_t quote = line.rfind('"');
    std::sscanf(line.c_str() + (quote == std::string::npos ? 0 : quote + 1), " %d,%d,%d,%d", &p.x, &p.y, &p.w, &p.h);
    return p;
}

// Why the label edit under the window cannot be seen whole: not inside its tree, or under the input panel; empty
// when it can.
std::string editOutOfView(const std::string& window) {
    std::optional<Place> edit, tree;
    for (const std::string& line : platctl({"children", window}).lines) {
        if (line.find(" Edit \"") != std::string::npos) edit = placeIn(line);
        if (line.find(" SysTreeView32 ") != std::string::npos) tree = placeIn(line);
    }
    if (!edit || !tree) return "no label edit in a tree";
    if (edit->x < tree->x || edit->y < tree->y || edit->x + edit->w > tree->x + tree->w ||
        edit->y + edit->h > tree->y + tree->h)
        return "the edit leaves its tree";
    for (const std::string& line : vexotest::windowLines())
        if (line.find(" plat.InputPanel ") != std::string::npos && line.ends_with(" visible") &&
            edit->y + edit->h > placeIn(line).y)
            return "the edit lies under the input panel";
    return "";
}

}  // namespace

class VexoTurning : public VexoProgram {
protected:
    // Vexo on the screen, its main window in window.
    std::unique_ptr<testsupport::ChildProcess> startOn(const Screen& screen) {
        ::setenv("PLAT_SCREEN", screen.setting, 1);
        auto vexo = start(window);
        ::unsetenv("PLAT_SCREEN");
        return vexo;
    }
    // Once the program has handled what it was given, and what that posted in turn.
    void settle() { ASSERT_EQ(platctl({"settle", window, "30"}).exitCode, 0); }
    void key(const std::string& target, int vk) {
        ASSERT_EQ(platctl({"key", target, std::to_string(vk)}).exitCode, 0);
        settle();
    }
    std::string waitFor(const char* title) { return firstLine(platctl({"wait", "-", title, "20"})); }
    void exitVexo(testsupport::ChildProcess& vexo) {
        ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
        EXPECT_EQ(vexo.wait(30000), 0);
    }

    std::string window;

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
        auto vexo = startOn(screen);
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

// Two dialogs on each other, turned and turned back: the one on top stays in front and active, the title bar names
// it and the soft keys are its own, at every step and on both densities.
TEST_F(VexoTurning, TheDialogOnTopKeepsTheTitleAndTheSoftKeysAcrossATurn) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.setting);
        auto vexo = startOn(screen);
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        for (const Stacked& c : kStacked) {
            SCOPED_TRACE(c.name);
            key(window, kLeftSoftKey);
            const std::string add = waitFor("Add Download");
            ASSERT_FALSE(add.empty()) << "F1 opened no Add Download dialog";
            switch (c.opener) {
                case Opener::Main: platctl({"command", window, std::to_string(c.id)}); break;
                case Opener::AddDownload: platctl({"command", add, std::to_string(c.id)}); break;
                case Opener::Button: platctl({"tap", vexotest::childWithId(add, c.id), "5", "5"}); break;
            }
            const std::string top = waitFor(c.title);
            ASSERT_FALSE(top.empty()) << "nothing opened";
            settle();
            if (c.then) {
                platctl({"command", top, std::to_string(c.then)});
                settle();
            }
            auto check = [&](const char* when) {
                EXPECT_EQ(barsShown(), (Bars{top, c.title, c.keys})) << when;
                if (c.then) EXPECT_EQ(editOutOfView(top), "") << when;
            };
            check("before the turn");
            ASSERT_EQ(platctl({"turn", "landscape"}).exitCode, 0);
            settle();
            check("turned");
            ASSERT_EQ(platctl({"turn", "portrait"}).exitCode, 0);
            settle();
            check("turned back");

            platctl({"command", top, std::to_string(c.close)});
            settle();
            EXPECT_EQ(barsShown(), (Bars{add, "Add Download", "\"Cancel\" \"More...\""})) << "back on Add Download";
            platctl({"command", add, std::to_string(kCancel)});
            settle();
        }
        exitVexo(*vexo);
    }
}

// The site wizard and the schedule wizard, each walked to its end by the right soft key (F2) alone, wherever the
// focus is on their pages; the schedule wizard, opened over Add Download by its menu's keys, gives the front back to
// Add Download.
TEST_F(VexoTurning, EachWizardIsWalkedToItsEndByTheSoftKeys) {
    auto vexo = startOn(kScreens[0]);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const Bars home{window, "Vexo", "\"New\" \"Menu\""};

    platctl({"command", window, std::to_string(kAddSiteCommand)});
    const std::string site = waitFor("Site Wizard");
    ASSERT_FALSE(site.empty()) << "no site wizard";
    settle();
    for (char letter : std::string("EXAMPLE")) key(site, letter);  // into the address field, which has the focus
    key(site, kRightSoftKey);
    EXPECT_EQ(barsShown(), (Bars{site, "Site Wizard", "\"Previous\" \"Finish\""})) << "Next reached the last page";
    key(site, kRightSoftKey);
    EXPECT_EQ(barsShown(), home) << "Finish closed the wizard";

    key(window, kLeftSoftKey);
    const std::string add = waitFor("Add Download");
    ASSERT_FALSE(add.empty()) << "F1 opened no Add Download dialog";
    key(add, kRightSoftKey);  // "More...": the Properties menu
    const std::string menu = firstLine(platctl({"wait", "plat.PopupMenu", "-", "20"}));
    ASSERT_FALSE(menu.empty()) << "F2 opened no menu";
    for (int vk : {kDownKey, kDownKey, kReturnKey}) key(menu, vk);  // "Scheduler"
    const std::string schedule = waitFor("Schedule Wizard");
    ASSERT_FALSE(schedule.empty()) << "no schedule wizard";
    const char* keysOnEachPage[] = {"\"Previous\" \"Next\"", "\"Previous\" \"Finish\""};
    for (const char* keys : keysOnEachPage) {
        key(schedule, kRightSoftKey);
        EXPECT_EQ(barsShown(), (Bars{schedule, "Schedule Wizard", keys}));
    }
    key(schedule, kRightSoftKey);
    EXPECT_EQ(barsShown(), (Bars{add, "Add Download", "\"Cancel\" \"More...\""})) << "Finish went back to Add Download";
    key(add, kLeftSoftKey);
    EXPECT_EQ(barsShown(), home);
    exitVexo(*vexo);
}

// A row's hold menu, opened by Enter on the row on each screen and kept open through a turn either way: on every
// screen and after every turn the whole menu lies on the screen.
TEST_F(VexoTurning, ARowsHoldMenuFitsTheScreenItOpensOnAndEveryTurn) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.setting);
        auto vexo = startOn(screen);
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        // A new address on each screen: the one before is in the list already, which Add Download would ask about.
        ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1:1/held-" + sizeOf(screen.setting) + ".bin"}).exitCode, 0);
        auto handOver = std::async(std::launch::async, [] {
            return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
        });
        const std::string add = waitFor("Add Download");
        ASSERT_FALSE(add.empty()) << "no Add Download dialog";
        platctl({"key", add, std::to_string(kReturnKey)});
        ASSERT_TRUE(testsupport::ready(handOver)) << "the hand-over never returned";
        const std::string view = vexotest::childWithId(window, kViewControlId);
        ASSERT_FALSE(view.empty());
        key(view, kRightKey);  // the Downloads page, the row just added focused
        struct Step {
            const char* turn;  // before the menu opens, then while it is open
            int width, height;
        };
        const Step steps[] = {{"portrait", screen.width, screen.height}, {"landscape", screen.height, screen.width}};
        for (const Step& opened : steps) {
            SCOPED_TRACE(std::string("opened in ") + opened.turn);
            platctl({"turn", opened.turn});
            settle();
            platctl({"key", view, std::to_string(kReturnKey)});
            ASSERT_FALSE(firstLine(platctl({"wait", "plat.PopupMenu", "-", "20"})).empty()) << "Enter opened no menu";
            settle();
            for (const std::string& place : openMenuPlaces())
                EXPECT_TRUE(onScreen(place, opened.width, opened.height)) << place;
            const Step& turned = &opened == &steps[0] ? steps[1] : steps[0];
            ASSERT_EQ(platctl({"turn", turned.turn}).exitCode, 0);
            settle();
            const auto places = openMenuPlaces();
            EXPECT_FALSE(places.empty()) << "the turn closed the menu";
            for (const std::string& place : places)
                EXPECT_TRUE(onScreen(place, turned.width, turned.height)) << "turned to " << turned.turn << ": " << place;
            const std::string menu = firstLine(platctl({"wait", "plat.PopupMenu", "-", "5"}));
            if (!menu.empty()) key(menu, kEscapeKey);
        }
        platctl({"turn", "portrait"});
        exitVexo(*vexo);
    }
}

// A dialog's soft-key menu used by keys alone, as a user at the dialog presses them: on either side of the screen,
// Escape closes Add Download's "More..." and gives the keys back to the dialog; Down and Return choose an item;
// Site Manager's "Menu" the same. No menu is ever left on the screen.
TEST_F(VexoTurning, ADialogsSoftKeyMenuIsUsedByKeysAlone) {
    auto vexo = startOn(kScreens[0]);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const Bars home{window, "Vexo", "\"New\" \"Menu\""};
    auto menuOpens = [&] { return !firstLine(platctl({"wait", "plat.PopupMenu", "-", "20"})).empty(); };
    for (const char* side : {"portrait", "landscape"}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(platctl({"turn", side}).exitCode, 0);
        settle();
        key(window, kLeftSoftKey);
        const std::string add = waitFor("Add Download");
        ASSERT_FALSE(add.empty()) << "F1 opened no Add Download dialog";
        const Bars addBars{add, "Add Download", "\"Cancel\" \"More...\""};

        key(add, kRightSoftKey);
        ASSERT_TRUE(menuOpens()) << "More... opened no menu";
        key(add, kEscapeKey);
        EXPECT_TRUE(openMenuPlaces().empty()) << "Escape left the menu";
        EXPECT_EQ(barsShown(), addBars) << "Escape closes the menu, not the dialog";

        key(add, kRightSoftKey);
        ASSERT_TRUE(menuOpens());
        for (int vk : {kDownKey, kDownKey, kDownKey, kReturnKey}) key(add, vk);  // Get Size, Scheduler, Connection
        const std::string connection = waitFor("Connection Settings");
        ASSERT_FALSE(connection.empty()) << "Down and Return chose nothing";
        EXPECT_TRUE(openMenuPlaces().empty());
        EXPECT_EQ(barsShown(), (Bars{connection, "Connection Settings", "\"Cancel\" \"OK\""}));
        key(connection, kLeftSoftKey);
        EXPECT_EQ(barsShown(), addBars) << "back on Add Download";
        key(add, kLeftSoftKey);
        EXPECT_EQ(barsShown(), home);

        platctl({"command", window, std::to_string(kSiteManagerCommand)});
        const std::string sites = waitFor("Site Manager");
        ASSERT_FALSE(sites.empty()) << "no Site Manager";
        settle();
        key(sites, kRightSoftKey);
        ASSERT_TRUE(menuOpens()) << "Menu opened no menu";
        key(sites, kEscapeKey);
        EXPECT_TRUE(openMenuPlaces().empty());
        EXPECT_EQ(barsShown(), (Bars{sites, "Site Manager", "\"Cancel\" \"Menu\""}));
        key(sites, kRightSoftKey);
        ASSERT_TRUE(menuOpens());
        for (int vk : {kUpKey, kReturnKey}) key(sites, vk);  // round to the last item, OK
        EXPECT_TRUE(openMenuPlaces().empty());
        EXPECT_EQ(barsShown(), home) << "OK closed Site Manager";
    }
    platctl({"turn", "portrait"});
    exitVexo(*vexo);
}
