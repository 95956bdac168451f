// The setup library loaded as the cabinet installer loads it, run on the screen this process was started with
// (PLAT_SCREEN): the skin it picks, the other skin removed, the item switched on and off with the broadcast that
// the Today screen listens for, the settings file removed.
#include "tesserasetup/SetupHook.h"

#include "SetupValues.h"

#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/SystemMetrics.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace setup_test;
namespace fs = std::filesystem;
// Loads the built library inside a temporary device root and calls its exports through the
// header's pointer types. The fixture lays out both skins, a settings file and the item's key
// beforehand, so that a test can tell what the calls removed or changed. Results are read back
// from the registry, the folder, the recorded message boxes and the listener window. The
// listener's list is static: opening the window empties it, and the loop over cases has to empty
// it again for each round.
constexpr char16_t kFolder[] = u"\\Program Files\\Tessera";

class SetupHook : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::hostPath(kFolder);
        fs::create_directories(folder);
        for (const char* file : {"theme_lr.skn", "theme_hr.skn", "config.ini"}) std::ofstream(folder / file) << "x";
        // 7 is neither of the values the library writes, so a 1 or 0 read later proves that the
        // call wrote it.
        SetDword(kItemKey, u"enabled", 7);
        fs::create_directories(folder.parent_path());
        fs::copy_file(TESSERASETUP_LIBRARY, folder / "tesserasetup.so");
        // Asked for by its device path with the .dll ending, while the copy in the folder ends in
        // .so.
        library = LoadLibrary(u"\\Program Files\\Tessera\\tesserasetup.dll");
        ASSERT_NE(library, nullptr) << GetLastError();
        installInit = reinterpret_cast<InstallInitFn>(GetProcAddress(library, "Install_Init"));
        installExit = reinterpret_cast<InstallExitFn>(GetProcAddress(library, "Install_Exit"));
        uninstallInit = reinterpret_cast<UninstallInitFn>(GetProcAddress(library, "Uninstall_Init"));
        uninstallExit = reinterpret_cast<UninstallExitFn>(GetProcAddress(library, "Uninstall_Exit"));
        ASSERT_TRUE(installInit && installExit && uninstallInit && uninstallExit);

        listener = OpenListener();
        plat::MessageBoxResponder::clearCalls();
        // On a high screen Install_Exit shows a message box and goes on only once it is answered;
        // no user is there to do it.
        plat::MessageBoxResponder::answerWithDefaultButtons();
    }
    void TearDown() override {
        plat::MessageBoxResponder::uninstall();
        DestroyWindow(listener);
        // A failed assertion in SetUp skips the test's body but still runs TearDown, so library
        // can be null here.
        if (library) FreeLibrary(library);
    }

    bool Exists(const char* file) const { return fs::exists(folder / file); }

    testsupport::TempDeviceRoot root;
    fs::path folder;
    HMODULE library = nullptr;
    HWND listener = nullptr;
    InstallInitFn installInit = nullptr;
    InstallExitFn installExit = nullptr;
    UninstallInitFn uninstallInit = nullptr;
    UninstallExitFn uninstallExit = nullptr;
};

}  // namespace

TEST_F(SetupHook, InstallPicksTheSkinForTheScreenAndSwitchesTheItemOn) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // On the narrow screen the display's dpi decides; absent, it counts as low.
    struct Case {
        // Without a value the display key is left out altogether.
        std::optional<DWORD> dpi;
        bool high;
    };
    std::vector<Case> cases;
    // The screen is fixed for the process, so one run covers one branch. On the wide screen 96 dpi
    // must still give high, as width decides first; on the narrow one 96 and 97 stand on either
    // side of the limit.
    if (width > 479)
        cases = {{std::nullopt, true}, {96, true}};
    else
        cases = {{std::nullopt, false}, {96, false}, {97, true}, {192, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi ? int(*c.dpi) : -1);
        // Takes away the dpi the round before wrote, which a case without one would otherwise
        // still find.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Drivers\\Display\\GPE");
        if (c.dpi) SetDword(u"Drivers\\Display\\GPE", u"LogicalPixelsX", *c.dpi);
        // The round before deleted one of the two skins, so both are put back.
        for (const char* file : {"theme_lr.skn", "theme_hr.skn"}) std::ofstream(folder / file) << "x";
        plat::MessageBoxResponder::clearCalls();
        Listener::changes.clear();

        EXPECT_EQ(installInit(nullptr, TRUE, FALSE, kFolder), codeINSTALL_INIT_CONTINUE);
        EXPECT_EQ(installExit(listener, kFolder, 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);

        // The length 13 takes in the literal's terminator after its 12 characters, since
        // ReadSkinBytes returns the null that was stored too.
        const std::u16string expected = c.high ? std::u16string(u"theme_hr.skn", 13) : std::u16string(u"theme_lr.skn", 13);
        EXPECT_EQ(ReadSkinBytes(), expected);
        EXPECT_EQ(Exists("theme_hr.skn"), c.high);
        EXPECT_EQ(Exists("theme_lr.skn"), !c.high);
        EXPECT_EQ(ReadDword(kItemKey, u"enabled"), 1u);
        // Exactly one broadcast per install. SendMessageW returns after the window has handled it,
        // so no message loop is needed before looking.
        EXPECT_EQ(Listener::changes, std::vector<WPARAM>{0xF2});

        const auto boxes = plat::MessageBoxResponder::calls();
        if (c.high) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, u"VGA");
            EXPECT_EQ(boxes[0].text, plat::fromUtf8(std::to_string(width) + " " + std::to_string(height)));
            EXPECT_EQ(boxes[0].owner, listener);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

TEST_F(SetupHook, UninstallSwitchesTheItemOffAndRemovesTheSettingsFile) {
    EXPECT_EQ(uninstallInit(nullptr, kFolder), codeUNINSTALL_INIT_CONTINUE);
    EXPECT_EQ(ReadDword(kItemKey, u"enabled"), 0u);
    EXPECT_EQ(Listener::changes, std::vector<WPARAM>{0xF2});
    EXPECT_FALSE(Exists("config.ini"));
    // Uninstall_Init deletes the settings file alone, so the skins are still there.
    EXPECT_TRUE(Exists("theme_lr.skn"));
    EXPECT_EQ(uninstallExit(nullptr), codeUNINSTALL_EXIT_DONE);
}

TEST_F(SetupHook, AMissingTodayItemKeyIsSkippedButStillBroadcast) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kItemKey);
    EXPECT_EQ(installExit(nullptr, kFolder, 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);
    // Install_Exit creates the skin's key when it is absent but only opens this one, so the value
    // stays missing.
    EXPECT_EQ(ReadDword(kItemKey, u"enabled"), std::nullopt);
    EXPECT_EQ(Listener::changes, std::vector<WPARAM>{0xF2});
}
