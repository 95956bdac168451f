// The Today item over a device store filled with pimctl, driven from outside through platctl: the preview lines of
// appointments (one of them recurring) and tasks (overdue, due today, completed), and changes made with pimctl
// while the item runs reaching the preview.
#include "InstalledItem.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using namespace todayhost_test;

std::vector<std::string> RunTool(const char* program, const std::vector<std::string>& args) {
    ChildProcess process(program, args);
    std::vector<std::string> lines;
    while (auto line = process.readLine(30000)) lines.push_back(*line);
    EXPECT_EQ(process.wait(30000), 0) << args[0];
    return lines;
}

// A local date (and time) some days and hours from now, as pimctl reads them.
std::string LocalStamp(int days, int hours, bool withTime) {
    std::time_t when = std::time(nullptr) + std::time_t(days) * 86400 + std::time_t(hours) * 3600;
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, withTime ? "%Y-%m-%dT%H:00" : "%Y-%m-%d", &local);
    return text;
}

// Returns the record id of the task due today.
std::string FillStore() {
    RunTool(PIMCTL, {"add-appointment", "Design review", LocalStamp(0, 2, true), "60"});
    RunTool(PIMCTL, {"add-appointment", "Standup", LocalStamp(-3, 1, true), "15", "--daily", "1"});
    RunTool(PIMCTL, {"add-appointment", "Dentist", LocalStamp(3, 0, true), "30"});
    RunTool(PIMCTL, {"add-task", "Pay the rent", "--due", LocalStamp(-2, 0, false)});
    const auto dueToday = RunTool(PIMCTL, {"add-task", "Call the plumber", "--due", LocalStamp(0, 0, false)});
    RunTool(PIMCTL, {"add-task", "File the report", "--due", LocalStamp(-1, 0, false), "--completed",
                 LocalStamp(-1, 0, false)});
    return dueToday.empty() ? std::string() : dueToday[0];
}

struct PimScreenCase {
    const char* screen;
    const char* skin;
    const char* height;
    POINT appointmentIcon;
    POINT taskIcon;
    int previewRows;  // the rows of the item that its previews take, above the icons
};

// Starts the Today host with the item on the case's screen; returns the item's window as platctl names it, or
// nothing when it did not come up.
std::string StartItem(std::optional<ChildProcess>& host, const PimScreenCase& c) {
    ::setenv("PLAT_SCREEN", c.screen, 1);
    host.emplace(TODAYHOST, std::vector<std::string>{"--register", kItemLibrary, c.skin});
    ::unsetenv("PLAT_SCREEN");
    if (!host->lineStartingWith(std::string("item ") + c.height, 30000)) return "";
    const auto screen = Platctl({"wait", "TodayScreen", "-", "10"});
    if (screen.size() != 1) return "";
    for (const std::string& line : Platctl({"children", screen[0]}))
        if (line.find(" Tessera ") != std::string::npos) return line.substr(0, line.find(' '));
    return "";
}

void StopItem(std::optional<ChildProcess>& host) {
    host->kill(SIGTERM);
    host->wait();
    host.reset();
}

// A tap on the item, handled and what it shows painted when this returns.
void Tap(const std::string& item, POINT at) {
    Platctl({"tap", item, std::to_string(at.x), std::to_string(at.y)});
    Settle(item);
}

using PixelRows = std::vector<std::vector<plat::gfx::Pixel>>;

// The previews' part of a picture of the item (written to file), row by row.
PixelRows PreviewPixels(const std::string& item, const std::filesystem::path& file, int rows) {
    Platctl({"shot", item, file.string()});
    const auto picture = testsupport::readPng(file);
    PixelRows pixels;
    for (int y = 0; picture && y < std::min(rows, picture->height); ++y)
        pixels.emplace_back(picture->row(y), picture->row(y) + picture->width);
    return pixels;
}

// Waits until the previews show something else than before, and returns what they show then.
PixelRows PreviewChangedFrom(const PixelRows& before, const std::string& item, const std::filesystem::path& file,
                             int rows) {
    PixelRows now = before;
    testsupport::waitUntil([&] {
        now = PreviewPixels(item, file, rows);
        return now != before;
    });
    return now;
}

class TodayPim : public ::testing::TestWithParam<PimScreenCase> {};

}  // namespace

TEST_P(TodayPim, PreviewsShowTheStoreAndFollowChangesMadeWhileRunning) {
    const PimScreenCase& c = GetParam();
    testsupport::TempDeviceRoot root;
    InstallItem();
    const std::string dueToday = FillStore();
    ASSERT_FALSE(dueToday.empty());
    std::optional<ChildProcess> host;
    std::string item = StartItem(host, c);
    ASSERT_FALSE(item.empty());

    const auto folder = root.scratch();
    const std::string skin = std::string(c.skin).substr(6, 2);
    Tap(item, c.appointmentIcon);
    const auto appointments = folder / ("today-appointments-" + skin + ".png");
    Platctl({"shot", item, appointments.string()});
    ASSERT_TRUE(testsupport::readPng(appointments));

    Tap(item, c.taskIcon);
    const auto tasks = folder / ("today-tasks-" + skin + ".png");
    const PixelRows before = PreviewPixels(item, tasks, c.previewRows);
    ASSERT_FALSE(before.empty());

    // Changes made from outside, one after the other, reach the open preview through the store's change
    // notifications: a new task, then the task due today completed (completed tasks are not listed).
    RunTool(PIMCTL, {"add-task", "Water the plants", "--due", LocalStamp(1, 0, false)});
    const auto added = folder / ("today-tasks-added-" + skin + ".png");
    const PixelRows withNewTask = PreviewChangedFrom(before, item, added, c.previewRows);
    EXPECT_NE(withNewTask, before) << "the new task shows in the task preview";
    RunTool(PIMCTL, {"set", dueToday, "--completed", LocalStamp(0, 0, false)});
    const auto completed = folder / ("today-tasks-completed-" + skin + ".png");
    const PixelRows followed = PreviewChangedFrom(withNewTask, item, completed, c.previewRows);
    EXPECT_NE(followed, withNewTask) << "the completed task leaves the task preview";
    StopItem(host);

    // The preview that followed the changes is the one an item started on the changed store shows.
    item = StartItem(host, c);
    ASSERT_FALSE(item.empty());
    Tap(item, c.taskIcon);
    const auto fresh = folder / ("today-tasks-fresh-" + skin + ".png");
    EXPECT_EQ(PreviewPixels(item, fresh, c.previewRows), followed);
    StopItem(host);
}

INSTANTIATE_TEST_SUITE_P(Screens, TodayPim,
                         ::testing::Values(PimScreenCase{"240x320@96", "theme_lr.skn", "112", {28, 78}, {76, 78}, 60},
                                           PimScreenCase{"480x640@192", "theme_hr.skn", "224", {56, 156},
                                                         {152, 156}, 120}),
                         [](const auto& info) { return std::string(info.param.skin).substr(6, 2); });
