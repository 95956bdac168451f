// The resource compiler refuses scripts it cannot compile faithfully, so that a mistake stops the build instead
// of leaving a program without its resource.
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs the resource compiler as a child process on one script and hands back what the wait
// returns, which the test takes as the exit code. The test feeds it a table of faulty scripts,
// expecting 1 and no out.cpp, then one sound script that must give 0 and the file, so a compiler
// that fails on everything would not pass. The runs share one folder, so out.cpp is removed before
// each; a leftover would pass for new output.
int compile(const fs::path& folder, const std::string& script) {
    std::ofstream(folder / "test.rc") << script;
    fs::remove(folder / "out.cpp");
    testsupport::ChildProcess compiler(PLAT_PYTHON, {PLAT_RESOURCE_COMPILER, (folder / "test.rc").string(),
                                                     (folder / "out.cpp").string(), (folder / "out.d").string(),
                                                     "20000", "--header", PLAT_WINDOW_HEADER});
    return compiler.wait(30000);
}

TEST(ResourceScript, MistakesStopTheBuild) {
    testsupport::TempDeviceRoot root;
    const fs::path folder = root.device();
    // The file exists but holds plain text, so its case fails on the content and not, like
    // nothere.png, on a missing file.
    std::ofstream(folder / "text.png") << "not a picture";
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"unknown style name", "1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_NOSUCH\nBEGIN\nEND\n"},
        {"font style without a font", "1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_POPUP | 0x40\nBEGIN\nEND\n"},
        {"unknown control statement", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n SLIDER 1, 0, 0, 5, 5\nEND\n"},
        {"missing picture", "1 BITMAP \"nothere.png\"\n"},
        {"picture that is no PNG", "1 BITMAP \"text.png\"\n"},
        {"resource given twice", "1 MENU\nBEGIN\n MENUITEM \"A\", 1\nEND\n1 MENU\nBEGIN\n MENUITEM \"B\", 2\nEND\n"},
        {"menu without its END", "1 MENU\nBEGIN\n MENUITEM \"A\", 1\n"},
        {"empty popup", "1 MENU\nBEGIN\n POPUP \"A\"\n BEGIN\n END\nEND\n"},
        {"command id above 65535", "1 ACCELERATORS\nBEGIN\n \"A\", 70000\nEND\n"},
        {"unknown soft-key field", "1 SHMENUBAR\nBEGIN\n MENU 1\n BUTTON 1, COLOR 3\nEND\n"},
        {"unknown directive", "#pragma once\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compile(folder, c.script), 1);
        EXPECT_FALSE(fs::exists(folder / "out.cpp"));
    }
    // The same script as the menu without its END, plus that END: the one line decides between 1
    // and 0.
    EXPECT_EQ(compile(folder, "1 MENU\nBEGIN\n MENUITEM \"A\", 1\nEND\n"), 0);
    EXPECT_TRUE(fs::exists(folder / "out.cpp"));
}

}  // namespace
