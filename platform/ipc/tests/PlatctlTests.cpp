// platctl driving a program in another process, as a test harness would: every verb against the controlled
// program, whose own report says what reached it.
#include "IpcTestSupport.h"
#include "TestPictures.h"

#include "plat/gfx/Screen.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using ipctest::readPng;

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runToEnd(testsupport::testBinaryDir() / "platctl", args);
}

class Platctl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.started());
        auto line = program.lineStartingWith("ready ");
        ASSERT_TRUE(line);
        frame = line->substr(6);
    }
    void TearDown() override {
        program.kill(SIGTERM);
        program.wait();
    }
    // The next report of the program, which every verb that reaches it makes.
    std::string report() { return program.readLine().value_or("(nothing)"); }
    // The handle of the child with that id, from platctl's own listing.
    std::string childHandle(int id) {
        for (const auto& line : platctl({"children", frame}).lines)
            if (line.find(" " + std::to_string(id) + " ") != std::string::npos) return line.substr(0, line.find(' '));
        return "0";
    }

    testsupport::TempDeviceRoot root;
    ChildProcess program{testsupport::testBinaryDir() / "plat_controlled_program", {}};
    std::string frame;
};

}  // namespace

TEST_F(Platctl, WaitAndWindowsFindTheProgramsWindow) {
    const Outcome wait = platctl({"wait", "ControlledFrame", "-", "5"});
    EXPECT_EQ(wait.exitCode, 0);
    EXPECT_EQ(wait.lines, std::vector<std::string>{frame});
    EXPECT_EQ(platctl({"wait", "-", "controlled"}).lines, std::vector<std::string>{frame}) << "titles match in any case";

    const Outcome windows = platctl({"windows"});
    EXPECT_EQ(windows.exitCode, 0);
    const std::string want = frame + " " + std::to_string(program.pid()) + " ControlledFrame \"Controlled\" 0,0,";
    ASSERT_EQ(windows.lines.size(), 1u);
    EXPECT_EQ(windows.lines[0].rfind(want, 0), 0u) << windows.lines[0];
    EXPECT_NE(windows.lines[0].find(" visible"), std::string::npos);

    const Outcome missing = platctl({"wait", "NoSuchClass", "-", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.lines.empty());
}

// A stopped process cannot say which windows it has: the listing names it and fails rather than leave it out.
TEST_F(Platctl, WindowsNamesAProcessThatDoesNotAnswer) {
    ChildProcess stopped{testsupport::testBinaryDir() / "plat_controlled_program", {}};
    ASSERT_TRUE(stopped.lineStartingWith("ready "));
    stopped.kill(SIGSTOP);
    const Outcome windows = testsupport::runToEnd(testsupport::testBinaryDir() / "platctl", {"windows"}, 30000,
                                                  testsupport::ChildOutput::WithErrors);
    stopped.kill(SIGCONT);
    EXPECT_NE(windows.exitCode, 0);
    std::string all;
    int listed = 0;
    for (const std::string& line : windows.lines) {
        all += line + "\n";
        listed += line.rfind(frame + " ", 0) == 0;
    }
    EXPECT_EQ(listed, 1) << "the answering program's window is listed: " << all;
    EXPECT_NE(all.find("process " + std::to_string(stopped.pid()) + " did not answer"), std::string::npos) << all;
    stopped.kill(SIGTERM);
    stopped.wait();
}

TEST_F(Platctl, ChildrenAreListedDepthFirstWithTheirPlaces) {
    const Outcome run = platctl({"children", frame});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    const std::vector<std::string> tails = {
        " 101 ControlledPart \"Left\" 10,10,100,50",
        " 102 ControlledPart \"Inner \\\"quoted\\\"\" 5,5,40,20",
        " 103 ControlledPart \"Right\" 120,10,100,50",
    };
    for (size_t i = 0; i < tails.size(); ++i) {
        EXPECT_EQ(run.lines[i].substr(run.lines[i].find(' ')), tails[i]);
        EXPECT_EQ(run.lines[i].rfind("0x", 0), 0u);
    }
    EXPECT_EQ(platctl({"text", childHandle(103)}).lines, std::vector<std::string>{"Right"});
    EXPECT_EQ(platctl({"text", frame}).lines, std::vector<std::string>{"Controlled"});
}

TEST_F(Platctl, CommandPostAndSendReachTheWindow) {
    EXPECT_EQ(platctl({"command", frame, "4711"}).exitCode, 0);
    EXPECT_EQ(report(), "command 4711");
    EXPECT_EQ(platctl({"post", childHandle(102), std::to_string(0x8002), "5", "-6"}).exitCode, 0);
    EXPECT_EQ(report(), "posted 5 -6");
    const Outcome sent = platctl({"send", childHandle(101), std::to_string(0x8001), "40", "2"});
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_EQ(sent.lines, std::vector<std::string>{"42"});
}

TEST_F(Platctl, TapHoldAndKeyArriveAsStylusAndKeyInput) {
    EXPECT_EQ(platctl({"tap", childHandle(103), "5", "6"}).exitCode, 0);
    EXPECT_EQ(report(), "down 103 5 6");
    EXPECT_EQ(report(), "up 103 5 6");
    // A tap in the frame's client coordinates lands on whatever window lies there.
    EXPECT_EQ(platctl({"tap", frame, "16", "17"}).exitCode, 0);
    EXPECT_EQ(report(), "down 102 1 2");
    EXPECT_EQ(report(), "up 102 1 2");
    EXPECT_EQ(platctl({"hold", childHandle(101), "50", "40"}).exitCode, 0);
    EXPECT_EQ(report(), "down 101 50 40");
    EXPECT_EQ(report(), "up 101 50 40");
    EXPECT_EQ(report(), "held");
    EXPECT_EQ(platctl({"key", frame, "13"}).exitCode, 0);
    EXPECT_EQ(report(), "key 13") << "taps are no holds, so nothing came between";
}

TEST_F(Platctl, CopyDataBlocksForTheAnswerAndClipboardRoundTrips) {
    const Outcome run = platctl({"copydata", "ControlledFrame", "Controlled", "grüße"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(report(), "copydata grüße");
    EXPECT_EQ(run.lines, std::vector<std::string>{"5"});
    EXPECT_EQ(platctl({"copydata", "NoSuchClass", "-", "x"}).exitCode, 1);

    EXPECT_EQ(platctl({"clipboard", "zwei Zeilen"}).exitCode, 0);
    EXPECT_EQ(platctl({"clipboard"}).lines, std::vector<std::string>{"zwei Zeilen"});
}

TEST_F(Platctl, ShotsShowTheWindowAndTheScreenAsPainted) {
    // The colours the controlled program paints with: its parts, its frame and the disc on the frame.
    constexpr uint32_t kRight = 0xE6D21E, kInner = 0x28B43C, kFrame = 0x14285A, kDisc = 0xFAFAFA;
    const auto window = root.device() / "right.png", screen = root.device() / "screen.png";
    ASSERT_EQ(platctl({"shot", childHandle(103), window.string()}).exitCode, 0);
    const auto right = readPng(window);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->width, 100);
    EXPECT_EQ(right->height, 50);
    EXPECT_EQ(right->rgb, std::vector<uint32_t>(100 * 50, kRight));

    ASSERT_EQ(platctl({"shot", "screen", screen.string()}).exitCode, 0);
    const auto all = readPng(screen);
    ASSERT_TRUE(all);
    struct Spot {
        int x, y;
        uint32_t colour;
    };
    for (const Spot& s : {Spot{125, 16, kRight}, Spot{15, 15, kInner}, Spot{5, 300, kFrame}, Spot{110, 160, kDisc},
                          Spot{21, 101, kFrame}})
        EXPECT_EQ(all->at(s.x, s.y), s.colour) << s.x << "," << s.y;
}

// The recolouring command is still at work when the next request comes, and leaves its change to a message it
// posts: a picture taken at once would show the part before the change, one taken after settle shows it after.
TEST_F(Platctl, SettleWaitsUntilThePostedWorkIsDone) {
    constexpr uint32_t kRecoloured = 0x1E78E6;
    const std::string right = childHandle(103);
    ASSERT_EQ(platctl({"command", frame, "4712"}).exitCode, 0);
    ASSERT_EQ(report(), "command 4712") << "the command's handler runs";
    ASSERT_EQ(platctl({"settle", frame}).exitCode, 0);
    const auto file = root.device() / "recoloured.png";
    ASSERT_EQ(platctl({"shot", right, file.string()}).exitCode, 0);
    const auto picture = readPng(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->rgb, std::vector<uint32_t>(100 * 50, kRecoloured));
}

// The device turned: the program's full-screen window takes the landscape screen and paints all of it, and the
// portrait screen again when it turns back; a program started meanwhile starts as the device is turned.
TEST_F(Platctl, TurnGivesTheProgramTheOtherScreenAndBack) {
    constexpr uint32_t kFrame = 0x14285A;
    const plat::gfx::ScreenMode portrait = plat::gfx::screenMode();
    auto modeText = [](int w, int h, int dpi) {
        return std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(dpi);
    };
    auto place = [&] {
        const Outcome windows = platctl({"windows"});
        return windows.lines.size() == 1 ? windows.lines[0] : std::string();
    };
    const Outcome turned = platctl({"turn", "landscape"});
    EXPECT_EQ(turned.exitCode, 0);
    EXPECT_EQ(turned.lines, std::vector<std::string>{modeText(portrait.height, portrait.width, portrait.dpi)});
    const std::string wide = "0,0," + std::to_string(portrait.height) + "," + std::to_string(portrait.width) + " ";
    EXPECT_NE(place().find(wide), std::string::npos) << place();

    const auto screen = root.device() / "screen.png";
    ASSERT_EQ(platctl({"shot", "screen", screen.string()}).exitCode, 0);
    const auto all = readPng(screen);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->width, portrait.height);
    EXPECT_EQ(all->height, portrait.width);
    EXPECT_EQ(all->at(portrait.height - 5, portrait.width - 5), kFrame) << "the frame fills the wide screen";
    EXPECT_EQ(platctl({"screen"}).lines, turned.lines) << "a program started now starts turned";

    EXPECT_EQ(platctl({"turn", "portrait"}).lines,
              std::vector<std::string>{modeText(portrait.width, portrait.height, portrait.dpi)});
    const std::string tall = "0,0," + std::to_string(portrait.width) + "," + std::to_string(portrait.height) + " ";
    EXPECT_NE(place().find(tall), std::string::npos) << place();
    EXPECT_EQ(platctl({"screen"}).lines, std::vector<std::string>{modeText(portrait.width, portrait.height, portrait.dpi)});
}

// A program that can be reached only after a turn began (it read the device's side before the turn, and was
// not there to be asked) takes the turned side once it is reached.
TEST_F(Platctl, AProgramStartingDuringATurnTakesTheTurnedSide) {
    const plat::gfx::ScreenMode portrait = plat::gfx::screenMode();
    ChildProcess starting{testsupport::testBinaryDir() / "plat_ipc_helper", {"serve-held", "Starting", "Starting"}};
    ASSERT_EQ(starting.lineStartingWith("step "), std::optional<std::string>("step 0"));
    ASSERT_EQ(platctl({"turn", "landscape"}).exitCode, 0);
    std::string remote;
    for (int step = 0; remote.empty(); ++step) {
        starting.writeLine("go on");
        const auto line = starting.readLine();
        ASSERT_TRUE(line) << "after step " << step;
        if (line->rfind("ready ", 0) == 0) remote = "0x" + line->substr(6);
    }
    // Asked through platctl (WM_APP + 9), so that this process stays out of the device's programs.
    auto widthNow = [&] {
        const Outcome sent = platctl({"send", remote, std::to_string(0x8000 + 9), "0", "0"});
        return sent.lines.empty() ? 0 : std::stoll(sent.lines[0]) >> 16;
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return widthNow() == portrait.height; })) << "still " << widthNow() << " wide";
    starting.kill(SIGTERM);
    starting.wait();
}

// A program of the root killed a moment ago left its door behind: the turn passes it by and turns the rest.
TEST_F(Platctl, TurnPassesByAProgramThatWasKilled) {
    ChildProcess killed{testsupport::testBinaryDir() / "plat_controlled_program", {}};
    ASSERT_TRUE(killed.started());
    ASSERT_TRUE(killed.lineStartingWith("ready "));
    killed.kill(SIGKILL);
    killed.wait();
    const plat::gfx::ScreenMode portrait = plat::gfx::screenMode();
    const Outcome turned = platctl({"turn", "landscape"});
    EXPECT_EQ(turned.exitCode, 0) << (turned.lines.empty() ? std::string() : turned.lines[0]);
    EXPECT_EQ(turned.lines, std::vector<std::string>{std::to_string(portrait.height) + "x" +
                                                     std::to_string(portrait.width) + "@" +
                                                     std::to_string(portrait.dpi)});
    const Outcome windows = platctl({"windows"});
    ASSERT_EQ(windows.lines.size(), 1u);
    EXPECT_EQ(windows.lines[0].rfind(frame, 0), 0u) << "the living program answers";
    EXPECT_NE(windows.lines[0].find("0,0," + std::to_string(portrait.height) + "," + std::to_string(portrait.width) +
                                    " "),
              std::string::npos)
        << windows.lines[0];
}

// Verbs run one after the other through one session answer as runs of their own: the screen read again after a
// turn made elsewhere, failures with their codes, words holding a backslash or a line break.
TEST_F(Platctl, ASessionAnswersEachVerbAsARunOfItsOwn) {
    const auto tool = testsupport::testBinaryDir() / "platctl";
    auto bothWays = [&](const std::vector<std::string>& step) {
        const Outcome inSession = testsupport::runPlatctl(tool, step);
        const Outcome alone = platctl(step);
        EXPECT_EQ(inSession.exitCode, alone.exitCode) << step[0];
        EXPECT_EQ(inSession.lines, alone.lines) << step[0];
    };
    // The session's process has read its screen before the turn.
    bothWays({"screen"});
    ASSERT_EQ(platctl({"turn", "landscape"}).exitCode, 0);
    bothWays({"screen"});
    ASSERT_EQ(platctl({"turn", "portrait"}).exitCode, 0);

    const std::vector<std::vector<std::string>> steps = {
        {"wait", "ControlledFrame", "-", "5"},
        {"windows"},
        {"children", frame},
        {"text", frame},
        {"clipboard", "a\\b\nc\\"},
        {"clipboard"},
        {"turn", "landscape"},
        {"screen"},
        {"windows"},
        {"turn", "portrait"},
        {"settle", frame},
        {"text", "0x7fff00000001"},
        {"frobnicate"},
        {"turn"},
        {"windows"},
    };
    for (const auto& step : steps) bothWays(step);
    EXPECT_EQ(platctl({"clipboard"}).lines, (std::vector<std::string>{"a\\b", "c\\"}));
    EXPECT_EQ(testsupport::endPlatctlSessions(), 0);
}

// A session waiting for its next verb is no program of the root: stopped there, it holds up no listing and no turn.
TEST_F(Platctl, AnIdleSessionHoldsUpNoListingAndNoTurn) {
    ChildProcess session{testsupport::testBinaryDir() / "platctl", {"session"}};
    ASSERT_TRUE(session.writeLine("1\nwindows"));
    std::vector<std::string> answer;
    for (auto line = session.readLine(); line; line = session.readLine()) {
        answer.push_back(*line);
        if (!line->empty() && (*line)[0] == '\0') break;
    }
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].rfind(frame + " ", 0), 0u) << answer[0];
    EXPECT_EQ(answer[1], std::string("\0" "0", 2));

    session.kill(SIGSTOP);
    const Outcome windows = platctl({"windows"});
    const Outcome turned = platctl({"turn", "landscape"});
    const Outcome back = platctl({"turn", "portrait"});
    session.kill(SIGCONT);
    EXPECT_EQ(windows.exitCode, 0);
    EXPECT_EQ(windows.lines.size(), 1u);
    EXPECT_EQ(turned.exitCode, 0);
    EXPECT_EQ(back.exitCode, 0);
    session.closeInput();
    EXPECT_EQ(session.wait(), 0);
}

TEST_F(Platctl, BadArgumentsAndUnknownWindowsFail) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"children"}, 2},
        {{"tap", "0x1", "x", "1"}, 2},
        {{"tap", "0x1", "1", "40000"}, 2},
        {{"key", "0x1", "300"}, 2},
        {{"send", "0x1", "1", "2"}, 2},
        {{"text", "0x7fff00000001"}, 1},
        {{"children", "0x12345"}, 1},
        {{"shot", "0x12345", "x.png"}, 1},
        {{"shot", "screen"}, 2},
        {{"turn"}, 2},
        {{"turn", "upside-down"}, 2},
        {{"settle"}, 2},
        {{"settle", "0x1", "soon"}, 2},
        {{"settle", "0x12345"}, 1},
    };
    for (const Case& c : cases) {
        const Outcome run = platctl(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_TRUE(run.lines.empty());
    }
}
