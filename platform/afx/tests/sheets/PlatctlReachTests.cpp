// A dialog of controls and a property sheet in another process, driven through platctl as a user's tools would:
// their children and texts listed, a check box and a tab tapped, keys typed, OK pressed; what the program kept
// when it closed is its last report.
#include "sheets_ids.h"

#include "plat/AfxPropSheet.h"
#include "plat/Input.h"
#include "plat/controls/Button.h"
#include "plat/controls/TabControl.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PlatctlSession.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;

using Outcome = testsupport::ProgramRun;

Outcome platctl(const std::vector<std::string>& args) {
    return testsupport::runPlatctl(PLATCTL_PROGRAM, args);
}

// The one line platctl printed, or what went wrong.
std::string answer(const std::vector<std::string>& args) {
    const Outcome run = platctl(args);
    if (run.exitCode != 0 || run.lines.size() != 1) return "(exit " + std::to_string(run.exitCode) + ")";
    return run.lines[0];
}

std::string number(long long value) { return std::to_string(value); }

// A child as platctl lists it: handle, id, class, "text", x,y,w,h.
struct Child {
    std::string handle, className, text;
    int width = 0, height = 0;
};

class PlatctlReach : public ::testing::Test {
protected:
    void open(const std::string& what, const std::string& title) {
        program = std::make_unique<ChildProcess>(SHEET_PROGRAM, std::vector<std::string>{what});
        ASSERT_TRUE(program->started());
        window = answer({"wait", "-", title, "20"});
        ASSERT_EQ(window.rfind("0x", 0), 0u) << window;
        // A window is found by its title while it is still being made: its controls come with its first settle.
        settle();
        const Outcome run = platctl({"children", window});
        ASSERT_EQ(run.exitCode, 0);
        for (const std::string& line : run.lines) {
            std::istringstream in(line);
            Child child;
            long long id = 0;
            in >> child.handle >> id >> child.className;
            const size_t open = line.find('"'), close = line.rfind('"');
            child.text = line.substr(open + 1, close - open - 1);
            int x = 0, y = 0;
            std::sscanf(line.c_str() + close + 1, " %d,%d,%d,%d", &x, &y, &child.width, &child.height);
            children[static_cast<int>(id)] = child;
        }
    }
    void TearDown() override {
        if (!program) return;
        program->kill(SIGTERM);
        program->wait();
    }
    std::string tap(int id, int x, int y) { return number(platctl({"tap", children[id].handle, number(x), number(y)}).exitCode); }
    void type(int id, const std::string& keys) {
        for (char key : keys) EXPECT_EQ(platctl({"key", children[id].handle, number(key)}).exitCode, 0);
    }
    // What is read is what the taps and keys given before made of the window.
    std::string send(int id, UINT message) {
        settle();
        return answer({"send", children[id].handle, number(message), "0", "0"});
    }
    std::string text(int id) {
        settle();
        return answer({"text", children[id].handle});
    }
    void settle() { EXPECT_EQ(platctl({"settle", window, "30"}).exitCode, 0); }

    testsupport::TempDeviceRoot root;
    std::unique_ptr<ChildProcess> program;
    std::string window;
    std::map<int, Child> children;
};

TEST_F(PlatctlReach, EveryControlOfADialogIsListedReadAndDriven) {
    open("dialog", "Controls");
    std::set<std::string> classes;
    for (const auto& [id, child] : children) classes.insert(child.className);
    for (const char* className : {"Static", "Edit", "Button", "ListBox", "ComboBox", "SysTreeView32",
                                  "SysDateTimePick32", "msctls_updown32", "msctls_progress32", "ScrollBar"})
        EXPECT_EQ(classes.count(className), 1u) << className;
    EXPECT_EQ(children[IDC_REMEMBER].text, "Remember");
    EXPECT_EQ(children[IDC_GROUP].text, "Progress");

    EXPECT_EQ(send(IDC_REMEMBER, BM_GETCHECK), "0");
    EXPECT_EQ(tap(IDC_REMEMBER, 4, children[IDC_REMEMBER].height / 2), "0");
    EXPECT_EQ(send(IDC_REMEMBER, BM_GETCHECK), "1");
    EXPECT_EQ(tap(IDC_FTP, 4, children[IDC_FTP].height / 2), "0");
    EXPECT_EQ(tap(IDC_NAME, 4, children[IDC_NAME].height / 2), "0");
    type(IDC_NAME, "42");
    EXPECT_EQ(text(IDC_NAME), "42");

    EXPECT_EQ(tap(IDOK, children[IDOK].width / 2, children[IDOK].height / 2), "0");
    EXPECT_EQ(program->lineStartingWith("dialog ", 20000).value_or("(none)"), "dialog 1 name=42 remember=1 protocol=1");
}

TEST_F(PlatctlReach, ASheetsTabsSwitchPagesByStylusAndKeysAndOkKeepsWhatWasTyped) {
    open("sheet", "Options");
    const int tabs = AFX_IDC_TAB_CONTROL;
    ASSERT_EQ(children[tabs].className, "SysTabControl32");
    EXPECT_EQ(children[IDC_PAGE_NAME].text, "setup.cab");
    EXPECT_EQ(children[IDC_PAGE_SECTIONS].text, "4");
    EXPECT_EQ(send(tabs, TCM_GETITEMCOUNT), "3");
    EXPECT_EQ(send(tabs, TCM_GETCURSEL), "0");

    // The first tab is the current one: a tap on it gives the tabs the keys without changing the page.
    const int middle = children[tabs].height / 2;
    EXPECT_EQ(tap(tabs, 3, middle), "0");
    EXPECT_EQ(send(tabs, TCM_GETCURSEL), "0");
    EXPECT_EQ(platctl({"key", children[tabs].handle, number(VK_RIGHT)}).exitCode, 0);
    EXPECT_EQ(send(tabs, TCM_GETCURSEL), "1");

    EXPECT_EQ(tap(IDC_PAGE_SECTIONS, 3, children[IDC_PAGE_SECTIONS].height / 2), "0");
    EXPECT_EQ(platctl({"key", children[IDC_PAGE_SECTIONS].handle, number(VK_END)}).exitCode, 0);
    type(IDC_PAGE_SECTIONS, "2");
    EXPECT_EQ(text(IDC_PAGE_SECTIONS), "42");
    EXPECT_EQ(tap(IDC_PAGE_PASSIVE, 4, children[IDC_PAGE_PASSIVE].height / 2), "0");

    EXPECT_EQ(tap(tabs, 3, middle), "0");
    EXPECT_EQ(send(tabs, TCM_GETCURSEL), "0");
    EXPECT_EQ(platctl({"command", window, number(IDOK)}).exitCode, 0);
    EXPECT_EQ(program->lineStartingWith("sheet ", 20000).value_or("(none)"),
              "sheet 1 name=setup.cab start=1 sections=42 passive=1 proxy=proxy:8080");
}

}  // namespace
