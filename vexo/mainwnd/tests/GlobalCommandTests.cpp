// The Home page's switches and the whole-list commands, sent as the menu and the Home rows send them.
#include "RunningVexo.h"

#include "CommandIds.h"
#include "DownloadsManager.h"
#include "HomePane.h"
#include "SpeedMeter.h"

// Sends command ids to the view as WM_COMMAND and checks what they leave behind: settings, the
// global pause, the current page and lines in the log. The fixture starts the program and turns
// the log on before each test. A test stores a known value, sends the command and reads the value
// back at once, which works because SendMessage returns only when the command has been handled.
// Settings, pause and downloads manager are shared by the whole process, so tests set the values
// they start from.
class GlobalCommands : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
        g_Settings.General.bGenerateLog = 1;
    }
    // The pause belongs to the process, so it is cleared here even when a test ends between its
    // two Pause All commands.
    void TearDown() override {
        SetGlobalPause(0);
        RunningVexo::TearDown();
    }
    void command(UINT id) { view->SendMessage(WM_COMMAND, id, 0); }
    // Looks for a part of the whole log text, so a hit tells that the line was written at some
    // time, not by which command.
    bool logged(const char* line) const { return logText().find(line) != std::string::npos; }
};

TEST_F(GlobalCommands, TrafficUsageCyclesTheThreeProfilesAndLeavesAStrangeValue) {
    struct Case {
        DWORD stored;
        DWORD after;
    };
    // 0, 1 and 2 are the profiles and 2 goes back to 0. 5 is none of them and must stay 5; the
    // manager's mode is not compared for it.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 0}, Case{5, 5}}) {
        g_Settings.Connections.dwCT.store(c.stored);
        command(ID_TRAFFIC_USAGE);
        EXPECT_EQ(g_Settings.Connections.dwCT.load(), c.after) << c.stored;
        if (c.after < 3) {
            EXPECT_EQ(g_DownloadsManager.GetTrafficMode(), c.after) << c.stored;
        }
    }
}

TEST_F(GlobalCommands, SpeedClassGoesUpAndWrapsAfterTen) {
    // The classes run from 0 to 10: 9 still goes up to 10, and 10 goes to 0.
    for (const auto& [stored, after] : {std::pair<DWORD, DWORD>{9, 10}, {10, 0}, {0, 1}}) {
        g_Settings.Connections.dwCurType.store(stored);
        command(ID_SPEED_CLASS);
        EXPECT_EQ(g_Settings.Connections.dwCurType.load(), after) << stored;
    }
    EXPECT_TRUE(logged("Settings: Speed and Connection Type"));
}

TEST_F(GlobalCommands, SwitchesFlipAndSayWhichWayTheyWent) {
    struct Case {
        UINT id;
        // A reference, so store and load in the loop act on the live setting and not on a copy.
        SettingNumber& setting;
        const char* onLine;
        const char* offLine;
    };
    const Case cases[] = {
        {ID_WAKE_UP, g_Settings.General.bAllowScheduledWakeup, "Device wake up on scheduled event: Active",
         "Device wake up on scheduled event: Inactive"},
        {ID_INTERCEPT_BROWSER, g_Settings.Internet.bInterceptIE, "Intercept Pocket Internet Explorer",
         "Do not Intercept Pocket Internet Explorer"},
    };
    for (const Case& c : cases) {
        c.setting.store(0);
        command(c.id);
        EXPECT_EQ(c.setting.load(), 1u) << c.onLine;
        // This check must come before the second command: "Intercept Pocket Internet Explorer" is
        // also the end of the line logged when switching off.
        EXPECT_TRUE(logged(c.onLine)) << c.onLine;
        command(c.id);
        EXPECT_EQ(c.setting.load(), 0u) << c.offLine;
        EXPECT_TRUE(logged(c.offLine)) << c.offLine;
    }
}

TEST_F(GlobalCommands, PauseAllFlipsTheProcessSwitchAndTheHomeRowThenShowsTheDownloads) {
    // Home is shown first, so that page 1 afterwards proves the command changed the page.
    view->SendMessage(WM_COMMAND, ID_VIEW_HOME, 0);
    command(ID_PAUSE_ALL);
    EXPECT_NE(GetGlobalPause(), 0u);
    EXPECT_TRUE(g_HomePane.IsPaused());
    EXPECT_EQ(view->m_PageHost.GetCurrentPage(), 1);
    command(ID_PAUSE_ALL);
    EXPECT_EQ(GetGlobalPause(), 0u);
    EXPECT_FALSE(g_HomePane.IsPaused());
    EXPECT_TRUE(logged("Pause All"));
}

TEST_F(GlobalCommands, StartAndStopAllAreLoggedAndShowTheDownloads) {
    for (const auto& [id, line] : {std::pair<UINT, const char*>{ID_START_ALL, "Start All"}, {ID_STOP_ALL, "Stop All"}}) {
        // Back to Home in each pass, because the command before has already left the view on page
        // 1.
        view->SendMessage(WM_COMMAND, ID_VIEW_HOME, 0);
        command(id);
        EXPECT_EQ(view->m_PageHost.GetCurrentPage(), 1) << line;
        EXPECT_TRUE(logged(line)) << line;
    }
}

// Stop All leaves nothing for the queue to start again: a download waiting its turn (one whose connection failed
// waits for its next try) stops waiting, and its row no longer shows the queued icon.
TEST_F(GlobalCommands, StopAllStopsTheWaitingDownloadsToo) {
    // No queue pass meanwhile: the download stays waiting until the command.
    g_DownloadsManager.SetAutoProcessing(FALSE);
    CRefPtr download;
    CreateNewDownload(download);
    // Marked as waiting before it joins the list, so Stop All finds it in that state.
    EntryOf(download)->m_dwWaiting.store(1);
    g_DownloadsManager.AddDownload(download, FALSE, FALSE);
    command(ID_STOP_ALL);
    EXPECT_EQ(EntryOf(download)->m_dwWaiting.load(), 0u);
    // The manager outlives the test, so the download is taken out again.
    g_DownloadsManager.DeleteDownloads(DownloadSet{download}, FALSE, FALSE);
}

// The Log page's "Verbose" (32876): switched off it takes "Debug" and "Output to File" with it; switched on it
// leaves them as they are.
TEST_F(GlobalCommands, VerboseSwitchedOffAlsoSwitchesDebugAndOutputToFileOff) {
    constexpr UINT kVerbose = 32876;
    struct Switches {
        DWORD verbose, debug, toFile;
        bool operator==(const Switches&) const = default;
    };
    struct Case {
        Switches before, after;
    };
    // With Verbose on at the start all three end at 0, also where Debug was off already. With
    // Verbose off only the first number changes, whether the others are 1 or 0.
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 0}},
        {{1, 0, 1}, {0, 0, 0}},
        {{0, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}},
    };
    auto& general = g_Settings.General;
    for (const Case& c : cases) {
        general.bVerbose = c.before.verbose;
        general.bDebug = c.before.debug;
        general.bGenerateLog = c.before.toFile;
        command(kVerbose);
        const Switches now{general.bVerbose.load(), general.bDebug.load(), general.bGenerateLog.load()};
        // The message writes the three switches as digits, so a failure reads like "101 -> 001".
        EXPECT_TRUE(now == c.after) << c.before.verbose << c.before.debug << c.before.toFile << " -> " << now.verbose
                                    << now.debug << now.toFile;
    }
}
