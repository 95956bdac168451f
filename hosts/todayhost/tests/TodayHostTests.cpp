// The Today screen stand-in with the real item, driven from another process through platctl as a user's tools
// would: the item placed at the skin's height, its picture at both screen sizes, a tap that takes the selection,
// keys that walk the item and hand the selection back.
#include "InstalledItem.h"

#include "plat/Messages.h"
#include "plat/Registry.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using namespace todayhost_test;

// A picture of the item once what it was given before is handled and painted.
std::vector<std::string> Shot(const std::string& item, const std::filesystem::path& file) {
    Settle(item);
    return Platctl({"shot", item, file.string()});
}

// The item's window on the Today screen; empty when there is none.
std::string ItemWindow() {
    const auto screen = Platctl({"wait", "TodayScreen", "-", "10"});
    if (screen.size() != 1) return "";
    for (const std::string& line : Platctl({"children", screen[0]}))
        if (line.find(" Tessera ") != std::string::npos) return line.substr(0, line.find(' '));
    return "";
}

struct ScreenCase {
    const char* screen;
    const char* skin;
    const char* height;
    POINT taskIcon;  // in the item window
    const char* golden;
};

class TodayHost : public ::testing::TestWithParam<ScreenCase> {
protected:
    // The Today screen with the item registered, on the case's screen, once the item is placed at its height.
    void startHost() {
        StartHost(host, GetParam().screen, GetParam().skin, GetParam().height);
    }

    testsupport::TempDeviceRoot root;
    std::optional<ChildProcess> host;
};

}  // namespace

TEST_P(TodayHost, ShowsTheItemTakesATapAndWalksTheSelection) {
    const ScreenCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startHost());

    const std::string item = ItemWindow();
    ASSERT_FALSE(item.empty()) << "the item window lies on the Today screen";

    Platctl({"tap", item, std::to_string(c.taskIcon.x), std::to_string(c.taskIcon.y)});
    ASSERT_TRUE(host->lineStartingWith("selection 1")) << "the tap took the Today selection";

    const auto shot = root.scratch() / (std::string("today-") + c.skin + ".png");
    Shot(item, shot);
    const auto picture = testsupport::readPng(shot);
    ASSERT_TRUE(picture);
    EXPECT_SURFACE_MATCHES_PNG(*picture, std::filesystem::path(TODAYHOST_TEST_DATA) / "golden" / c.golden);

    // Up from the task icon reaches the clock, and up again leaves the item: the Today screen gets the key.
    Platctl({"key", item, "38"});
    Platctl({"key", item, "38"});
    EXPECT_TRUE(host->lineStartingWith("selection 0"));

    host->kill(SIGTERM);
    host->wait();
}

// The screen turns under the Today screen: the item takes the new width and its skin's landscape section (the
// same height, the panel centred), and the portrait look again when it turns back.
TEST_P(TodayHost, TurnsToTheSkinsLandscapeSectionAndBack) {
    const ScreenCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startHost());
    const std::string item = ItemWindow();
    ASSERT_FALSE(item.empty());
    const std::string name = std::string(c.golden).substr(0, std::string(c.golden).find('.'));
    auto expectPicture = [&](const std::string& golden) {
        const auto shot = root.scratch() / ("turned-" + golden);
        ASSERT_EQ(Shot(item, shot).size(), 0u);
        const auto picture = testsupport::readPng(shot);
        ASSERT_TRUE(picture);
        EXPECT_SURFACE_MATCHES_PNG(*picture, std::filesystem::path(TODAYHOST_TEST_DATA) / "golden" / golden);
    };

    // The task icon's preview stands where the clock would, so the pictures hold no time of day.
    Platctl({"tap", item, std::to_string(c.taskIcon.x), std::to_string(c.taskIcon.y)});
    ASSERT_TRUE(host->lineStartingWith("selection 1"));

    Platctl({"turn", "landscape"});
    ASSERT_TRUE(host->lineStartingWith(std::string("item ") + c.height, 30000)) << "placed again, as high";
    expectPicture(name + "_landscape.png");
    Platctl({"turn", "portrait"});
    ASSERT_TRUE(host->lineStartingWith(std::string("item ") + c.height, 30000));
    expectPicture(c.golden);

    host->kill(SIGTERM);
    host->wait();
}

INSTANTIATE_TEST_SUITE_P(Screens, TodayHost,
                         ::testing::Values(ScreenCase{"240x320@96", "theme_lr.skn", "112", {76, 78}, "item_lr.png"},
                                           ScreenCase{"480x640@192", "theme_hr.skn", "224", {152, 156},
                                                      "item_hr.png"}),
                         [](const auto& info) { return std::string(info.param.skin).substr(6, 2); });

namespace {

// The item's "enabled" set to 0, and the Today screen told that its items changed.
void SwitchItemOff(const std::string& screen) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Today\\Items\\Tessera", 0, KEY_ALL_ACCESS,
                            &key),
              ERROR_SUCCESS);
    const DWORD off = 0;
    RegSetValueExW(key, u"enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
    RegCloseKey(key);
    Platctl({"post", screen, std::to_string(WM_WININICHANGE), "242", "0"});
}

}  // namespace

TEST(TodayHostItems, AnItemSwitchedOffLeavesTheScreenOnTheNextReload) {
    testsupport::TempDeviceRoot root;
    std::optional<ChildProcess> host;
    ASSERT_NO_FATAL_FAILURE(StartHost(host));
    const auto screen = Platctl({"wait", "TodayScreen", "-", "10"});
    ASSERT_EQ(screen.size(), 1u);

    SwitchItemOff(screen[0]);
    ASSERT_TRUE(host->lineStartingWith("no item"));
    for (const std::string& line : Platctl({"children", screen[0]}))
        EXPECT_EQ(line.find(" Tessera "), std::string::npos) << line;

    host->kill(SIGTERM);
    host->wait();
}

// The item's tap-and-hold menu waits for the user inside the item's own code; the screen closing (from another
// program, or by an end signal) or the item being switched off then must not pull the item, or its library, from
// under that code, and the Today screen ends through its close.
TEST(TodayHostItems, TheItemGoesCleanlyWhileItsMenuIsOpen) {
    struct Case {
        const char* what;
        std::function<void(ChildProcess& host, const std::string& screen)> end;
    };
    const auto signal = [](int number) { return [number](ChildProcess& host, const std::string&) { host.kill(number); }; };
    const Case cases[] = {
        {"the screen closes",
         [](ChildProcess&, const std::string& screen) { Platctl({"post", screen, std::to_string(WM_CLOSE), "0", "0"}); }},
        {"the item is switched off",
         [](ChildProcess&, const std::string& screen) {
             SwitchItemOff(screen);
             Platctl({"post", screen, std::to_string(WM_CLOSE), "0", "0"});
         }},
        {"the system's SIGTERM", signal(SIGTERM)},
        {"the terminal's SIGINT", signal(SIGINT)},
        {"the terminal's SIGHUP", signal(SIGHUP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        std::optional<ChildProcess> host;
        ASSERT_NO_FATAL_FAILURE(StartHost(host));
        const auto screen = Platctl({"wait", "TodayScreen", "-", "10"});
        ASSERT_EQ(screen.size(), 1u);
        const std::string item = ItemWindow();
        ASSERT_FALSE(item.empty());

        Platctl({"hold", item, "76", "78"});
        ASSERT_TRUE(testsupport::waitUntil([] {
            for (const std::string& line : Platctl({"windows"}))
                if (line.find(" plat.PopupMenu ") != std::string::npos) return true;
            return false;
        })) << "no menu after a hold on the task icon";
        c.end(*host, screen[0]);
        EXPECT_EQ(host->wait(30000), 0);
    }
}

namespace {

struct RunCase {
    const char* screen;  // PLAT_SCREEN as a user writes it
    int width;           // the screen's width, which the item spans
    int height;          // the height the item is placed at
};

// How many different colours a picture holds: a skin drawn has many, an empty item one or two.
size_t ColourCount(const plat::gfx::Surface& picture) {
    std::set<plat::gfx::Pixel> colours;
    for (int y = 0; y < picture.height; ++y) colours.insert(picture.row(y), picture.row(y) + picture.width);
    return colours.size();
}

// scripts/run today over this build, as a user starts it, in a fresh device root; its output and errors together.
std::unique_ptr<ChildProcess> RunToday(const testsupport::TempDeviceRoot& root, const char* screen) {
    const std::string command = std::string("cd '") + VEXO_SOURCE_DIR + "' && DEVICE_ROOT='" + root.device().string() +
                                "' RUN_BUILD_DIR='" + RUN_BUILD_DIR + "' PLAT_SCREEN='" + screen +
                                "' exec scripts/run today 2>&1";
    return std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command});
}

class RunScript : public ::testing::TestWithParam<RunCase> {};

}  // namespace

// A screen named without its density gets the usual one, and the run script picks the skin for the screen the
// programs really get, so the item is placed at its skin's height and drawn; landscape screens too.
TEST_P(RunScript, TodayDrawsTheItemOnAScreenNamedWithoutADensity) {
    const RunCase& c = GetParam();
    testsupport::TempDeviceRoot root;
    auto run = RunToday(root, c.screen);
    ASSERT_TRUE(run->lineStartingWith("item " + std::to_string(c.height), 60000)) << c.screen;

    const std::string item = ItemWindow();
    ASSERT_FALSE(item.empty());
    const auto shot = root.scratch() / (std::string("run-") + c.screen + ".png");
    Shot(item, shot);
    const auto picture = testsupport::readPng(shot);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_GT(ColourCount(*picture), 20u) << "the skin is drawn (" << shot << ")";
    run->kill(SIGTERM);
    run->wait();
}

INSTANTIATE_TEST_SUITE_P(Screens, RunScript,
                         ::testing::Values(RunCase{"240x320", 240, 112}, RunCase{"480x640", 480, 224},
                                           RunCase{"320x240", 320, 112}, RunCase{"640x480", 640, 224}),
                         [](const auto& info) { return std::string("at") + info.param.screen; });

TEST(RunScript, AnUnreadableScreenStopsWithTheAcceptedForms) {
    testsupport::TempDeviceRoot root;
    for (const char* screen : {"240x320@", "240*320", "big"}) {
        auto run = RunToday(root, screen);
        std::string said;
        while (auto line = run->readLine(60000)) said += *line + "\n";
        EXPECT_NE(run->wait(60000), 0) << screen;
        EXPECT_NE(said.find("WIDTHxHEIGHT or WIDTHxHEIGHT@DPI"), std::string::npos) << screen << ": " << said;
    }
}
