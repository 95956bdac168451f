// Every command of menu 128 that the main window carries out, sent to the real program `vexo` from this process
// through platctl: a command that opens a dialog opens the right one, which is then cancelled; a command that
// does its work shows it where a user or another program can see it (the settings, the log file, the programs it
// starts, the screen); the ids without an action in the main window open nothing and the program keeps running.
#include "VexoProgramFixture.h"

#include "Settings.h"

#include "testsupport/NginxServer.h"

#include "plat/Registry.h"
#include "plat/Text.h"
#include "testsupport/Wait.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vexotest::childWithId;
using vexotest::firstLine;
using vexotest::platctl;
using vexotest::readFile;

constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kYes = 6;
constexpr int kNo = 7;
constexpr int kAboutCommand = 57664;
constexpr int kExitCommand = 32784;
constexpr int kDefaultOthersCommand = 32898;
constexpr int kViewDownloadsCommand = 32807;
constexpr int kStopAllCommand = 32889;
constexpr int kViewControlId = 59648;
constexpr int kUpKey = 38;
constexpr int kAddSiteCommand = 32880;
constexpr int kWizardNext = 32776;
constexpr auto kPatience = std::chrono::seconds(10);

DWORD flipped(DWORD before) { return before ? 0 : 1; }
template <DWORD value>
DWORD becomes(DWORD) { return value; }

// A setting the command changes, as the program stores it; `after` gives the stored value from the one before.
struct SettingChange {
    const char16_t* section = nullptr;
    const char16_t* name = nullptr;
    DWORD (*after)(DWORD before) = nullptr;
};

// One command and what it visibly does. A row that names nothing opens no window and leaves the program running:
// an id the main window ignores, or work that shows nowhere outside.
struct Row {
    int id;
    bool toView = false;            // sent to the view, as the list's context menu does, not to the frame
    int keyFirst = 0;               // a key the view gets before, to put the page's focus on a row
    const char* opens = nullptr;    // the caption of the dialog it opens
    const char* page = nullptr;     // and the text of one of its children: a wizard's first page
    const char* asks = nullptr;     // or the text of the message box it shows
    int answer = kCancel;           // the button that closes that box
    const char* logs = nullptr;     // a line it writes to "Vexo2.log"
    SettingChange setting{};        // a setting it changes
    const char* launches = nullptr; // a program it starts, with its arguments
    bool repaints = false;          // the view shows something else afterwards
    bool movesFrame = false;        // the main window takes another place
    std::function<bool()> shows{};  // anything else it does that can be seen from outside
};

// A top-level window from platctl's "HWND PID CLASS "TITLE" x,y,w,h visible|hidden" lines.
struct TopWindow {
    std::string hwnd;
    long pid = 0;
    std::string className;
    std::string title;
    std::string rect;
    bool visible = false;

    // Helper windows of no size are no dialog.
    bool hasArea() const {
        int x = 0, y = 0, width = 0, height = 0;
        return std::sscanf(rect.c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) == 4 && width > 0 && height > 0;
    }
};

TopWindow parseTopWindow(const std::string& line) {
    TopWindow w;
    std::istringstream fields(line);
    fields >> w.hwnd >> w.pid >> w.className;
    const size_t open = line.find('"'), close = line.rfind('"');
    if (open == std::string::npos || close <= open) return w;
    for (size_t i = open + 1; i < close; ++i) w.title += line[i] == '\\' && i + 1 < close ? line[++i] : line[i];
    std::istringstream rest(line.substr(close + 1));
    std::string shown;
    rest >> w.rect >> shown;
    w.visible = shown == "visible";
    return w;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience) {
    return testsupport::waitUntil(done, limit);
}

// The top-level windows once every process answered.
std::vector<TopWindow> topWindows() {
    std::vector<TopWindow> windows;
    for (const std::string& line : vexotest::windowLines()) windows.push_back(parseTopWindow(line));
    return windows;
}

std::string utf16File(const fs::path& path) {
    const std::string bytes = readFile(path);
    plat::wstring text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
    return plat::toUtf8(text);
}

std::string utf16(const std::string& text) {
    const plat::wstring wide = plat::fromUtf8(text);
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)};
}

plat::wstring settingsKey(const char16_t* section) { return plat::wstring(kSettingsRegistryKey) + u"\\" + section; }

void storeSetting(const char16_t* section, const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, settingsKey(section).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::optional<DWORD> storedSetting(const char16_t* section, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, settingsKey(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG status = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

class MenuCommandProgram : public vexotest::VexoProgram {
protected:
    void SetUp() override {
        VexoProgram::SetUp();
        // Every line goes to the log file too, where this test reads it.
        storeSetting(u"General", u"bGenerateLog", 1);
        for (const char* name : {"peghelp.exe", "fexplore.exe", "iexplore.exe"}) installRecorder(name);
    }

    // A stand-in for a device program that notes how it was started.
    void installRecorder(const std::string& name) {
        const fs::path program = root.device() / "Windows" / name;
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nprintf '%s' " << name << " >> '" << launchesFile().string()
                               << "'\nfor a in \"$@\"; do printf ' %s' \"$a\"; done >> '" << launchesFile().string()
                               << "'\necho >> '" << launchesFile().string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
    }

    fs::path launchesFile() const { return root.device().parent_path() / "launches.txt"; }
    fs::path logFile() const { return folder() / "Data" / "Vexo2.log"; }

    void startVexo() {
        vexo = start(window);
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        view = childWithId(window, kViewControlId);
        ASSERT_FALSE(view.empty()) << "no view";
        pid = 0;
        for (const TopWindow& w : topWindows())
            if (w.hwnd == window) pid = w.pid;
    }

    void command(const std::string& target, int id) {
        settingsSaved = false;
        EXPECT_EQ(platctl({"command", target, std::to_string(id)}).exitCode, 0) << "command " << id;
    }

    // The program's visible windows besides its frame, newest first.
    std::vector<TopWindow> dialogs() const {
        std::vector<TopWindow> found;
        for (TopWindow& w : topWindows())
            if (w.pid == pid && w.visible && w.hasArea() && w.hwnd != window && w.className != "plat.TitleBar" &&
                w.className != "plat.MenuBar")
                found.push_back(std::move(w));
        return found;
    }

    // The newest window once one of that class or title is shown: a window is found as soon as it is made, and
    // shown a moment later.
    std::optional<TopWindow> nextDialog(const std::string& className, const std::string& title) const {
        std::optional<TopWindow> newest;
        waitFor([&] {
            const auto open = dialogs();
            for (const TopWindow& w : open)
                if ((className == "-" || w.className == className) && (title == "-" || w.title == title)) {
                    newest = open.front();
                    return true;
                }
            return false;
        });
        return newest;
    }

    // Cancels every dialog and answers every message box the program shows, the newest first; told is a window
    // already told to close, which may still be on its way out.
    void closeDialogs(int boxAnswer = kCancel, const std::string& told = "") {
        std::string closing = told;
        const bool closed = waitFor([&] {
            const auto open = dialogs();
            if (open.empty()) return true;
            const TopWindow& top = open.front();
            if (top.hwnd == closing) return false;  // still on its way out
            closing = top.hwnd;
            if (top.className != "plat.MessageBox") {
                command(top.hwnd, kCancel);
                return false;
            }
            const std::string buttons = childIds(top.hwnd);
            for (int id : {boxAnswer, kNo, kCancel, kOk})
                if (buttons.find(" " + std::to_string(id) + " ") != std::string::npos) {
                    command(top.hwnd, id);
                    break;
                }
            return false;
        });
        EXPECT_TRUE(closed) << "a window stays open";
    }

    static std::string childIds(const std::string& parent) {
        std::string ids = " ";
        for (const std::string& line : platctl({"children", parent}).lines) {
            std::istringstream fields(line);
            std::string handle, id;
            if (fields >> handle >> id) ids += id + " ";
        }
        return ids;
    }

    // Commands are handled in the order they arrive: once the About box that follows one is shown, that one is
    // done, and any window it opened is open.
    void expectNoWindowOpened() {
        command(window, kAboutCommand);
        ASSERT_TRUE(nextDialog("-", "About Vexo")) << "the program does not answer";
        std::string titles;
        for (const TopWindow& w : dialogs()) titles += " \"" + w.title + "\"";
        EXPECT_EQ(titles, " \"About Vexo\"") << "a command opened a window";
        closeDialogs();
    }

    // The settings as the program would save them at exit: OK in Default Settings, Others saves them all.
    void saveSettingsNow() {
        if (settingsSaved) return;
        command(window, kDefaultOthersCommand);
        const std::string others = firstLine(platctl({"wait", "-", "Others", "10"}));
        ASSERT_FALSE(others.empty()) << "no Default Settings page";
        command(others, kOk);
        closeDialogs(kCancel, others);
        settingsSaved = true;
    }

    std::string screen() {
        const fs::path file = root.device().parent_path() / "view.png";
        EXPECT_EQ(platctl({"shot", view, file.string()}).exitCode, 0);
        return readFile(file);
    }

    std::string frameRect() {
        for (const TopWindow& w : topWindows())
            if (w.hwnd == window) return w.rect;
        return "";
    }

    // Whether the window the row names came up.
    bool expectDialog(const Row& row) {
        const auto shown = row.opens ? nextDialog("-", row.opens) : nextDialog("plat.MessageBox", "-");
        if (!shown) {
            ADD_FAILURE() << "no " << (row.opens ? row.opens : "message box") << " opened";
            return false;
        }
        const std::string text = row.opens ? (row.page ? row.page : "") : row.asks;
        if (row.opens && shown->title != row.opens) {
            ADD_FAILURE() << "opened \"" << shown->title << "\" instead of \"" << row.opens << "\"";
            return false;
        }
        if (!row.opens && shown->className != "plat.MessageBox") {
            ADD_FAILURE() << "opened \"" << shown->title << "\" instead of a message box";
            return false;
        }
        if (text.empty() || hasChildWithText(shown->hwnd, text)) return true;
        ADD_FAILURE() << "\"" << shown->title << "\" shows no \"" << text << "\"";
        return false;
    }

    static bool hasChildWithText(const std::string& parent, const std::string& text) {
        for (const std::string& line : platctl({"children", parent}).lines)
            if (line.find(" \"" + text + "\" ") != std::string::npos) return true;
        return false;
    }

    void run(const Row& row) {
        SCOPED_TRACE("command " + std::to_string(row.id));
        std::optional<DWORD> before;
        if (row.setting.name) {
            saveSettingsNow();
            before = storedSetting(row.setting.section, row.setting.name);
        }
        const std::string screenBefore = row.repaints ? screen() : "";
        const std::string frameBefore = row.movesFrame ? frameRect() : "";

        if (row.keyFirst) {
            EXPECT_EQ(platctl({"key", view, std::to_string(row.keyFirst)}).exitCode, 0);
        }
        command(row.toView ? view : window, row.id);
        const bool opensWindow = row.opens || row.asks;
        const bool showsWork = row.logs || row.setting.name || row.launches || row.repaints || row.movesFrame || row.shows;
        if (opensWindow) {
            const bool opened = expectDialog(row);
            closeDialogs(row.answer);
            if (!opened) return;
        }

        if (row.logs) {
            EXPECT_TRUE(waitFor([&] { return utf16File(logFile()).find(row.logs) != std::string::npos; }))
                << "no log line \"" << row.logs << "\"";
        }
        if (row.setting.name) {
            saveSettingsNow();
            EXPECT_EQ(storedSetting(row.setting.section, row.setting.name), row.setting.after(before.value_or(0)))
                << plat::toUtf8(row.setting.name);
        }
        if (row.launches) {
            EXPECT_TRUE(waitFor([&] { return readFile(launchesFile()).find(row.launches) != std::string::npos; }))
                << "did not start " << row.launches << "; started: " << readFile(launchesFile());
        }
        // The command is posted: what it changes shows once the program's thread has handled it.
        if (row.repaints || row.movesFrame) EXPECT_EQ(platctl({"settle", window, "30"}).exitCode, 0);
        if (row.repaints) EXPECT_NE(screen(), screenBefore) << "the view did not change";
        if (row.movesFrame) EXPECT_NE(frameRect(), frameBefore) << "the frame stays";
        if (row.shows) {
            EXPECT_TRUE(waitFor(row.shows)) << "no effect";
        }
        if (!opensWindow && showsWork) {
            EXPECT_TRUE(dialogs().empty()) << "the command opened a window";
        }
    }

    static bool showsNothing(const Row& row) {
        return !row.opens && !row.asks && !row.logs && !row.setting.name && !row.launches && !row.repaints &&
               !row.movesFrame && !row.shows;
    }

    // Rows in a run that show nothing share one check that no window opened.
    void runAll(const std::vector<Row>& rows) {
        std::string quiet;
        for (const Row& row : rows) {
            if (!showsNothing(row) && !quiet.empty()) {
                SCOPED_TRACE("commands" + quiet);
                expectNoWindowOpened();
                quiet.clear();
            }
            run(row);
            if (showsNothing(row)) quiet += " " + std::to_string(row.id);
            ASSERT_EQ(vexo->wait(0), -1) << "the program ended after command " << row.id;
        }
        if (!quiet.empty()) {
            SCOPED_TRACE("commands" + quiet);
            expectNoWindowOpened();
        }
    }

    void exitVexo() {
        command(window, kStopAllCommand);
        command(window, kExitCommand);
        EXPECT_EQ(vexo->wait(30000), 0);
    }

    // The browser add-on hands an address over; OK in the Add Download dialog adds it as the focused, marked row.
    void addDownload(const std::string& url) {
        ASSERT_EQ(platctl({"clipboard", url}).exitCode, 0);
        auto sent = std::async(std::launch::async, [] {
            return platctl({"copydata", "WCE_VEXO2_CLASS", "Vexo", "VexoPIE"});
        });
        const std::string dialog = firstLine(platctl({"wait", "-", "Add Download", "20"}));
        ASSERT_FALSE(dialog.empty()) << "no Add Download dialog";
        command(dialog, kOk);
        ASSERT_TRUE(testsupport::ready(sent)) << "the hand-over never returned";
        ASSERT_EQ(sent.get().exitCode, 0);
    }

    // A site for the address mask, typed into the site wizard's address box (letters only), then Next and Finish.
    void addSite(const std::string& mask) {
        command(window, kAddSiteCommand);
        const std::string wizard = firstLine(platctl({"wait", "-", "Site Wizard", "10"}));
        ASSERT_FALSE(wizard.empty()) << "no site wizard";
        // The sheet is found by its title before its pages are made; they are there once it settles.
        ASSERT_EQ(platctl({"settle", wizard, "30"}).exitCode, 0);
        std::string address;
        for (const std::string& line : platctl({"children", wizard}).lines)
            if (address.empty() && line.find(" 0 Edit ") != std::string::npos) address = line.substr(0, line.find(' '));
        ASSERT_FALSE(address.empty()) << "no address box";
        platctl({"tap", address, "5", "5"});
        for (char letter : mask) platctl({"key", address, std::to_string(std::toupper(letter))});
        // The letters are in the box before the posted Next reads it.
        ASSERT_EQ(platctl({"settle", wizard, "30"}).exitCode, 0);
        command(wizard, kWizardNext);
        command(wizard, kWizardNext);
        ASSERT_TRUE(waitFor([&] { return dialogs().empty(); })) << "the site wizard stays open";
    }

    std::unique_ptr<testsupport::ChildProcess> vexo;
    std::string window, view;
    long pid = 0;
    bool settingsSaved = false;  // and no command sent since, so the registry holds what the program has
};

}  // namespace

TEST_F(MenuCommandProgram, EachGlobalCommandOpensItsDialogOrDoesItsWork) {
    const std::vector<Row> rows = {
        {.id = 57664, .opens = "About Vexo"},
        {.id = 32771, .opens = "Add Download"},
        {.id = 32780, .movesFrame = true},
        {.id = 32780, .movesFrame = true},
        {.id = 32807, .repaints = true},
        {.id = 32808, .repaints = true},
        {.id = 32809, .repaints = true},
        {.id = 32874},  // the Scheduler page's log, as empty as its list
        {.id = 32872},
        {.id = 32873},
        {.id = 32810, .repaints = true},
        {.id = 32875, .repaints = true},  // the Log page's lines
        {.id = 32811, .repaints = true},
        {.id = 32812, .repaints = true},
        {.id = 32806, .repaints = true},
        {.id = 32808, .repaints = true},
        // On the last group, Archives.
        {.id = 32814, .keyFirst = kUpKey, .opens = "Group Properties"},
        {.id = 32821, .launches = "fexplore.exe \\"},
        {.id = 32815, .asks = "Are you sure?", .answer = kNo},
        {.id = 32816, .repaints = true},  // the Downloads page of that group
        {.id = 32813, .opens = "Group Properties"},
        {.id = 32921, .setting = {u"Downloads", u"dwCurrentGroupID", becomes<9999>}},  // back to All Groups
        {.id = 32892, .logs = "Display Help", .launches = "peghelp.exe Vexov2.htm#Main_Contents"},
        {.id = 32890, .logs = "Start All"},
        {.id = 32889, .logs = "Stop All"},
        {.id = 32891, .logs = "Pause All"},
        {.id = 32888, .setting = {u"Connections", u"dwCT", [](DWORD v) -> DWORD { return v < 3 ? (v + 1) % 3 : v; }}},
        {.id = 32918, .logs = "Settings: Speed and Connection Type",
         .setting = {u"Connections", u"dwCurType", [](DWORD v) -> DWORD { return v >= 10 ? 0 : v + 1; }}},
        {.id = 32916, .logs = "Device wake up on scheduled event: ",
         .setting = {u"General", u"bAllowScheduledWakeup", flipped}},
        {.id = 32922, .logs = "Pocket Internet Explorer", .setting = {u"Internet", u"bInterceptIE", flipped}},
        {.id = 32823, .setting = {u"General", u"bShowTimeStamp", flipped}},
        {.id = 32824, .setting = {u"General", u"bAutoScroll", flipped}},
        {.id = 32877, .setting = {u"General", u"bShowTimeStamp", flipped}},
        {.id = 32878, .setting = {u"General", u"bDebug", flipped}},
        {.id = 32876, .setting = {u"General", u"bVerbose", flipped}},
        // Verbose switched off also stops the log file; Output to File starts it again.
        {.id = 32876, .setting = {u"General", u"bGenerateLog", [](DWORD) -> DWORD { return 0; }}},
        {.id = 32879, .setting = {u"General", u"bGenerateLog", flipped}},
        {.id = 32894, .opens = "Connection Settings", .logs = "Default Connection Dlg"},
        {.id = 32895, .opens = "Protocol Settings", .logs = "Default Protocol Dlg"},
        {.id = 32896, .opens = "Traffic Settings", .logs = "Default Traffics Dlg"},
        {.id = 32897, .opens = "Proxy Settings", .logs = "Default Proxy Dlg"},
        {.id = 32898, .opens = "Others", .logs = "Default Others Dlg"},
        {.id = 32901, .opens = "Site Manager", .logs = "Settings: Site Manager"},
        {.id = 32917, .opens = "Connection Type Selection", .logs = "Settings: Connection Type"},
        {.id = 32919, .opens = "Mirror Settings", .logs = "Mirrors Settings Dlg"},
        {.id = 32923, .opens = "History", .logs = "Hitory settings Dlg"},
        {.id = 32920, .opens = "Pocket IE Settings", .logs = "Miscellanous Dlg"},
        {.id = 32887, .opens = "Select Folder", .logs = "Change Storage Location!"},
        {.id = 32880, .opens = "Site Wizard", .page = "Site - General"},  // the site wizard
        // Without a download, a site or a task these have nothing to act on.
        {.id = 32883},
        {.id = 32884},
        {.id = 32868},
        {.id = 32869},
        {.id = 32870, .asks = "Are you sure?", .answer = kNo},
        {.id = 32871},
        // Ids that the main window leaves alone: dialogs handle them, or they have no action.
        {.id = 32797}, {.id = 32817}, {.id = 32818}, {.id = 32819}, {.id = 32820}, {.id = 32822}, {.id = 32893},
        {.id = 32773}, {.id = 32776}, {.id = 32778}, {.id = 32833}, {.id = 32838}, {.id = 32839}, {.id = 32842},
        {.id = 32902},
    };
    startVexo();
    runAll(rows);

    addSite("example");
    const std::vector<Row> onASite = {
        {.id = 32811},
        {.id = 32883, .keyFirst = kUpKey, .opens = "Site Wizard", .page = "Site - General"},
        {.id = 32884, .asks = "Are you sure?", .answer = kYes, .repaints = true},
    };
    runAll(onASite);
    exitVexo();
    EXPECT_EQ(readFile(folder() / "Data" / "sites.dat").find(utf16("example")), std::string::npos)
        << "the deleted site is saved";
}

namespace {

// Every file below the folder with that name.
std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() == name) found.push_back(entry.path());
    return found;
}

}  // namespace

TEST_F(MenuCommandProgram, EachCommandOnDownloadsOpensItsDialogOrDoesItsWork) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions slow;
    slow.rateLimitBytesPerSecond = 32 * 1024;  // the large file stays unfinished while the test runs
    testsupport::NginxServer nginx(slow);
    const std::string page = "<html><body>Vexo</body></html>\n";
    nginx.writeFile("pub/page.htm", page);
    nginx.writeFile("pub/large.bin", std::string(16 * 1024 * 1024, 'x'));
    const auto requestsEnded = [&nginx] {
        size_t ended = 0;
        for (const auto& entry : nginx.accessLog()) ended += entry.requestLine.find("/pub/large.bin") != std::string::npos;
        return ended;
    };

    startVexo();
    addDownload(nginx.url("/pub/page.htm"));
    ASSERT_TRUE(waitFor([&] {
        const auto files = filesNamed(root.device() / "Downloads", "page.htm");
        return !files.empty() && readFile(files.front()) == page;
    })) << "page.htm never arrived";

    // On the finished download, the list's only row; Detail makes it the current download too.
    const std::vector<Row> finished = {
        {.id = kViewDownloadsCommand, .repaints = true},
        {.id = 32848, .repaints = true},  // the detail sub-pane
        {.id = 32856, .launches = "iexplore.exe \\Downloads\\"},  // opens the file with its program
        {.id = 32857, .launches = "fexplore.exe \\Downloads\\"},
        {.id = 32867, .opens = "Hash Check"},
        {.id = 32825},
        {.id = 32865},
        {.id = 32826, .repaints = true},
        {.id = 32853,
         .asks = "Delete the files of the selected downloads, finished or not, and download them again?",
         .answer = kNo},
        {.id = 32846, .toView = true, .opens = "General Download Settings"},
        {.id = 32844, .toView = true, .opens = "Connection Settings"},
        {.id = 32845, .toView = true, .opens = "Traffic Settings"},
        {.id = 32836, .toView = true, .opens = "Protocol Settings"},
        {.id = 32837, .toView = true, .opens = "Proxy Settings"},
        {.id = 32843, .toView = true, .opens = "Others"},
        {.id = 32847, .toView = true, .opens = "Integrity Check Settings"},
        {.id = 32799, .setting = {u"Downloads", u"dwSort", becomes<1>}},
        {.id = 32800, .setting = {u"Downloads", u"dwSort", becomes<2>}},
        {.id = 32801, .setting = {u"Downloads", u"dwSort", becomes<3>}},
        {.id = 32802, .setting = {u"Downloads", u"dwSort", becomes<4>}},
        {.id = 32803, .setting = {u"Downloads", u"dwSort", becomes<5>}},
        {.id = 32804, .setting = {u"Downloads", u"dwSort", becomes<6>}},
        {.id = 32805, .setting = {u"Downloads", u"dwSort", becomes<7>}},
        {.id = 32798, .setting = {u"Downloads", u"dwSort", becomes<0>}},
    };
    runAll(finished);

    // On the unfinished download, added last and so the focused, marked row.
    addDownload(nginx.url("/pub/large.bin"));
    const std::vector<Row> unfinished = {
        {.id = 32851, .opens = "Schedule Wizard", .page = "Scheduler - Occurence"},  // the schedule wizard
        {.id = 32852, .opens = "Schedule Wizard", .page = "Scheduler - Occurence"},
        {.id = 32866, .opens = "Select Folder"},
        {.id = 32848},
        {.id = 32827, .opens = "Add URL"},
        {.id = 32828}, {.id = 32829}, {.id = 32830}, {.id = 32825},
        {.id = 32826},
        {.id = 32863}, {.id = 32864},
        // Stopping ends its request; started again and stopped, it ends another.
        {.id = 32786, .shows = [&] { return requestsEnded() >= 1; }},
        // Stopped, the list stands still: each move swaps the two rows.
        {.id = 32859, .repaints = true},
        {.id = 32860, .repaints = true},
        {.id = 32861, .repaints = true},
        {.id = 32862, .repaints = true},
        {.id = 32787},
        {.id = 32786, .shows = [&] { return requestsEnded() >= 2; }},
        {.id = 32858},
        {.id = 32785, .asks = "Do you want to delete the selected item(s)?", .answer = kYes},
    };
    runAll(unfinished);
    exitVexo();

    const std::string saved = readFile(folder() / "Data" / "downloads.sav");
    EXPECT_NE(saved.find(utf16("page.htm")), std::string::npos) << "the finished download stays listed";
    EXPECT_EQ(saved.find(utf16("large.bin")), std::string::npos) << "the deleted download is gone";
}
