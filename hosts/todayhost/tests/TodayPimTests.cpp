// The Today item over a device store filled with pimctl, driven from outside through platctl: the preview lines of
// appointments (one of them recurring) and tasks (overdue, due today, completed), and a change made with pimctl
// while the item runs reaching the preview.
#include "InstalledItem.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

void FillStore() {
    RunTool(PIMCTL, {"add-appointment", "Design review", LocalStamp(0, 2, true), "60"});
    RunTool(PIMCTL, {"add-appointment", "Standup", LocalStamp(-3, 1, true), "15", "--daily", "1"});
    RunTool(PIMCTL, {"add-appointment", "Dentist", LocalStamp(3, 0, true), "30"});
    RunTool(PIMCTL, {"add-task", "Pay the rent", "--due", LocalStamp(-2, 0, false)});
    RunTool(PIMCTL, {"add-task", "Call the plumber", "--due", LocalStamp(0, 0, false)});
    RunTool(PIMCTL, {"add-task", "File the report", "--due", LocalStamp(-1, 0, false), "--completed",
                 LocalStamp(-1, 0, false)});
}

std::vector<unsigned char> FileBytes(const std::filesystem::path& file) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return bytes;
}

struct PimScreenCase {
    const char* screen;
    const char* skin;
    const char* height;
    POINT appointmentIcon;
    POINT taskIcon;
};

class TodayPim : public ::testing::TestWithParam<PimScreenCase> {};

}  // namespace

TEST_P(TodayPim, PreviewsShowTheStoreAndFollowAChangeMadeWhileRunning) {
    const PimScreenCase& c = GetParam();
    testsupport::TempDeviceRoot root;
    InstallItem();
    FillStore();
    ::setenv("PLAT_SCREEN", c.screen, 1);
    ChildProcess host(TODAYHOST, {"--register", kItemLibrary, c.skin});
    ::unsetenv("PLAT_SCREEN");
    ASSERT_TRUE(host.lineStartingWith(std::string("item ") + c.height, 30000));
    const auto screen = RunTool(PLATCTL, {"wait", "TodayScreen", "-", "10"});
    ASSERT_EQ(screen.size(), 1u);
    std::string item;
    for (const std::string& line : RunTool(PLATCTL, {"children", screen[0]}))
        if (line.find(" Tessera ") != std::string::npos) item = line.substr(0, line.find(' '));
    ASSERT_FALSE(item.empty());

    const auto folder = std::filesystem::path(::testing::TempDir());
    const std::string skin = std::string(c.skin).substr(6, 2);
    RunTool(PLATCTL, {"tap", item, std::to_string(c.appointmentIcon.x), std::to_string(c.appointmentIcon.y)});
    const auto appointments = folder / ("today-appointments-" + skin + ".png");
    RunTool(PLATCTL, {"shot", item, appointments.string()});
    ASSERT_TRUE(testsupport::readPng(appointments));

    RunTool(PLATCTL, {"tap", item, std::to_string(c.taskIcon.x), std::to_string(c.taskIcon.y)});
    const auto tasks = folder / ("today-tasks-" + skin + ".png");
    RunTool(PLATCTL, {"shot", item, tasks.string()});
    const auto before = FileBytes(tasks);
    ASSERT_FALSE(before.empty());

    // A task added from outside reaches the open preview through the store's change notification.
    RunTool(PIMCTL, {"add-task", "Water the plants", "--due", LocalStamp(1, 0, false)});
    const auto changed = folder / ("today-tasks-changed-" + skin + ".png");
    bool differs = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !differs && std::chrono::steady_clock::now() < deadline;) {
        RunTool(PLATCTL, {"shot", item, changed.string()});
        differs = FileBytes(changed) != before;
    }
    EXPECT_TRUE(differs) << "the new task shows in the task preview";

    host.kill(SIGTERM);
    host.wait();
}

INSTANTIATE_TEST_SUITE_P(Screens, TodayPim,
                         ::testing::Values(PimScreenCase{"240x320@96", "theme_lr.skn", "112", {28, 78}, {76, 78}},
                                           PimScreenCase{"480x640@192", "theme_hr.skn", "224", {56, 156},
                                                         {152, 156}}),
                         [](const auto& info) { return std::string(info.param.skin).substr(6, 2); });
