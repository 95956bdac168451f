// The schedule wizard driven by its soft-key commands and its controls: the paths for one-time and recurrent
// tasks, the refused values, and that only Finish writes the task (under the scheduler's lock).
#include "ScheduleWizard.h"
#include "Scheduler.h"
#include "Settings.h"
#include "SoftKeys.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Shell.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Members are destroyed in reverse order, so the wizard goes before the task it points to, and
// both go before the application object.
struct ScheduleWizardTest : ::testing::Test {
    CWinApp app{u"Schedule Wizard Test"};
    ScheduleTask task;
    std::unique_ptr<CScheduleWizard> wizard;

    void SetUp() override {
        g_Theme.CreateFonts(nullptr, 0);
        g_Theme.LoadColors();
        plat::MessageBoxResponder::clearCalls();
        // Message boxes are answered with OK at once and recorded. Without a responder, a refused
        // value would leave the test waiting for a user.
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    }
    void TearDown() override {
        // Some tests destroy the window themselves, hence the check of the handle.
        if (wizard && wizard->m_hWnd) wizard->DestroyWindow();
        plat::MessageBoxResponder::uninstall();
    }
    // The wizard edits the fixture's task in place through the pointer, so tests set up the task
    // before calling this and read the result from it afterwards.
    void open(CScheduler* scheduler = nullptr) {
        wizard = std::make_unique<CScheduleWizard>(6213, 0, &task, nullptr, scheduler);
        ASSERT_TRUE(wizard->Create(IDD_PPC_WIZARD));
        ASSERT_TRUE(::IsWindowVisible(*wizard));
    }
    void command(UINT id) { wizard->SendMessage(WM_COMMAND, id, 0); }
    // The notification is sent by hand so that the page's handler runs. BM_SETCHECK sends none of
    // its own; it only leaves the button in the state a real click would.
    void click(CWnd& page, int id) {
        page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
        ::SendDlgItemMessage(page, id, BM_SETCHECK, BST_CHECKED, 0);
    }
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE follows by hand. The selection is
    // set first because the handler may read it.
    void select(CWnd& page, int id, int index) {
        ::SendDlgItemMessage(page, id, CB_SETCURSEL, index, 0);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
    }
    struct Key {
        CString text;
        bool enabled;
    };
    // Index 0 is the left key (Cancel or Previous), index 1 the right one (Next or Finish).
    Key softKey(int index) {
        auto [text, enabled] = SoftKey(wizard->GetMenuBar(), index);
        return {text, enabled};
    }
    // Ending hides the wizard but does not destroy it, so its state can still be read and the
    // window must still be destroyed.
    bool ended() const { return !::IsWindowVisible(*wizard); }
    // A key as the device sends it, taken through the wizard's dialog navigation.
    void type(UINT vk, bool shift = false) {
        ::SetForegroundWindow(*wizard);
        // Shift goes down before the key and up after it, so the key is handled while Shift is
        // held.
        if (shift) plat::injectKeyDown(VK_SHIFT);
        plat::injectKeyDown(vk);
        plat::injectKeyUp(vk);
        if (shift) plat::injectKeyUp(VK_SHIFT);
        MSG msg;
        // Runs until the queue is empty. PreTranslateMessage gets each message first, which is
        // where the dialog keys are handled; only what it leaves is translated and dispatched, and
        // characters made by the translation are picked up by the same loop.
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!wizard->PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessage(&msg);
            }
    }
    HWND control(CWnd& page, int id) { return ::GetDlgItem(page, id); }
};

SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME time{};
    time.wYear = year, time.wMonth = month, time.wDay = day, time.wHour = hour, time.wMinute = minute;
    return time;
}

// Joins the two halves into one 64-bit count of 100-nanosecond steps, the form in which nextRun is
// compared.
ULONGLONG fileTime(const SYSTEMTIME& time) {
    FILETIME ft{};
    ::SystemTimeToFileTime(&time, &ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The task starts as an interval so that the recurrent choice is preselected and picking one-time
// is a real change. The one-time path goes from page 0 to page 2; page 1 belongs to recurrent
// tasks.
TEST_F(ScheduleWizardTest, OneTimePathWritesDateAndTimeOnFinish) {
    task.dwOccurrence = OCCURS_INTERVAL;
    open();
    EXPECT_EQ(wizard->GetTitle(), u"Scheduler - Occurence");
    EXPECT_EQ(softKey(0).text, u"Cancel");
    EXPECT_EQ(softKey(1).text, u"Next");
    EXPECT_EQ(::IsDlgButtonChecked(wizard->m_occurence, IDC_RECURRENT_TASK), BST_CHECKED);
    click(wizard->m_occurence, IDC_ONE_TIME_TASK);
    command(ID_WIZARD_NEXT);
    ASSERT_EQ(wizard->GetCurrentPage(), 2);
    EXPECT_EQ(wizard->GetTitle(), u"Scheduler - Time");
    EXPECT_EQ(softKey(0).text, u"Previous");
    // Each value carries a part that must be ignored: the date 1 January 2000 in one, midnight in
    // the other. The run time takes 7:30 from the first and 14 March 2026 from the second.
    const SYSTEMTIME time = at(2000, 1, 1, 7, 30), date = at(2026, 3, 14, 0, 0);
    ::SendDlgItemMessage(wizard->m_timeST, IDC_TASK_TIME, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&time));
    ::SendDlgItemMessage(wizard->m_timeST, IDC_TASK_DATE, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&date));
    command(ID_WIZARD_NEXT);
    ASSERT_EQ(wizard->GetCurrentPage(), 3);
    EXPECT_EQ(softKey(1).text, u"Finish");
    // One-time tasks offer two choices here; recurrent ones offer three, as RecurrentKinds checks.
    EXPECT_EQ(::SendDlgItemMessage(wizard->m_confirmation, IDC_AFTER_EXECUTION, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_INTERVAL)) << "nothing is written before Finish";
    // The right key sends the same command on each page, and on page 3 it finishes.
    command(ID_WIZARD_NEXT);
    EXPECT_TRUE(ended());
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_ONCE));
    EXPECT_EQ(task.nextRun, fileTime(at(2026, 3, 14, 7, 30)));
}

TEST_F(ScheduleWizardTest, TheKeysAloneDriveTheWizard) {
    task.dwOccurrence = OCCURS_INTERVAL;
    open();
    type(VK_TAB);
    EXPECT_EQ(::GetFocus(), control(wizard->m_occurence, IDC_ONE_TIME_TASK)) << "Tab reaches the page's controls";
    // Tab moved the focus to the one-time button without checking it. The recurrent choice from
    // the task still holds, so Enter leads to page 1 and not to page 2.
    type(VK_RETURN);
    ASSERT_FALSE(ended()) << "Enter goes on, it does not finish from the first page";
    ASSERT_EQ(wizard->GetCurrentPage(), 1);
    EXPECT_EQ(::GetFocus(), control(wizard->m_timeR, IDC_TASK_TIME)) << "the focus follows the page";
    type(VK_TAB);
    EXPECT_EQ(::GetFocus(), control(wizard->m_timeR, IDC_RUN_DAY));
    // The first Shift+Tab goes back from the day button to the time; the second passes the start
    // of the page and must wrap inside it instead of reaching a hidden page.
    type(VK_TAB, true);
    type(VK_TAB, true);
    EXPECT_TRUE(::IsChild(wizard->m_timeR, ::GetFocus())) << "Shift+Tab goes round the shown page only";
    type(VK_RETURN);
    EXPECT_EQ(wizard->GetCurrentPage(), 1) << "Next stays off until a kind is chosen";
    ::SetFocus(control(wizard->m_timeR, IDC_RUN_DAY));
    type(VK_SPACE);
    EXPECT_EQ(::IsDlgButtonChecked(wizard->m_timeR, IDC_RUN_DAY), BST_CHECKED) << "Space presses the focused button";
    type(VK_RETURN);
    ASSERT_EQ(wizard->GetCurrentPage(), 3);
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_INTERVAL)) << "nothing is written before Finish";
    type(VK_RETURN);
    EXPECT_TRUE(ended()) << "Enter on the last page is Finish";
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_WEEKLY));
}

// Enter on page 3 would write the weekly schedule chosen on the way. Escape from the same state
// must drop it, so the task still reads as an interval.
TEST_F(ScheduleWizardTest, EscapeCancelsEvenOnTheLastPage) {
    task.dwOccurrence = OCCURS_INTERVAL;
    open();
    type(VK_RETURN);
    ASSERT_EQ(wizard->GetCurrentPage(), 1);
    ::SetFocus(control(wizard->m_timeR, IDC_RUN_DAY));
    type(VK_SPACE);
    type(VK_RETURN);
    ASSERT_EQ(wizard->GetCurrentPage(), 3);
    type(VK_ESCAPE);
    EXPECT_TRUE(ended());
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_INTERVAL));
}

TEST_F(ScheduleWizardTest, NextStaysOffUntilARecurrentTaskHasAKind) {
    open();
    click(wizard->m_occurence, IDC_RECURRENT_TASK);
    command(ID_WIZARD_NEXT);
    ASSERT_EQ(wizard->GetCurrentPage(), 1);
    EXPECT_FALSE(softKey(1).enabled);
    // Sent straight to the window, the command bypasses the disabled key, so the wizard has to
    // check for a chosen kind itself.
    command(ID_WIZARD_NEXT);
    EXPECT_EQ(wizard->GetCurrentPage(), 1) << "a Next that arrives anyway is refused";
    click(wizard->m_timeR, IDC_RUN_DAY);
    EXPECT_TRUE(softKey(1).enabled);
}

// Each row walks the recurrent path with one kind and checks which slots of occurrenceData it
// writes. "2 hours" is stored as 2 * 60 = 120 minutes in slot 0. Wednesday has index 3 and puts 1
// in slot 3, with 0 in the other slots checked. Low speed stores the speed in slot 0 and the
// minutes in slot 1.
TEST_F(ScheduleWizardTest, RecurrentKinds) {
    // The low-speed row expects this setting in slot 0; no field of the wizard is filled with it.
    g_Settings.Internet.dwLS = 2048;
    struct Case {
        const char* what;
        int kind;
        int detail;       // weekday, unit or event index
        const char16_t* number;  // N or minutes
        DWORD occurrence;
        DWORD data0, data1, data3;
    } cases[] = {
        {"every 2 hours", IDC_RUN_EVERY, 1, u"2", OCCURS_INTERVAL, 120, 7, 9},
        {"Wednesday", IDC_RUN_DAY, 3, nullptr, OCCURS_WEEKLY, 0, 0, 1},
        {"low speed for 10 minutes", IDC_RUN_ON_EVENT, 2, u"10", OCCURS_LOW_SPEED, 2048, 10, 9},
        {"at start keeps the minutes fields", IDC_RUN_ON_EVENT, 0, nullptr, OCCURS_AT_START, 5, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        task.dwOccurrence = OCCURS_ONCE;
        // 5, 7 and 9 are markers, set again for each row because the row before wrote over them. A
        // marker that survives shows that the kind left its slot alone, as the "at start" row does
        // with all three.
        task.occurrenceData[0] = 5, task.occurrenceData[1] = 7, task.occurrenceData[3] = 9;
        open();
        click(wizard->m_occurence, IDC_RECURRENT_TASK);
        command(ID_WIZARD_NEXT);
        click(wizard->m_timeR, c.kind);
        // Each kind has its own combo box: weekday, unit or event. The detail index is meaningful
        // only in the one that belongs to the kind.
        const int combo = c.kind == IDC_RUN_DAY ? IDC_WEEKDAY : c.kind == IDC_RUN_EVERY ? IDC_EVERY_UNIT : IDC_EVENT;
        select(wizard->m_timeR, combo, c.detail);
        if (c.number)
            ::SetDlgItemText(wizard->m_timeR, c.kind == IDC_RUN_EVERY ? IDC_EVERY_COUNT : IDC_EVENT_MINUTES, c.number);
        command(ID_WIZARD_NEXT);
        ASSERT_EQ(wizard->GetCurrentPage(), 3);
        EXPECT_EQ(::SendDlgItemMessage(wizard->m_confirmation, IDC_AFTER_EXECUTION, CB_GETCOUNT, 0, 0), 3);
        command(ID_WIZARD_NEXT);
        EXPECT_TRUE(ended());
        EXPECT_EQ(task.dwOccurrence, c.occurrence);
        EXPECT_EQ(task.occurrenceData[0], c.data0);
        EXPECT_EQ(task.occurrenceData[1], c.data1);
        EXPECT_EQ(task.occurrenceData[3], c.data3);
        // Still readable after the end, since the wizard object outlives its hidden window.
        EXPECT_TRUE(wizard->IsTimeChanged());
        // The next round's open() replaces the wizard object, so its window is destroyed first.
        wizard->DestroyWindow();
    }
}

// The two inputs fail in different ways: "0" is a number outside the range, "x" is no number at
// all, and each has its own message. After a refusal the wizard stays on page 1, so the second
// input can be tried in the same window.
TEST_F(ScheduleWizardTest, AnIntervalBelowOneMinuteIsRefusedWithTheFocusOnTheField) {
    open();
    click(wizard->m_occurence, IDC_RECURRENT_TASK);
    command(ID_WIZARD_NEXT);
    click(wizard->m_timeR, IDC_RUN_EVERY);
    struct Case {
        const char16_t* typed;
        const char16_t* message;
    } cases[] = {
        {u"0", u"Please enter an integer between 1 and 32767."},
        {u"x", u"Please enter an integer."},
    };
    HWND edit = ::GetDlgItem(wizard->m_timeR, IDC_EVERY_COUNT);
    for (const Case& c : cases) {
        // Clearing the record makes the count of one below belong to this input alone.
        plat::MessageBoxResponder::clearCalls();
        ::SetWindowText(edit, c.typed);
        command(ID_WIZARD_NEXT);
        const auto boxes = plat::MessageBoxResponder::calls();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(wizard->GetCurrentPage(), 1);
        EXPECT_EQ(::GetFocus(), edit);
    }
}

// Previous returns from page 2 straight to page 0, skipping the recurrent page, and on page 0 the
// same command cancels. The one-time choice made on the way must not reach the task, nor may its
// flags or countdown change.
TEST_F(ScheduleWizardTest, CancelOnTheFirstPageLeavesTheTaskAlone) {
    task.dwOccurrence = OCCURS_WEEKLY;
    task.dwFlags = TASK_ACTIVE | TASK_INACTIVE_AFTER_RUN;
    task.dwCountdown = 30;
    open();
    click(wizard->m_occurence, IDC_ONE_TIME_TASK);
    command(ID_WIZARD_NEXT);
    command(ID_WIZARD_PREVIOUS);
    EXPECT_EQ(wizard->GetCurrentPage(), 0);
    command(ID_WIZARD_PREVIOUS);
    EXPECT_TRUE(ended());
    EXPECT_EQ(task.dwOccurrence, DWORD(OCCURS_WEEKLY));
    EXPECT_EQ(task.dwFlags, DWORD(TASK_ACTIVE | TASK_INACTIVE_AFTER_RUN));
    EXPECT_EQ(task.dwCountdown, 30u);
}

TEST_F(ScheduleWizardTest, FinishWritesTheSchedulersOwnTask) {
    CScheduler scheduler;
    ScheduleTask added;
    added.dwAction = TASK_NO_ACTION;
    added.dwOccurrence = OCCURS_WEEKLY;
    added.dwFlags = TASK_DELETE_AFTER_RUN;
    scheduler.AddTask(added);
    // The wizard is given the scheduler's stored task rather than the local "added", so the checks
    // below look at what the scheduler itself holds.
    auto stored = scheduler.GetTask(0);
    wizard = std::make_unique<CScheduleWizard>(6213, 0, stored.get(), nullptr, &scheduler);
    ASSERT_TRUE(wizard->Create(IDD_PPC_WIZARD));
    // A weekly task opens with the recurrent choice made, so Next leads to page 1 without a click
    // on the first page.
    command(ID_WIZARD_NEXT);
    click(wizard->m_timeR, IDC_RUN_DAY);
    command(ID_WIZARD_NEXT);
    EXPECT_EQ(::SendDlgItemMessage(wizard->m_confirmation, IDC_AFTER_EXECUTION, CB_GETCURSEL, 0, 0), 2)
        << "a task marked for deletion opens with Delete";
    ::SetDlgItemText(wizard->m_confirmation, IDC_CONFIRM_SECONDS, u"15");
    command(ID_WIZARD_NEXT);
    EXPECT_TRUE(ended());
    // The stored task belongs to the scheduler, so it is read under the same lock that guards the
    // write.
    scheduler.Lock();
    EXPECT_EQ(stored->dwCountdown, 15u);
    EXPECT_EQ(stored->dwOccurrence, DWORD(OCCURS_WEEKLY));
    EXPECT_EQ(stored->dwFlags & TASK_DELETE_AFTER_RUN, DWORD(TASK_DELETE_AFTER_RUN));
    scheduler.Unlock();
}

TEST_F(ScheduleWizardTest, OneTimePathPagesLookRight) {
    // Pending messages are dispatched first so that the picture shows the page after its updates.
    // The screen's dpi is part of the file name, so each resolution needs its own golden image.
    auto expectLooks = [&](int page, const std::string& name) {
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
        ASSERT_EQ(wizard->GetCurrentPage(), page) << name;
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(*wizard, shot)) << name;
        const int dpi = plat::gfx::screenMode().dpi;
        EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(FRAMES_GOLDEN_DIR) /
                                             ("schedule-" + name + "-" + std::to_string(dpi) + ".png"));
    };
    open();
    click(wizard->m_occurence, IDC_ONE_TIME_TASK);
    expectLooks(0, "occurence");
    command(ID_WIZARD_NEXT);
    // A fixed date and time keep today's clock out of the picture. Both controls get the same
    // value, and each shows its own part of it.
    const SYSTEMTIME when = at(2026, 3, 14, 21, 45);
    for (const int id : {IDC_TASK_DATE, IDC_TASK_TIME})
        ::SendDlgItemMessage(wizard->m_timeST, id, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&when));
    expectLooks(2, "one-time");
    command(ID_WIZARD_NEXT);
    ::SetDlgItemText(wizard->m_confirmation, IDC_CONFIRM_SECONDS, u"30");
    expectLooks(3, "confirmation");
}

// Measures with the control's own font, because a fresh device context starts with the system
// font. The old font is selected back before the context is released.
int textWidth(HWND control, const char16_t* text) {
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessage(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size.cx;
}

// The count takes the largest the spin allows and the combo its longest unit, beside its drop-down arrow.
TEST_F(ScheduleWizardTest, EveryRowShowsAFullCountAndUnit) {
    open();
    click(wizard->m_occurence, IDC_RECURRENT_TASK);
    command(ID_WIZARD_NEXT);
    click(wizard->m_timeR, IDC_RUN_EVERY);
    HWND count = ::GetDlgItem(wizard->m_timeR, IDC_EVERY_COUNT);
    HWND unit = ::GetDlgItem(wizard->m_timeR, IDC_EVERY_UNIT);
    RECT countClient{}, unitRect{};
    ::GetClientRect(count, &countClient);
    ::GetClientRect(unit, &unitRect);
    // A client rectangle starts at 0, so its right edge is the width available to the text.
    EXPECT_LE(textWidth(count, u"32767"), countClient.right);
    // The drop-down arrow covers part of the combo box, so its width, taken as that of a scroll
    // bar, is added to the text's.
    EXPECT_LE(textWidth(unit, u"Minutes") + ::GetSystemMetrics(SM_CXVSCROLL), unitRect.right);
}

// On an event with its minutes, and every N units: "Minutes" and a five-digit count are shown whole.
TEST_F(ScheduleWizardTest, RecurrentPageLooksRight) {
    const struct {
        int kind;
        const char* golden;
    } cases[] = {{IDC_RUN_ON_EVENT, "schedule-recurrent-"}, {IDC_RUN_EVERY, "schedule-recurrent-every-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        open();
        click(wizard->m_occurence, IDC_RECURRENT_TASK);
        command(ID_WIZARD_NEXT);
        click(wizard->m_timeR, c.kind);
        // Event 2 is the low-speed one, which uses the minutes field.
        if (c.kind == IDC_RUN_ON_EVENT) select(wizard->m_timeR, IDC_EVENT, 2);
        if (c.kind == IDC_RUN_EVERY) ::SetDlgItemText(wizard->m_timeR, IDC_EVERY_COUNT, u"32767");
        // The time is fixed because a picture with the current time would differ on each run.
        const SYSTEMTIME time = at(2026, 3, 14, 21, 45);
        ::SendDlgItemMessage(wizard->m_timeR, IDC_TASK_TIME, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&time));
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
        ASSERT_EQ(wizard->GetCurrentPage(), 1);
        ASSERT_TRUE(::IsWindowVisible(*wizard));
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(*wizard, shot));
        const int dpi = plat::gfx::screenMode().dpi;
        EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(FRAMES_GOLDEN_DIR) /
                                             (c.golden + std::to_string(dpi) + ".png"));
        // Each kind gets a fresh wizard, so the old window goes before open() replaces the object.
        wizard->DestroyWindow();
    }
}

}  // namespace
