// CDialog: OK runs the data exchange and stays open on a refused value; DoModal blocks its caller, on any thread,
// until EndDialog.
#include "plat/AfxWin.h"
#include "plat/Gui.h"
#include "plat/Module.h"
#include "plat/Shell.h"
#include "plat/WindowSystem.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

constexpr UINT IDD_COUNT = 135;
constexpr int IDC_COUNT = 1010;
constexpr int ID_CLOSE_WITH_42 = 1011;

class CountDialog : public CDialog {
public:
    CountDialog() : CDialog(IDD_COUNT) {}
    int count = 3;
    std::promise<HWND> initialised;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        initialised.set_value(m_hWnd);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_COUNT, count);
        DDV_MinMaxInt(pDX, count, 1, 10);
    }
    void OnCloseWith42() { EndDialog(42); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountDialog, CDialog)
    ON_COMMAND(ID_CLOSE_WITH_42, &CountDialog::OnCloseWith42)
END_MESSAGE_MAP()

struct Dialog : ::testing::Test {
    CWinApp app{u"Dialog Test"};

    void SetUp() override {
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    }
    void TearDown() override { plat::MessageBoxResponder::uninstall(); }
};

TEST_F(Dialog, OkWithARefusedNumberShowsThePromptAndStaysOpenWithTheFocusOnTheField) {
    CountDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_COUNT));
    HWND edit = ::GetDlgItem(dialog, IDC_COUNT);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog), &dialog);

    // OnInitDialog filled the field from the member.
    char16_t text[16] = {};
    ::GetWindowText(edit, text, 16);
    EXPECT_EQ(plat::wstring(text), u"3");

    struct Case {
        LPCTSTR typed;
        LPCTSTR prompt;  // null: accepted
    } cases[] = {
        {u"12x", u"Please enter an integer."},
        {u"11", u"Please enter an integer between 1 and 10."},
        {u"7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(plat::wstring(c.typed)));
        plat::MessageBoxResponder::clearCalls();
        dialog.NextDlgCtrl();  // the focus is anywhere but the field
        ::SetWindowText(edit, c.typed);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
        const auto boxes = plat::MessageBoxResponder::calls();
        if (!c.prompt) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.count, 7);
            EXPECT_FALSE(::IsWindowVisible(dialog));  // ended
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.prompt);
        EXPECT_TRUE(::IsWindowVisible(dialog));
        EXPECT_EQ(::GetFocus(), edit);
    }
    dialog.DestroyWindow();
}

TEST_F(Dialog, DoModalOnAWorkerThreadBlocksItsCallerUntilEndDialog) {
    CountDialog dialog;
    auto initialised = dialog.initialised.get_future();
    std::atomic<bool> returned{false};
    INT_PTR result = 0;
    std::thread worker([&] {
        result = dialog.DoModal();
        returned = true;
    });
    ASSERT_TRUE(testsupport::ready(initialised)) << "the dialog never came up";
    HWND hwnd = initialised.get();
    // The caller is still inside DoModal while the dialog is up; a round trip through its loop proves it runs.
    EXPECT_EQ(::SendMessage(hwnd, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    EXPECT_FALSE(returned);

    ::PostMessage(hwnd, WM_COMMAND, ID_CLOSE_WITH_42, 0);
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(Dialog, DefaultButtonAndFocusCalls) {
    CountDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_COUNT));
    EXPECT_EQ(LOWORD(dialog.GetDefID()), IDOK);
    dialog.SetDefID(IDCANCEL);
    EXPECT_EQ(LOWORD(dialog.GetDefID()), IDCANCEL);

    CWnd* cancel = CWnd::FromHandle(::GetDlgItem(dialog, IDCANCEL));
    dialog.GotoDlgCtrl(cancel);
    EXPECT_EQ(::GetFocus(), cancel->GetSafeHwnd());
    dialog.DestroyWindow();
}

}  // namespace

namespace {

// A field that ends its dialog when it is offered F4 before the dialog's own navigation sees it.
class F4Field : public CWnd {
public:
    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F4) ::EndDialog(::GetParent(m_hWnd), 7);
        return FALSE;
    }
};

class F4Dialog : public CountDialog {
public:
    F4Field field;
    BOOL OnInitDialog() override {
        CountDialog::OnInitDialog();
        field.SubclassDlgItem(IDC_COUNT, this);
        ::SetFocus(field);
        plat::injectKeyDown(VK_F4);
        plat::injectKeyUp(VK_F4);
        return FALSE;
    }
};

TEST_F(Dialog, AModalDialogsLoopOffersKeysToTheFrameworksWindowsFirst) {
    F4Dialog dialog;
    EXPECT_EQ(dialog.DoModal(), 7);
}

}  // namespace

namespace {

constexpr UINT IDR_SOFTKEYS = 134;
constexpr int ID_TOOLS_OPTIONS = 1101;
constexpr int ID_APP_EXIT = 1102;
constexpr UINT_PTR kStuckTimer = 1;

// Menus and soft-key bars still on the screen.
int menusShown() {
    int count = 0;
    for (HWND hwnd : plat::localTopLevelHandles()) {
        char16_t name[32] = {};
        ::GetClassName(hwnd, name, 32);
        const plat::wstring className = name;
        count += ::IsWindowVisible(hwnd) && (className == u"plat.PopupMenu" || className == u"plat.MenuBar");
    }
    return count;
}

// A dialog with a soft-key bar of its own whose right key opens a menu (Options, a separator, Exit). Choosing an
// item ends the dialog with the item's command. It presses its keys as soon as it is up.
class SoftKeyMenuDialog : public CountDialog {
public:
    std::vector<UINT> keys;
    bool endWhenTheMenuOpens = false;
    bool stuck = false;  // the watchdog had to get out of a menu nothing else ended

    BOOL OnInitDialog() override {
        CountDialog::OnInitDialog();
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = m_hWnd;
        bar.nToolBarId = IDR_SOFTKEYS;
        bar.hInstRes = ::GetModuleHandle(nullptr);
        if (!::SHCreateMenuBar(&bar)) ADD_FAILURE() << "no soft-key bar";
        ::SetTimer(m_hWnd, kStuckTimer, UINT(testsupport::kPatience.count()), nullptr);
        for (UINT vk : keys) {
            plat::injectKeyDown(vk);
            plat::injectKeyUp(vk);
        }
        return FALSE;  // the focus stays on the field
    }
    void OnInitMenuPopup(CMenu*, UINT, BOOL) {
        // Ended from outside while its menu is open, as a worker's answer can end a dialog.
        if (endWhenTheMenuOpens) PostMessage(WM_COMMAND, ID_CLOSE_WITH_42, 0);
    }
    void OnTimer(UINT_PTR) {
        stuck = true;
        ::KillTimer(m_hWnd, kStuckTimer);
        // A tap away from the menu closes it whoever takes the keys.
        plat::injectStylusDown(0, 0);
        plat::injectStylusUp(0, 0);
    }
    void OnOptions() { EndDialog(ID_TOOLS_OPTIONS); }
    void OnExit() { EndDialog(ID_APP_EXIT); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SoftKeyMenuDialog, CountDialog)
    ON_WM_INITMENUPOPUP()
    ON_WM_TIMER()
    ON_COMMAND(ID_TOOLS_OPTIONS, &SoftKeyMenuDialog::OnOptions)
    ON_COMMAND(ID_APP_EXIT, &SoftKeyMenuDialog::OnExit)
END_MESSAGE_MAP()

// The dialog's own keys (arrows move the focus, Return is OK, Escape is Cancel) belong to its menu while it is open.
TEST_F(Dialog, ASoftKeyMenuOfADialogTakesTheKeysWhileItIsOpen) {
    struct Case {
        const char* what;
        std::vector<UINT> keys;
        INT_PTR result;
    } cases[] = {
        {"down highlights the first item, return chooses it", {VK_F2, VK_DOWN, VK_RETURN}, ID_TOOLS_OPTIONS},
        {"up wraps to the last item", {VK_F2, VK_UP, VK_RETURN}, ID_APP_EXIT},
        {"separators are passed over", {VK_F2, VK_DOWN, VK_DOWN, VK_RETURN}, ID_APP_EXIT},
        {"escape closes the menu only; the dialog takes the next keys", {VK_F2, VK_ESCAPE, VK_F2, VK_UP, VK_RETURN},
         ID_APP_EXIT},
        {"return with nothing highlighted leaves the menu open", {VK_F2, VK_RETURN, VK_DOWN, VK_RETURN},
         ID_TOOLS_OPTIONS},
        {"after the menu the dialog's own return is OK again", {VK_F2, VK_ESCAPE, VK_RETURN}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoftKeyMenuDialog dialog;
        dialog.keys = c.keys;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_FALSE(dialog.stuck);
        EXPECT_EQ(menusShown(), 0) << "a bar or menu was left behind";
    }
}

TEST_F(Dialog, ADialogEndedWhileItsSoftKeyMenuIsOpenTakesTheMenuWithIt) {
    SoftKeyMenuDialog dialog;
    dialog.keys = {VK_F2};
    dialog.endWhenTheMenuOpens = true;
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_FALSE(dialog.stuck) << "the menu stayed on screen over nothing";
    EXPECT_EQ(menusShown(), 0);
}

}  // namespace
