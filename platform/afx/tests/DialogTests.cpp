// CDialog: OK runs the data exchange and stays open on a refused value; DoModal blocks its caller, on any thread,
// until EndDialog.
#include "plat/AfxWin.h"
#include "plat/Gui.h"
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
