// Modal dialogs: the caller blocks until EndDialog and gets its result, on any thread, with the owner disabled
// meanwhile; EndDialog inside WM_INITDIALOG; keys reach the dialog's navigation through the modal loop.
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace dialogtest {
namespace {

// A dialog procedure that ends the dialog with the id of each button pressed.
void endOnCommand(guitest::Script& script) {
    script.onMessage = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_COMMAND || HIWORD(wParam) != 0) return std::nullopt;
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    };
}

INT_PTR runModal(guitest::Script& script, HWND owner, int id = IDD_LAYOUT) {
    registerTestControls();
    return DialogBoxParam(nullptr, MAKEINTRESOURCE(id), owner, scriptedDialogProc,
                          reinterpret_cast<LPARAM>(&script));
}

TEST(DialogBox, AModalDialogOnAWorkerThreadBlocksItsCallerUntilItEnds) {
    struct Case {
        const char* how;
        std::function<void(HWND dialog)> end;
        INT_PTR expected;
    };
    const Case cases[] = {
        {"a command its procedure ends on", [](HWND d) { PostMessage(d, WM_COMMAND, IDCANCEL, 0); }, IDCANCEL},
        {"EndDialog from the owner's thread", [](HWND d) { EndDialog(d, 42); }, 42},
    };
    guitest::Script ownerScript;
    HWND owner = guitest::makeWindow(&ownerScript, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    for (const auto& c : cases) {
        guitest::Script script;
        endOnCommand(script);
        auto result = std::async(std::launch::async, [&] { return runModal(script, owner); });
        // The dialog shows first (its owner's focus is saved as it loses activation), then its owner is disabled.
        auto running = [&] {
            auto init = script.of(WM_INITDIALOG);
            return !init.empty() && IsWindowVisible(init.front().hwnd) && !IsWindowEnabled(owner);
        };
        ASSERT_TRUE(guitest::pumpUntil(running)) << c.how;
        const HWND dialog = script.of(WM_INITDIALOG).front().hwnd;
        EXPECT_FALSE(guitest::ready(result, 0)) << c.how;
        c.end(dialog);
        ASSERT_TRUE(guitest::pumpUntil([&] { return guitest::ready(result, 0); })) << c.how;
        EXPECT_EQ(result.get(), c.expected) << c.how;
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.how;
        EXPECT_FALSE(IsWindow(dialog)) << c.how;
    }
    DestroyWindow(owner);
}

TEST(DialogBox, EndDialogInsideInitDialogReturnsWithoutShowingTheDialog) {
    guitest::Script script;
    script.onMessage = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_INITDIALOG) return std::nullopt;
        EndDialog(dialog, 7);
        return TRUE;
    };
    EXPECT_EQ(runModal(script, nullptr), 7);
    for (const auto& seen : script.of(WM_SHOWWINDOW)) EXPECT_FALSE(seen.wParam);
    ASSERT_EQ(script.of(WM_INITDIALOG).size(), 1u);
    EXPECT_FALSE(IsWindow(script.of(WM_INITDIALOG).front().hwnd));
}

TEST(DialogBox, KeysInTheModalLoopGoThroughTheDialogsNavigation) {
    struct Case {
        UINT key;
        INT_PTR expected;
    };
    for (const auto& c : {Case{VK_ESCAPE, IDCANCEL}, Case{VK_RETURN, IDOK}}) {
        guitest::Script script;
        endOnCommand(script);
        auto onCommand = script.onMessage;
        script.onMessage = [&, onCommand](HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) -> std::optional<LRESULT> {
            // The key is queued for the focused control before the loop starts.
            if (message == WM_INITDIALOG) PostMessage(reinterpret_cast<HWND>(wParam), WM_KEYDOWN, c.key, 0);
            return onCommand(dialog, message, wParam, lParam);
        };
        EXPECT_EQ(runModal(script, nullptr, IDD_NAVIGATION), c.expected) << c.key;
    }
}

// The keys took the focus to a later control, then the stylus brought it back to the first field: a modal dialog
// run from there gives the focus back to that field when it ends.
TEST(DialogBox, TheOwnersFocusReturnsToTheControlThatHadItBeforeANestedDialog) {
    constexpr UINT kRunNested = WM_APP + 1;
    guitest::Script nested;
    endOnCommand(nested);
    auto nestedCommand = nested.onMessage;
    nested.onMessage = [nestedCommand](HWND dialog, UINT message, WPARAM wParam,
                                       LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_INITDIALOG) PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        return nestedCommand(dialog, message, wParam, lParam);
    };
    guitest::Script outer;
    outer.onMessage = [&nested](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_INITDIALOG) PostMessage(dialog, kRunNested, 0, 0);
        if (message != kRunNested) return std::nullopt;
        SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_MULTILINE)), TRUE);
        SetFocus(GetDlgItem(dialog, IDC_NAME));
        runModal(nested, dialog);
        EndDialog(dialog, GetDlgCtrlID(GetFocus()));
        return TRUE;
    };
    EXPECT_EQ(runModal(outer, nullptr, IDD_NAVIGATION), IDC_NAME);
}

TEST(DialogBox, AMissingTemplateGivesMinusOne) {
    guitest::Script script;
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(9999), nullptr, scriptedDialogProc, 0), -1);
    EXPECT_FALSE(CreateDialogParam(nullptr, MAKEINTRESOURCE(9999), nullptr, scriptedDialogProc, 0));
}

TEST(DialogBox, AMemoryTemplateMakesTheSameDialog) {
    const auto bytes = plat::res::resourceBytes(nullptr, MAKEINTRESOURCE(IDD_LAYOUT), RT_DIALOG);
    ASSERT_FALSE(bytes.empty());
    guitest::Script script;
    endOnCommand(script);
    script.onMessage = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_INITDIALOG) return std::nullopt;
        EndDialog(dialog, GetDlgItem(dialog, IDC_FIELD) ? 3 : 4);
        return TRUE;
    };
    registerTestControls();
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, bytes.data(), nullptr, scriptedDialogProc,
                                     reinterpret_cast<LPARAM>(&script)),
              3);
}

}  // namespace
}  // namespace dialogtest
