// The program `vexo` installed in a temporary device root as the installer lays it out, driven only by platctl
// from this process, as the user's tools and the browser add-on would.
#include "VexoProgramFixture.h"

#include "AppLog.h"
#include "ManagerUi.h"
#include "testsupport/Wait.h"

#include <csignal>
#include <future>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using vexotest::childWithId;
using vexotest::firstLine;
using vexotest::platctl;
using vexotest::readFile;
using vexotest::VexoProgram;

constexpr int kExitCommand = 32784;
constexpr int kReturnKey = 13;
constexpr int kEscapeKey = 27;
constexpr int kLeftSoftKey = 112;   // VK_F1
constexpr int kRightSoftKey = 113;  // VK_F2
constexpr int kViewControlId = 59648;
constexpr int kCancel = 2;

}  // namespace

TEST_F(VexoProgram, RunsOnceTakesTheBrowsersHandOverAndSavesOnExit) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";

    ChildProcess second(program(), {});
    EXPECT_EQ(second.wait(20000), 0) << "a second start ends at once";
    EXPECT_EQ(firstLine(platctl({"wait", "WCE_VEXO2_CLASS", "Vexo", "0"})), window) << "the first one stays";

    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1/file.zip"}).exitCode, 0);
    // The add-on's send stays blocked until the Add Download dialog is closed.
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
    });
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    EXPECT_EQ(handOver.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    bool addressShown = false;
    for (const std::string& child : platctl({"children", dialog}).lines)
        addressShown = addressShown || child.find("\"http://127.0.0.1/file.zip\"") != std::string::npos;
    EXPECT_TRUE(addressShown) << "the dialog takes the clipboard's address";
    platctl({"key", dialog, std::to_string(kReturnKey)});
    ASSERT_TRUE(testsupport::ready(handOver)) << "the hand-over never returned";
    EXPECT_EQ(handOver.get().exitCode, 0);

    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo->wait(30000), 0);
    for (const char* name : {"grps.dat", "downloads.sav", "vxScheduler.dat", "sites.dat"})
        EXPECT_TRUE(fs::exists(folder() / "Data" / name)) << name;

    // The next start loads what the first one saved, and saves the same again.
    const std::string groups = readFile(folder() / "Data" / "grps.dat");
    auto again = start(window);
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);
    EXPECT_EQ(readFile(folder() / "Data" / "grps.dat"), groups);
}

namespace {

constexpr int kSchedulerCommand = 32833;  // the Add Download dialog's Scheduler item
constexpr int kWizardNext = 32776;
constexpr int kRecurrentTask = 1035;
constexpr int kRunEvery = 1060;
constexpr int kEveryCount = 1063;
constexpr int kEndKey = 35;
constexpr int kXKey = 88;

}  // namespace

// A number field that holds no number: the framework's message box comes up in the program, where a tool reads
// its text and its button from outside and presses the button; the wizard stays with the field.
TEST_F(VexoProgram, AMessageBoxIsReadAndAnsweredFromOutside) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1/file.zip"}).exitCode, 0);
    auto handOver = std::async(std::launch::async, [] {
        return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
    });
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    ASSERT_EQ(platctl({"command", dialog, std::to_string(kSchedulerCommand)}).exitCode, 0);
    const std::string wizard = firstLine(platctl({"wait", "-", "Schedule Wizard", "20"}));
    ASSERT_FALSE(wizard.empty()) << "no schedule wizard";
    // Each step handled on the wizard's thread before the next: the next may look for what it made (the next page's
    // fields), and a posted command would overtake input given before it.
    auto step = [&](const std::vector<std::string>& args) {
        platctl(args);
        EXPECT_EQ(platctl({"settle", wizard, "20"}).exitCode, 0) << args[0];
    };
    step({"tap", childWithId(wizard, kRecurrentTask), "10", "10"});
    step({"command", wizard, std::to_string(kWizardNext)});
    step({"tap", childWithId(wizard, kRunEvery), "10", "10"});
    const std::string count = childWithId(wizard, kEveryCount);
    step({"tap", count, "5", "5"});
    step({"key", count, std::to_string(kEndKey)});
    step({"key", count, std::to_string(kXKey)});
    platctl({"command", wizard, std::to_string(kWizardNext)});

    const std::string box = firstLine(platctl({"wait", "plat.MessageBox", "-", "20"}));
    ASSERT_FALSE(box.empty()) << "no message box";
    EXPECT_EQ(platctl({"text", box}).lines, std::vector<std::string>{"Vexo"}) << "the caption";
    const auto parts = platctl({"children", box}).lines;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].find(" 65535 plat.MessageBoxText \"Please enter an integer.\" "), std::string::npos) << parts[0];
    EXPECT_NE(parts[1].find(" 1 plat.MessageBoxButton \"OK\" "), std::string::npos) << parts[1];
    const std::string ok = parts[1].substr(0, parts[1].find(' '));
    ASSERT_EQ(platctl({"tap", ok, "10", "10"}).exitCode, 0);
    ASSERT_EQ(platctl({"settle", wizard, "20"}).exitCode, 0);  // the tap is handled on the wizard's thread

    EXPECT_EQ(platctl({"wait", "plat.MessageBox", "-", "0"}).exitCode, 1) << "the box is gone";
    const std::string typed = firstLine(platctl({"text", count}));
    EXPECT_TRUE(!typed.empty() && typed.back() == 'x') << "the wizard stays with the field: " << typed;
    EXPECT_EQ(firstLine(platctl({"wait", "-", "Schedule Wizard", "0"})), wizard);
    vexo->kill(SIGTERM);
    vexo->wait();
    handOver.wait();
}

// The soft keys reach the menu bar from the page the user is on: the left one is "New", the right one "Menu".
TEST_F(VexoProgram, TheSoftKeysAnswerOnTheMainWindow) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const std::string view = childWithId(window, kViewControlId);
    ASSERT_FALSE(view.empty()) << "no view";

    ASSERT_EQ(platctl({"key", view, std::to_string(kLeftSoftKey)}).exitCode, 0);
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "the left soft key opened no Add Download dialog";
    ASSERT_EQ(platctl({"command", dialog, std::to_string(kCancel)}).exitCode, 0);

    ASSERT_EQ(platctl({"key", view, std::to_string(kRightSoftKey)}).exitCode, 0);
    const std::string menu = firstLine(platctl({"wait", "plat.PopupMenu", "-", "20"}));
    EXPECT_FALSE(menu.empty()) << "the right soft key opened no menu";
    if (!menu.empty()) platctl({"key", menu, std::to_string(kEscapeKey)});
    vexo->kill(SIGTERM);
    vexo->wait();
}

namespace {

constexpr UINT kCommandMessage = 0x0111;
constexpr UINT kNotifyMessage = 0x004E;
constexpr int kSettingsProtocolCommand = 32836;  // lends the caller's list of downloads in lParam

}  // namespace

// What Vexo's own threads hand its windows as pointers, posted and sent by another process with an address of
// its choosing: refused, and Vexo runs on and ends normally.
TEST_F(VexoProgram, MessagesThatCarryAPointerAreRefusedFromAnotherProcess) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    const std::string view = childWithId(window, kViewControlId);
    ASSERT_FALSE(view.empty()) << "no view";
    struct Case {
        UINT message;
        int wParam;
    };
    const Case cases[] = {
        {UM_LOG_MESSAGE, 1},
        {UM_DOWNLOAD_CHANGED, 0},
        {UM_VIEW_NOTIFY, NOTIFY_DOWNLOAD_EVENT},
        {UM_VIEW_NOTIFY, NOTIFY_EXECUTE_FILE},
        {UM_VIEW_NOTIFY, NOTIFY_DELETE_GROUP},
        {UM_VIEW_NOTIFY, NOTIFY_OPEN_FOLDER},
        {UM_VIEW_NOTIFY, NOTIFY_HASH_RESULT},
        {UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD},
        {kCommandMessage, kSettingsProtocolCommand},
        {kNotifyMessage, 0},
    };
    for (const Case& c : cases) {
        for (const std::string& target : {window, view}) {
            for (const char* verb : {"post", "send"}) {
                const auto run = platctl({verb, target, std::to_string(c.message), std::to_string(c.wParam),
                                          "0x4141414141"});
                EXPECT_NE(run.exitCode, 0) << verb << " " << c.message << " " << c.wParam;
            }
        }
    }
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(vexo->wait(30000), 0);
}

// Hand-overs while the cannot-save box is up do not cover the box, whose soft keys are its own: each opens its Add
// Download dialog once the box is answered, one after the other in the order handed over.
TEST_F(VexoProgram, AHandOverWaitsForTheCannotSaveBox) {
    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    // The download list cannot be written: a folder holds its name, as a full storage refuses it.
    for (const char* name : {"downloads.sav", "downloads.sav.tmp", "downloads.jnl"}) {
        fs::remove_all(folder() / "Data" / name);
        fs::create_directories(folder() / "Data" / name / "in the way");
    }
    ASSERT_EQ(platctl({"clipboard", "http://127.0.0.1/file.zip"}).exitCode, 0);
    auto handOver = [] {
        return std::async(std::launch::async, [] { return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"}); });
    };
    auto first = handOver();
    const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
    ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
    platctl({"key", dialog, std::to_string(kReturnKey)});
    const std::string box = firstLine(platctl({"wait", "plat.MessageBox", "-", "20"}));
    ASSERT_FALSE(box.empty()) << "no cannot-save box";
    ASSERT_TRUE(testsupport::ready(first));
    platctl({"settle", window, "30"});
    const auto bars = platctl({"bars"}).lines;
    EXPECT_EQ(bars, (std::vector<std::string>{box + " \"Vexo\"", "\"\" \"OK\""})) << "the box's soft keys";

    auto second = handOver();
    auto third = handOver();
    EXPECT_TRUE(testsupport::ready(second));
    EXPECT_TRUE(testsupport::ready(third));
    platctl({"settle", window, "30"});
    EXPECT_EQ(platctl({"wait", "-", "Add Download", "0"}).exitCode, 1) << "a dialog covers the box";
    EXPECT_EQ(firstLine(platctl({"wait", "plat.MessageBox", "-", "0"})), box);
    ASSERT_EQ(platctl({"command", box, "1"}).exitCode, 0);
    for (const char* which : {"the second", "the third"}) {
        const std::string later = firstLine(platctl({"wait", "-", "Add Download", "20"}));
        ASSERT_FALSE(later.empty()) << which << " hand-over was lost";
        // One at a time, in the order handed over: the later one does not cover the earlier.
        platctl({"settle", window, "30"});
        int open = 0;
        for (const std::string& line : vexotest::windowLines()) open += line.find("\"Add Download\"") != std::string::npos;
        EXPECT_EQ(open, 1) << which;
        platctl({"command", later, std::to_string(kCancel)});
        platctl({"settle", window, "30"});
    }
    vexo->kill(SIGTERM);
    vexo->wait();
}
