// Property sheets: a wizard walked with Back, Next and Finish, pages that refuse to leave, and the buttons each
// page asks for; a sheet's tabs, switching pages by stylus and keys, and a cancel that a page may refuse.
#include "plat/AfxWin.h"
#include "plat/Gui.h"
#include "plat/Input.h"
#include "plat/Shell.h"
#include "plat/controls/TabControl.h"
#include "sheets/SheetTestSupport.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Drives property sheets from the test's thread while DoModal runs on a worker thread. The first
// page's OnSetActive passes the sheet's window handle back through a promise; the test waits for
// it, then sends commands, keys or stylus taps to that window. Pages record what the sheet asks of
// them and can be told to refuse, and the tests compare those records with the active page and the
// layout. DoModal's result is written on the worker, so it is read only after the join.
constexpr UINT IDD_PAGE_ONE = 136;
constexpr UINT IDD_PAGE_TWO = 137;
constexpr UINT IDD_PAGE_THREE = 138;
constexpr int IDC_PAGE_FIELD = 1012;
// Gives the second tab its text from the string table; the other pages fall back on their
// template's caption.
constexpr UINT IDS_PAGE_TWO_TAB = 139;

using sheettest::FlushableSheet;
using sheettest::flush;
using sheettest::postKey;

// The panel's top while it is up; the screen's bottom while it is down.
LONG visibleBottom() {
    SIPINFO sip{};
    // SHSipInfo expects the structure's size to be filled in before the call.
    sip.cbSize = sizeof sip;
    ::SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0);
    return (sip.fdwFlags & SIPF_ON) ? sip.rcSipRect.top : ::GetSystemMetrics(SM_CYSCREEN);
}

RECT windowRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

class WizardPage : public CPropertyPage {
public:
    WizardPage(UINT id, DWORD buttons) : CPropertyPage(id), buttons(buttons) {}
    DWORD buttons;
    bool refuseNext = false;
    // Returned from OnWizardNext: 0 goes on to the following page, a page's template ID goes
    // straight to that page, and -1, used by refuseNext, stays.
    LRESULT jumpTo = 0;
    // Belongs to the fixture. It must be set before the page is activated, because OnSetActive
    // writes through it without a null check.
    std::string* trail = nullptr;
    std::promise<HWND>* shown = nullptr;

    BOOL OnSetActive() override {
        // Buttons belong to the sheet, not the page, so each page sets its own set again whenever
        // it becomes active.
        GetSheet()->SetWizardButtons(buttons);
        *trail += "S" + std::to_string(GetTemplateID());
        // A promise can be fulfilled once, but Back makes page one active again, so the pointer is
        // dropped after its first use.
        if (shown) {
            shown->set_value(GetSheet()->GetSafeHwnd());
            shown = nullptr;
        }
        return TRUE;
    }
    // Leaves a K for each page change, forwards or back. Finish adds no K, as the expected trail
    // in the walking test shows.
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

// The sheet lives on worker while the test's thread sends it messages. Destroying a std::thread
// that is still joinable ends the program, so a test either joins worker itself or leaves that to
// TearDown.
struct Wizard : ::testing::Test {
    CWinApp app{u"Wizard Test"};
    std::string trail;
    std::promise<HWND> shown;
    WizardPage one{IDD_PAGE_ONE, PSWIZB_NEXT};
    WizardPage two{IDD_PAGE_TWO, PSWIZB_BACK | PSWIZB_NEXT};
    WizardPage three{IDD_PAGE_THREE, PSWIZB_BACK | PSWIZB_FINISH};
    FlushableSheet sheet{u"Setup"};
    INT_PTR result = 0;
    std::thread worker;
    HWND hwnd = nullptr;

    // Returns once the sheet can answer messages. Page one alone gets the promise, because it is
    // the page the sheet opens on.
    void start() {
        for (WizardPage* page : {&one, &two, &three}) {
            page->trail = &trail;
            sheet.AddPage(page);
        }
        one.shown = &shown;
        sheet.SetWizardMode();
        auto up = shown.get_future();
        worker = std::thread([this] { result = sheet.DoModal(); });
        ASSERT_TRUE(testsupport::ready(up)) << "the sheet never came up";
        hwnd = up.get();
        // A sent message is answered only once the sheet's loop pumps, with the sheet and its page up.
        ::SendMessage(hwnd, WM_NULL, 0, 0);
    }
    void press(UINT id) { ::SendMessage(hwnd, WM_COMMAND, id, 0); }
    // The sheet's thread has finished with a press when SendMessage returns.
    int active() const { return sheet.GetActiveIndex(); }
    bool enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(hwnd, static_cast<int>(id))); }
    bool visible(UINT id) { return ::IsWindowVisible(::GetDlgItem(hwnd, static_cast<int>(id))); }
    // Closes a sheet that the test left open, such as after the input panel test. A test that
    // already joined the worker leaves nothing to do here.
    void TearDown() override {
        if (worker.joinable()) {
            press(IDCANCEL);
            worker.join();
        }
    }
};

TEST_F(Wizard, BackNextAndFinishWalkThePagesWithTheButtonsEachPageAsksFor) {
    start();
    // A row names the button to press and what must hold afterwards. The last row presses Next on
    // page index 1 and expects index 2, with Back enabled and Finish shown.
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
        // Next is compared only while Finish is hidden, so the last row's false for next is not
        // checked.
        if (!s.finishShown) {
            EXPECT_EQ(enabled(ID_WIZNEXT), s.next);
        }
        EXPECT_TRUE(::IsWindowVisible(sheet.GetActivePage()->GetSafeHwnd()));
    }
    EXPECT_TRUE(enabled(ID_WIZFINISH));
    press(ID_WIZFINISH);
    worker.join();
    EXPECT_EQ(result, ID_WIZFINISH);
    // Coming up gives S136. Each of the four moves adds K and the arriving page's S entry, and
    // Finish adds F.
    EXPECT_EQ(trail, "S136KS137KS136KS137KS138F");
    // The window is already gone when DoModal returns.
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(Wizard, TheButtonsAndThePagesStayAboveTheInputPanel) {
    start();
    ASSERT_TRUE(::SHSipPreference(hwnd, SIP_UP));
    // The sheet lays itself out on its own thread, so rectangles are read after this flush.
    flush(hwnd);
    const RECT up = windowRect(hwnd);
    EXPECT_EQ(up.bottom, visibleBottom());
    const RECT next = windowRect(::GetDlgItem(hwnd, ID_WIZNEXT)), cancel = windowRect(::GetDlgItem(hwnd, IDCANCEL));
    EXPECT_LT(next.bottom, up.bottom);
    // The gap below the button must be smaller than the button. With a sheet bottom of 200 and a
    // button 20 high, the button's bottom has to lie between 180 and 200, both excluded.
    EXPECT_GT(next.bottom, up.bottom - (next.bottom - next.top)) << "the buttons sit on the sheet's new bottom";
    EXPECT_EQ(cancel.top, next.top);
    EXPECT_LT(windowRect(one.GetSafeHwnd()).bottom, next.top);
    ASSERT_TRUE(::SHSipPreference(hwnd, SIP_DOWN));
    flush(hwnd);
    EXPECT_EQ(windowRect(hwnd).bottom, ::GetSystemMetrics(SM_CYSCREEN));
    // The button moves exactly as far as the sheet's bottom edge: if the sheet grows from 240 to
    // 320, the button drops by 80 and keeps its gap.
    EXPECT_EQ(windowRect(::GetDlgItem(hwnd, ID_WIZNEXT)).bottom - next.bottom, windowRect(hwnd).bottom - up.bottom);
}

TEST_F(Wizard, APageThatRefusesToLeaveStaysAndAPageIdJumps) {
    one.refuseNext = true;
    start();
    press(ID_WIZNEXT);
    EXPECT_EQ(active(), 0);
    // No K here: OnWizardNext refuses before the page's OnKillActive is asked.
    EXPECT_EQ(trail, "S136");

    // Changed between two presses: the first SendMessage has returned, and the page reads these
    // fields during the next one.
    one.refuseNext = false;
    one.jumpTo = IDD_PAGE_THREE;
    press(ID_WIZNEXT);
    // The jump is given as template ID 138 but reported as index 2, and page two at index 1 is
    // skipped.
    EXPECT_EQ(active(), 2);
    press(IDCANCEL);
    worker.join();
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Wizard, EnterInAPagePressesNextOrFinish) {
    start();
    for (int expected : {1, 2}) {
        // The field is looked up anew on every pass, because each page has its own control under
        // the same ID.
        postKey(::GetDlgItem(sheet.GetActivePage()->GetSafeHwnd(), IDC_PAGE_FIELD), VK_RETURN);
        flush(hwnd);
        EXPECT_EQ(active(), expected);
    }
    // On the last page Enter means Finish, which ends DoModal, so the join does the waiting here
    // instead of a flush.
    postKey(::GetDlgItem(sheet.GetActivePage()->GetSafeHwnd(), IDC_PAGE_FIELD), VK_RETURN);
    worker.join();
    EXPECT_EQ(result, ID_WIZFINISH);
}

// The keys as the device sends them, to the focus of the sheet's thread. Input is taken after posted messages, so
// each step waits for the state it expects.
struct Keys : Wizard {
    // Shift goes down before the key and comes up after it, so it is held for the whole stroke.
    void type(UINT vk, bool shift = false) {
        if (shift) plat::injectKeyDown(VK_SHIFT);
        plat::injectKeyDown(vk);
        plat::injectKeyUp(vk);
        if (shift) plat::injectKeyUp(VK_SHIFT);
    }
    // GetFocus reports the focus of the calling thread's own queue, so it has to run on the
    // sheet's thread.
    HWND focus() {
        HWND focused = nullptr;
        sheettest::runOnSheetThread(hwnd, [&] { focused = ::GetFocus(); });
        return focused;
    }
    // Polls read until it gives the expected value or waitUntil gives up, then returns the last
    // value seen. After a timeout the caller's comparison therefore fails and prints the actual
    // value.
    template <class Value, class Read>
    Value eventually(Value expected, Read read) {
        Value seen{};
        testsupport::waitUntil([&] {
            seen = read();
            return seen == expected;
        });
        return seen;
    }
    HWND field() { return ::GetDlgItem(sheet.GetActivePage()->GetSafeHwnd(), IDC_PAGE_FIELD); }
    HWND button(UINT id) { return ::GetDlgItem(hwnd, static_cast<int>(id)); }
    // Injected keys are handled at an unknown moment, so the index is read on the sheet's own
    // thread, where page changes happen. It stays -1 if the read never ran.
    int page() {
        int index = -1;
        sheettest::runOnSheetThread(hwnd, [&] { index = active(); });
        return index;
    }
};

TEST_F(Keys, TabAndShiftTabGoThroughThePageAndTheSheetsButtons) {
    start();
    ASSERT_EQ(focus(), field());
    // Back is disabled on the first page, so Tab passes it by.
    const struct {
        bool shift;
        UINT focused;  // 0: the page's field
    } steps[] = {{false, ID_WIZNEXT}, {false, IDCANCEL}, {false, 0}, {true, IDCANCEL}, {true, ID_WIZNEXT}, {true, 0}};
    // From the field, three Tabs reach Next, Cancel and the field again, so the order wraps. Three
    // Shift+Tabs then go the same round backwards.
    for (const auto& step : steps) {
        type(VK_TAB, step.shift);
        const HWND expected = step.focused ? button(step.focused) : field();
        EXPECT_EQ(eventually(expected, [&] { return focus(); }), expected) << step.focused;
    }
    EXPECT_EQ(page(), 0);
}

TEST_F(Keys, EnterSpaceAndEscapeActAsInADialog) {
    start();
    type(VK_TAB);
    ASSERT_EQ(eventually(button(ID_WIZNEXT), [&] { return focus(); }), button(ID_WIZNEXT));
    type(VK_SPACE);
    EXPECT_EQ(eventually(1, [&] { return page(); }), 1);
    // Waits until the new page's field has the focus; otherwise the Enter below could still reach
    // the button that Space pressed.
    ASSERT_EQ(eventually(field(), [&] { return focus(); }), field());
    type(VK_RETURN);
    EXPECT_EQ(eventually(2, [&] { return page(); }), 2);
    // On the last page Finish is what Enter would press from the field, and that would close the
    // sheet. Ending on index 1 proves that the focused Back button took the key.
    sheettest::runOnSheetThread(hwnd, [&] { ::SetFocus(button(ID_WIZBACK)); });
    type(VK_RETURN);  // the focused button, not the default one
    EXPECT_EQ(eventually(1, [&] { return page(); }), 1);
    type(VK_ESCAPE);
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
        // The exchange clears the pointer before the promise is fulfilled, so a later activation
        // skips it.
        if (shown) std::exchange(shown, nullptr)->set_value(GetSheet()->GetSafeHwnd());
        return TRUE;
    }
    // Works in both directions: it writes number into the field when the page is filled and parses
    // the field back when the page is read. Text such as "many" fails the parse and stops the
    // save.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_FIELD, number); }
    BOOL OnApply() override {
        ++applied;
        return TRUE;
    }
};

TEST(PropertySheet, OkKeepsTheSheetOpenOnARefusedFieldAndAppliesEveryPageOnceAccepted) {
    CWinApp app{u"Sheet Test"};
    // The test counts message boxes exactly, so calls left over from earlier tests must go first.
    plat::MessageBoxResponder::clearCalls();
    // Answers the box at once. A real one would hold up the sheet's thread, and with it the test's
    // SendMessage.
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    NumberPage first{IDD_PAGE_ONE}, second{IDD_PAGE_TWO};
    CPropertySheet sheet{u"Options"};
    sheet.AddPage(&first);
    sheet.AddPage(&second);

    std::promise<HWND> shown;
    first.shown = &shown;
    auto up = shown.get_future();
    INT_PTR result = 0;
    // The worker captures locals by reference, so it has to be joined before they go out of scope.
    std::thread worker([&] { result = sheet.DoModal(); });
    ASSERT_TRUE(testsupport::ready(up)) << "the sheet never came up";
    HWND hwnd = up.get();
    ::SendMessage(hwnd, WM_NULL, 0, 0);  // answered once the sheet's loop runs

    HWND field = ::GetDlgItem(first.GetSafeHwnd(), IDC_PAGE_FIELD);
    ::SetWindowText(field, u"many");
    ::SendMessage(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(hwnd));
    // An ASSERT, because the next line reads the first call and needs it to exist.
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    EXPECT_EQ(plat::MessageBoxResponder::calls()[0].text, u"Please enter an integer.");
    // One refused field stops OK for the whole sheet: neither page is applied.
    EXPECT_EQ(first.applied + second.applied, 0);

    ::SetWindowText(field, u"12");
    ::SendMessage(hwnd, WM_COMMAND, IDOK, 0);
    worker.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(first.number, 12);
    EXPECT_EQ(first.applied, 1);
    // The second page was never selected here, yet OK applies it too.
    EXPECT_EQ(second.applied, 1);
    // Removed so that later tests do not get their message boxes answered by this one.
    plat::MessageBoxResponder::uninstall();
}

}  // namespace

namespace {

class TabPage : public CPropertyPage {
public:
    explicit TabPage(UINT id, UINT caption = 0) : CPropertyPage(id, caption) {}
    int number = 0;
    // Switched by the test between actions: refuse to be left, to be shown, or to let the sheet be
    // cancelled.
    bool refuseLeave = false, refuseEnter = false, refuseCancel = false;
    int cancelled = 0;
    std::promise<HWND>* shown = nullptr;

    BOOL OnSetActive() override {
        if (shown) std::exchange(shown, nullptr)->set_value(GetSheet()->GetSafeHwnd());
        // A refusal skips the base class, whose OnSetActive puts number into the field. Without
        // that base call a page shown again would keep its old text.
        return !refuseEnter && CPropertyPage::OnSetActive();
    }
    // The base class reads the field into number here, so a page that refuses to leave does not
    // take its data either.
    BOOL OnKillActive() override { return !refuseLeave && CPropertyPage::OnKillActive(); }
    BOOL OnQueryCancel() override { return !refuseCancel; }
    void OnCancel() override { ++cancelled; }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGE_FIELD, number); }
};

// Hears each page's notifications before the page does, as a derived sheet may.
class WatchingSheet : public FlushableSheet {
public:
    using FlushableSheet::FlushableSheet;
    std::vector<UINT> heard;

protected:
    // For WM_NOTIFY lParam points to an NMHDR, so the message is checked before the cast. The base
    // call then passes the notification on; without it the page would never get it.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        if (message == WM_NOTIFY) heard.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        return FlushableSheet::OnChildNotify(message, wParam, lParam, pResult);
    }
};

// A sheet of three pages running on a thread of its own; the second page's tab text comes from the string table.
struct TabbedSheet : ::testing::Test {
    CWinApp app{u"Sheet Test"};
    TabPage one{IDD_PAGE_ONE}, two{IDD_PAGE_TWO, IDS_PAGE_TWO_TAB}, three{IDD_PAGE_THREE};
    WatchingSheet sheet{u"Options"};
    INT_PTR result = 0;
    std::thread worker;
    HWND hwnd = nullptr, tabs = nullptr;

    void start() {
        for (TabPage* page : {&one, &two, &three}) sheet.AddPage(page);
        // Local to start(): page one drops its pointer as it fulfils the promise, so later
        // activations do not touch it.
        std::promise<HWND> shown;
        one.shown = &shown;
        auto up = shown.get_future();
        worker = std::thread([this] { result = sheet.DoModal(); });
        ASSERT_TRUE(testsupport::ready(up)) << "the sheet never came up";
        hwnd = up.get();
        flush(hwnd);  // the sheet's loop runs, its pages and tabs are up
        tabs = ::GetDlgItem(hwnd, AFX_IDC_TAB_CONTROL);
    }
    HWND field(const TabPage& page) const { return ::GetDlgItem(page.GetSafeHwnd(), IDC_PAGE_FIELD); }
    RECT tabRect(int index) const {
        RECT rc{};
        ::SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc));
        return rc;
    }
    // Taps the middle of a tab: edges at 40 and 100 give x = 70. The rectangle and the mouse
    // messages both use the tab control's client coordinates, so nothing is converted.
    void tapTab(int index) {
        const RECT rc = tabRect(index);
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ::PostMessage(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessage(tabs, WM_LBUTTONUP, 0, at);
        flush(hwnd);
    }
    std::u16string tabText(int index) const {
        char16_t text[32] = {};
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        // Counts the terminator too, so up to 31 units of text fit.
        item.cchTextMax = 32;
        ::SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    int chosenTab() const { return static_cast<int>(::SendMessage(tabs, TCM_GETCURSEL, 0, 0)); }
    void TearDown() override {
        if (!worker.joinable()) return;
        // A page still refusing would keep the sheet open, and the join below would wait forever.
        for (TabPage* page : {&one, &two, &three}) page->refuseCancel = false;
        ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        worker.join();
    }
};

TEST_F(TabbedSheet, FillsTheScreenWithOneTabPerPageAlongTheBottom) {
    start();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(::SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(tabText(0), u"One") << "the template's caption";
    EXPECT_EQ(tabText(1), u"Second") << "the caption's string";
    EXPECT_EQ(tabText(2), u"Three");
    EXPECT_EQ(chosenTab(), 0);

    RECT work{}, sheetRect{}, tabsRect{}, pageRect{};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(hwnd, &sheetRect);
    ::GetWindowRect(tabs, &tabsRect);
    ::GetWindowRect(one.GetSafeHwnd(), &pageRect);
    // The sheet starts at the top of the work area but reaches the bottom of the screen, with the
    // page directly above the tabs.
    EXPECT_EQ(sheetRect.top, work.top);
    EXPECT_EQ(sheetRect.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(sheetRect.right - sheetRect.left, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(tabsRect.bottom, sheetRect.bottom);
    EXPECT_EQ(pageRect.bottom, tabsRect.top);
    EXPECT_EQ(pageRect.right - pageRect.left, sheetRect.right - sheetRect.left);
    EXPECT_TRUE(::IsWindowVisible(one.GetSafeHwnd()));
    EXPECT_FALSE(::IsWindowVisible(two.GetSafeHwnd()));

    sheet.SetTitle(u"Settings");
    char16_t title[16] = {};
    ::GetWindowText(hwnd, title, 16);
    EXPECT_EQ(std::u16string(title), u"Settings") << "a title set while the sheet is up shows at once";
}

TEST_F(TabbedSheet, TheTabsAndThePagesStayAboveTheInputPanelAndTakeTheRoomBackWhenItGoesDown) {
    start();
    const RECT before = windowRect(hwnd);
    // Up comes first, so the second pass checks that the room is given back.
    for (SIPSTATE state : {SIP_UP, SIP_DOWN}) {
        SCOPED_TRACE(state == SIP_UP ? "up" : "down");
        ASSERT_TRUE(::SHSipPreference(hwnd, state));
        flush(hwnd);
        const RECT sheetRect = windowRect(hwnd), tabsRect = windowRect(tabs), pageRect = windowRect(one.GetSafeHwnd());
        EXPECT_EQ(sheetRect.top, before.top);
        EXPECT_EQ(sheetRect.bottom, visibleBottom());
        EXPECT_EQ(tabsRect.bottom, sheetRect.bottom);
        EXPECT_EQ(pageRect.top, sheetRect.top);
        EXPECT_EQ(pageRect.bottom, tabsRect.top);
        EXPECT_EQ(windowRect(two.GetSafeHwnd()).bottom, tabsRect.top) << "hidden pages follow too";
    }
    EXPECT_EQ(windowRect(hwnd).bottom, before.bottom);
}

TEST_F(TabbedSheet, StylusAndKeysSwitchPagesUnlessThePageLeftOrTheOneChosenRefuses) {
    start();
    struct Step {
        const char* what;
        int tapTab;  // -1: the key on the tabs instead
        UINT key;
        TabPage* refusesToLeave;
        TabPage* refusesToShow;
        int expected;
    } steps[] = {
        {"tap the second tab", 1, 0, nullptr, nullptr, 1},
        {"Right", -1, VK_RIGHT, nullptr, nullptr, 2},
        {"the page shown refuses to leave", 0, 0, &three, nullptr, 2},
        {"the page chosen refuses to show", 0, 0, nullptr, &one, 2},
        {"Left", -1, VK_LEFT, nullptr, nullptr, 1},
    };
    TabPage* pages[] = {&one, &two, &three};
    // The active index goes from 0 to 1 by tap and to 2 by Right, stays at 2 through both
    // refusals, then goes to 1 by Left.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Both flags are set again on every page in each step, so one row's refusal does not carry
        // over. A null entry matches no page.
        for (TabPage* page : pages) {
            page->refuseLeave = page == s.refusesToLeave;
            page->refuseEnter = page == s.refusesToShow;
        }
        if (s.tapTab >= 0) tapTab(s.tapTab);
        else {
            postKey(tabs, s.key);
            flush(hwnd);
        }
        EXPECT_EQ(sheet.GetActiveIndex(), s.expected);
        // After a refused tap the tab strip must show the old page's tab again, not the tapped
        // one.
        EXPECT_EQ(chosenTab(), s.expected);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(::IsWindowVisible(pages[i]->GetSafeHwnd()) != FALSE, i == s.expected) << i;
    }
}

TEST_F(TabbedSheet, TheSheetHearsWhatItTellsThePagesFirst) {
    start();
    tapTab(1);
    // The first PSN_SETACTIVE comes from page one as the sheet opens; the tap adds the kill for
    // page one and the activation of page two.
    EXPECT_EQ(sheet.heard, (std::vector<UINT>{PSN_SETACTIVE, PSN_KILLACTIVE, PSN_SETACTIVE}));
    EXPECT_TRUE(::IsWindowVisible(two.GetSafeHwnd()));
}

TEST_F(TabbedSheet, APageShownAgainShowsItsDataAgainAndEnterTakesIt) {
    one.number = 7;
    start();
    // The 7 set before the sheet opened shows as a single digit.
    EXPECT_EQ(::GetWindowTextLength(field(one)), 1);
    ::SetWindowText(field(one), u"12");
    tapTab(1);
    EXPECT_EQ(one.number, 12) << "leaving the page took its data";
    // Set while the page is hidden, so the field can show 30 only if it is filled again on return.
    one.number = 30;
    tapTab(0);
    char16_t text[8] = {};
    ::GetWindowText(field(one), text, 8);
    EXPECT_EQ(std::u16string(text), u"30");

    postKey(field(one), VK_RETURN);
    worker.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(one.number, 30);
}

TEST_F(TabbedSheet, EveryWayOfCancellingAsksTheShownPageFirst) {
    start();
    tapTab(1);
    // The command, the close message, and Escape from a page's field and from the tabs must all
    // lead to the same question.
    const std::function<void()> ways[] = {
        [&] { ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0); },
        [&] { ::PostMessage(hwnd, WM_CLOSE, 0, 0); },
        [&] { postKey(field(two), VK_ESCAPE); },
        [&] { postKey(tabs, VK_ESCAPE); },
    };
    two.refuseCancel = true;
    for (const auto& cancel : ways) {
        cancel();
        flush(hwnd);
        EXPECT_TRUE(::IsWindowVisible(two.GetSafeHwnd()));
    }
    // OnQueryCancel alone is asked while the page refuses; OnCancel is not called on any page.
    EXPECT_EQ(one.cancelled + two.cancelled + three.cancelled, 0);

    two.refuseCancel = false;
    ways[1]();
    worker.join();
    EXPECT_EQ(result, IDCANCEL);
    // Once the shown page agrees, the hidden pages hear of the cancel as well.
    EXPECT_EQ(one.cancelled + two.cancelled + three.cancelled, 3);
    EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace
