// The accelerator table of the compiled sample script: key messages with their modifiers become commands.
#include "plat/Accelerators.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Resources.h"
#include "plat/Window.h"

#include "../tests/data/resources/sample_ids.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Holds the modifier keys down (as the thread's key state sees them) for the life of the object.
class HeldKeys {
public:
    // Pumping handles the injected presses before the constructor returns, so the key state
    // already shows the modifiers when the test translates its message.
    explicit HeldKeys(std::initializer_list<UINT> keys) : m_keys(keys) {
        for (UINT vk : m_keys) plat::injectKeyDown(vk);
        guitest::pumpPending();
    }
    ~HeldKeys() {
        for (UINT vk : m_keys) plat::injectKeyUp(vk);
        guitest::pumpPending();
    }

private:
    // Kept so that the destructor releases exactly the keys that were pressed.
    std::vector<UINT> m_keys;
};

// Each case holds its modifiers, hands one built message to TranslateAccelerator, and then checks
// both the return value and the WM_COMMAND messages the window received.
TEST(Accelerators, KeysWithExactlyTheirModifiersBecomeCommands) {
    guitest::Script script;
    const HWND window = guitest::makeWindow(&script, WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(window);
    const HACCEL table = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDM_MAIN));
    ASSERT_NE(table, nullptr);

    struct Case {
        const char* what;
        std::initializer_list<UINT> held;
        UINT message;
        WPARAM key;
        int command;  // 0: not translated
    };
    const Case cases[] = {
        {"Ctrl+N", {VK_CONTROL}, WM_KEYDOWN, 'N', ID_FILE_NEW},
        {"N alone", {}, WM_KEYDOWN, 'N', 0},
        {"Ctrl+Shift+N has a modifier too many", {VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, 'N', 0},
        {"Ctrl+N released", {VK_CONTROL}, WM_KEYUP, 'N', 0},
        {"the ^X character", {}, WM_CHAR, 0x18, ID_FILE_EXIT},
        {"Shift+Alt+F1", {VK_SHIFT, VK_MENU}, WM_SYSKEYDOWN, VK_F1, ID_VIEW_LOG},
        {"F1 without Alt", {VK_SHIFT}, WM_KEYDOWN, VK_F1, 0},
        {"the l character", {}, WM_CHAR, 'l', ID_VIEW_LOG},
        {"L keeps its case apart", {}, WM_CHAR, 'L', 0},
        {"a character entry is no key entry", {}, WM_KEYDOWN, 'L', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so its keys are up again before the next case presses
        // its own.
        HeldKeys held(c.held);
        // Drops whatever the key presses themselves sent to the window, leaving only what the
        // translation causes.
        script.clear();
        // The message is never posted. It carries no modifiers, so those can only come from the
        // held keys.
        MSG msg{window, c.message, c.key, 0, 0, {0, 0}};
        EXPECT_EQ(TranslateAccelerator(window, table, &msg) != 0, c.command != 0);
        const auto commands = script.of(WM_COMMAND);
        if (c.command) {
            ASSERT_EQ(commands.size(), 1u);
            // A high word of 1 marks a command that came from an accelerator; a menu sends 0.
            EXPECT_EQ(commands[0].wParam, MAKEWPARAM(c.command, 1));
        } else {
            EXPECT_TRUE(commands.empty());
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    DestroyWindow(window);
}

TEST(Accelerators, MissingTablesAndStaleHandlesAreRefused) {
    // Cleared first, so that a nonzero error afterwards must come from the failed load.
    SetLastError(0);
    EXPECT_EQ(LoadAccelerators(nullptr, MAKEINTRESOURCE(999)), nullptr);
    EXPECT_NE(GetLastError(), 0u);

    const HACCEL table = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDM_MAIN));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    // The character l is an entry of this table while it lives, as the test above shows, so the
    // refusal comes from the destroyed handle and not from an unmatched key.
    MSG msg{nullptr, WM_CHAR, 'l', 0, 0, {0, 0}};
    EXPECT_EQ(TranslateAccelerator(nullptr, table, &msg), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
