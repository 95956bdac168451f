// Property sheets: a wizard walked with Back, Next and Finish, pages that refuse to leave, and the buttons each
// page asks for.
#include "plat/AfxWin.h"
#include "plat/Gui.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr UINT IDD_PAGE_ONE = 136;
constexpr UINT IDD_PAGE_TWO = 137;
constexpr UINT IDD_PAGE_THREE = 138;
constexpr int IDC_PAGE_FIELD = 1012;

class WizardPage : public CPropertyPage {
public:
    WizardPage(UINT id, DWORD buttons) : CPropertyPage(id), buttons(buttons) {}
    DWORD buttons;
    bool refuseNext = false;
    LRESULT jumpTo = 0;
    std::string* trail = nullptr;
    std::promise<HWND>* shown = nullptr;

    BOOL OnSetActive() override {
        GetSheet()->SetWizardButtons(buttons);
        *trail += "S" + std::to_string(GetTemplateID());
        if (shown) {
            shown->set_value(GetSheet()->GetSafeHwnd());
            shown = nullptr;
        }
        return TRUE;
    }
    BOOL OnKillActive() override {
        *trail += "K";
        return TRUE;
    }
    LRESULT OnWizardNext() override { return refuseNext ? -1 : jumpTo; }
    BOOL OnWizardFinish() override {
        *trail += "F";
        return TRUE;
    }
};

struct Wizard : ::testing::Test {
    CWinApp app{u"Wizard Test"};
    std::string trail;
    std::promise<HWND> shown;
    WizardPage one{IDD_PAGE_ONE, PSWIZB_NEXT};
    WizardPage two{IDD_PAGE_TWO, PSWIZB_BACK | PSWIZB_NEXT};
    WizardPage three{IDD_PAGE_THREE, PSWIZB_BACK | PSWIZB_FINISH};
    CPropertySheet sheet{u"Setup"};
    INT_PTR result = 0;
    std::thread worker;
    HWND hwnd = nullptr;

    void start() {
        for (WizardPage* page : {&one, &two, &three}) {
            page->trail = &trail;
            sheet.AddPage(page);
        }
        one.shown = &shown;
        sheet.SetWizardMode();
        auto up = shown.get_future();
        worker = std::thread([this] { result = sheet.DoModal(); });
        hwnd = up.get();
        // A sent message is answered only once the sheet's loop pumps, with the sheet and its page up.
        ::SendMessage(hwnd, WM_NULL, 0, 0);
    }
    void press(UINT id) { ::SendMessage(hwnd, WM_COMMAND, id, 0); }
    // The sheet's thread has finished with a press when SendMessage returns.
    int active() const { return sheet.GetActiveIndex(); }
    bool enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(hwnd, static_cast<int>(id))); }
    bool visible(UINT id) { return ::IsWindowVisible(::GetDlgItem(hwnd, static_cast<int>(id))); }
    void TearDown() override {
        if (worker.joinable()) {
            press(IDCANCEL);
            worker.join();
        }
    }
};

TEST_F(Wizard, BackNextAndFinishWalkThePagesWithTheButtonsEachPageAsksFor) {
    start();
    struct Step {
        UINT press;  // 0: the first page as it comes up
        int page;
        bool back, next, finishShown;
    } steps[] = {
        {0, 0, false, true, false},
        {ID_WIZNEXT, 1, true, true, false},
        {ID_WIZBACK, 0, false, true, false},
        {ID_WIZNEXT, 1, true, true, false},
        {ID_WIZNEXT, 2, true, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        if (s.press) press(s.press);
        EXPECT_EQ(active(), s.page);
        EXPECT_EQ(enabled(ID_WIZBACK), s.back);
        EXPECT_EQ(visible(ID_WIZFINISH), s.finishShown);
        if (!s.finishShown) EXPECT_EQ(enabled(ID_WIZNEXT), s.next);
        EXPECT_TRUE(::IsWindowVisible(sheet.GetActivePage()->GetSafeHwnd()));
    }
    EXPECT_TRUE(enabled(ID_WIZFINISH));
    press(ID_WIZFINISH);
    worker.join();
    EXPECT_EQ(result, ID_WIZFINISH);
    EXPECT_EQ(trail, "S136KS137KS136KS137KS138F");
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Wizard, APageThatRefusesToLeaveStaysAndAPageIdJumps) {
    one.refuseNext = true;
    start();
    press(ID_WIZNEXT);
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(trail, "S136");

    one.refuseNext = false;
    one.jumpTo = IDD_PAGE_THREE;
    press(ID_WIZNEXT);
    EXPECT_EQ(active(), 2);
    press(IDCANCEL);
    worker.join();
    EXPECT_EQ(result, IDCANCEL);
}

class NumberPage : public CPropertyPage {
public:
    explicit NumberPage(UINT id) : CPropertyPage(id) {}
    int number = 1;
    int applied = 0;
    std::promise<HWND>* shown = nullptr;

    BOOL OnSetActive() override {
        if (shown) std::exchange(shown, nullptr)->set_value(GetSheet()->GetSafeHwnd());
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_FIELD, number); }
    BOOL OnApply() override {
        ++applied;
        return TRUE;
    }
};

TEST(PropertySheet, OkKeepsTheSheetOpenOnARefusedFieldAndAppliesEveryPageOnceAccepted) {
    CWinApp app{u"Sheet Test"};
    plat::MessageBoxResponder::clearCalls();
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    NumberPage first{IDD_PAGE_ONE}, second{IDD_PAGE_TWO};
    CPropertySheet sheet{u"Options"};
    sheet.AddPage(&first);
    sheet.AddPage(&second);

    std::promise<HWND> shown;
    first.shown = &shown;
    auto up = shown.get_future();
    INT_PTR result = 0;
    std::thread worker([&] { result = sheet.DoModal(); });
    HWND hwnd = up.get();
    ::SendMessage(hwnd, WM_NULL, 0, 0);  // answered once the sheet's loop runs

    HWND field = ::GetDlgItem(first.GetSafeHwnd(), IDC_PAGE_FIELD);
    ::SetWindowText(field, u"many");
    ::SendMessage(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(hwnd));
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    EXPECT_EQ(plat::MessageBoxResponder::calls()[0].text, u"Please enter an integer.");
    EXPECT_EQ(first.applied + second.applied, 0);

    ::SetWindowText(field, u"12");
    ::SendMessage(hwnd, WM_COMMAND, IDOK, 0);
    worker.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(first.number, 12);
    EXPECT_EQ(first.applied, 1);
    EXPECT_EQ(second.applied, 1);
    plat::MessageBoxResponder::uninstall();
}

}  // namespace
