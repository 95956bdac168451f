// The main panel: the walk over the skin's tab graph, the preview lists' keys and drags, the commands, the height
// answer to the Today screen, and the skin's values inherited from element to element.
#include "PanelFixture.h"

#include "plat/MessageBox.h"
#include "plat/Sync.h"

using namespace tessera_test;

namespace {

// The four names in each tab entry are the targets for left, up, right and down, in that order.
// Down enters at ENTRY_TOP and up at ENTRY_BOTTOM. Some entries are odd on purpose: "nosuch" names
// no element, "exit_bottom" is in lower case, and email, sms and misscall form a circle to the
// right. The preview is 40 high, which the scrolling tests count on.
constexpr char16_t kTabSkin[] =
    u"[common]\r\n"
    u"ptoday_size=240,120|size\r\n"
    u"ENTRY_TOP=time_holder|sz\r\n"
    u"ENTRY_BOTTOM=misscall|sz\r\n"
    u"time_holder_tab=1,NULL,EXIT_TOP,email,appointment|taborder\r\n"
    u"appointment_tab=2,NULL,time_holder,task,appointmentpreview|taborder\r\n"
    u"appointmentpreview_tab=3,NULL,NULL,NULL,EXIT_BOTTOM|taborder\r\n"
    u"task_tab=4,appointment,time_holder,sms,taskpreview|taborder\r\n"
    u"taskpreview_tab=5,NULL,NULL,NULL,exit_bottom|taborder\r\n"
    u"email_tab=6,nosuch,time_holder,sms,EXIT_BOTTOM|taborder\r\n"
    u"sms_tab=7,email,time_holder,misscall,EXIT_BOTTOM|taborder\r\n"
    u"misscall_tab=8,sms,time_holder,email,EXIT_BOTTOM|taborder\r\n"
    u"appointment_size=40,40|size\r\n"
    u"appointmentpreview_point=0,0|point\r\n"
    u"appointmentpreview_size=200,40|size\r\n";

// Starts each test on the tab skin and can fill a preview list. The fixture owns the items through
// unique_ptr and the list is handed bare pointers, so growing the vector does not move the
// elements the list refers to.
class PanelNavigation : public PanelTest {
protected:
    void SetUp() override { StartPanel(kTabSkin); }
    void AddPreviewItems(CListElement& list, int count, int height = 20) {
        for (int i = 0; i < count; ++i) {
            items.push_back(std::make_unique<CSkinElement>());
            items.back()->m_size = {10, height};
            list.AppendItem(items.back().get(), false);
        }
        // The list is laid out once, after the last item is in it.
        list.LayoutItems(false);
    }
    std::vector<std::unique_ptr<CSkinElement>> items;
};

}  // namespace

// Navigate answers 1 while the key is handled inside the item and 0 when the walk leaves through
// an exit, which also clears the selection. In the circle case, right from the clock meets email,
// sms and misscall, all hidden, and comes back to email; the walk must stop there and leave the
// clock selected.
TEST_F(PanelNavigation, TheWalkFollowsTheTabGraphAndAlwaysEnds) {
    struct Case {
        const char16_t* from;  // null: nothing selected
        UINT key;
        std::vector<const char16_t*> hidden;
        const char16_t* expected;  // null: nothing selected
        int answer;
    } cases[] = {
        {nullptr, 0, {}, nullptr, 1},
        {nullptr, VK_DOWN, {}, u"time_holder", 1},
        {nullptr, VK_UP, {}, u"misscall", 1},
        {nullptr, VK_LEFT, {}, nullptr, 1},
        {u"time_holder", VK_UP, {}, nullptr, 0},
        {u"email", VK_LEFT, {}, u"email", 1},                                          // a name not in the map
        {u"email", VK_RIGHT, {u"sms"}, u"misscall", 1},                                // hidden: passed over
        {u"time_holder", VK_RIGHT, {u"email", u"sms", u"misscall"}, u"time_holder", 1},  // a circle of hidden ones
        {u"appointment", VK_DOWN, {}, nullptr, 0},  // the empty preview is passed over to its exit
        {u"task", VK_DOWN, {}, nullptr, 0},         // exit words ignore case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.from ? c.from : u"(none)") + " key " + std::to_string(c.key));
        // The cases share one panel, so the selection and the visible flags are reset first. The
        // starting element is set after OnLostSelection, which would clear it again.
        panel->OnLostSelection(0, 0);
        for (const char16_t* name : {u"email", u"sms", u"misscall"}) Named(name)->m_visible = true;
        for (const char16_t* name : c.hidden) Named(name)->m_visible = false;
        panel->m_selected = Named(c.from);
        EXPECT_EQ(panel->Navigate(c.key, 0), c.answer);
        EXPECT_EQ(SelectedName(), c.expected ? plat::wstring(c.expected) : plat::wstring(u"(none)"));
        // Key 0 is left out: it answers 1 without selecting anything, so the answer says nothing
        // about the flag there.
        if (c.key) EXPECT_EQ(panel->m_hasSelection, c.answer == 1);
    }
}

// Three items are not enough to enter the preview: with the setting at 0 the walk goes through it
// to EXIT_BOTTOM and answers 0. That clears the selection, so the icon is selected again before
// the second try.
TEST_F(PanelNavigation, ThePreviewIsEnteredOnlyWithItemsAndWhenSelectable) {
    AddPreviewItems(panel->m_appointmentPreview, 3);
    panel->m_selected = &panel->m_appointment;
    panel->ShowAppointmentPreview(true);
    SetSetting(u"Appointments_SelectablePreview", 0);
    EXPECT_EQ(panel->Navigate(VK_DOWN, 0), 0) << "passed over to its exit";

    panel->m_selected = &panel->m_appointment;
    panel->ShowAppointmentPreview(true);
    SetSetting(u"Appointments_SelectablePreview", 1);
    EXPECT_EQ(panel->Navigate(VK_DOWN, 0), 1);
    EXPECT_EQ(SelectedName(), u"appointmentpreview");
    EXPECT_EQ(panel->m_appointmentPreview.m_selected, 0u) << "its first item";

    // Up and down stay inside the list, scrolling the selected item into view.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(panel->Navigate(VK_DOWN, 0), 1);
    EXPECT_EQ(panel->m_appointmentPreview.m_selected, 2u);
    // Three items of 20 make 60, and the view is 40 high, so showing the bottom of the last one
    // takes a scroll of 20. Four presses for three items also show that the selection stops at the
    // end.
    EXPECT_EQ(panel->m_appointmentPreview.m_container.m_scroll.y, 2 * 20 + 20 - 40) << "the skin gives no separator";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(panel->Navigate(VK_UP, 0), 1);
    EXPECT_EQ(panel->m_appointmentPreview.m_selected, 0u);
    EXPECT_EQ(panel->m_appointmentPreview.m_container.m_scroll.y, 0);
    EXPECT_EQ(SelectedName(), u"appointmentpreview");
}

TEST_F(PanelNavigation, SelectingAnIconShowsOrHidesThePreviewsByTheSettings) {
    SetSetting(u"Appointments_IconTap", 6);
    // Down from the clock leads to the appointment icon, so the preview is opened by the walk
    // itself and not by a direct call.
    panel->m_selected = &panel->m_timeHolder;
    panel->Navigate(VK_DOWN, 0);
    EXPECT_TRUE(panel->m_appointmentPreview.m_visible);
    panel->m_selected = &panel->m_email;
    panel->m_appointment.m_visible = true;
    panel->Navigate(VK_UP, 0);  // back to the clock
    EXPECT_FALSE(panel->m_appointmentPreview.m_visible);
    EXPECT_FALSE(panel->m_taskPreview.m_visible);
}

// The first argument of the tap handler is the phase: 1 presses, 2 moves, 3 releases. Ten pixels
// of movement still count as a tap and eleven do not, in either direction.
TEST_F(PanelNavigation, ADragOfElevenPixelsScrollsAndTenStillTaps) {
    AddPreviewItems(panel->m_appointmentPreview, 10);
    panel->ShowAppointmentPreview(true);
    struct Case {
        int dy;
        bool launches;
    } cases[] = {{10, true}, {11, false}, {-11, false}};
    for (const Case& c : cases) {
        data->calls.clear();
        // The scroll left by the previous case is undone so that each drag starts from the top.
        panel->m_appointmentPreview.m_container.m_scroll.y = 0;
        panel->OnAppointmentPreviewTap(1, 50, 20);
        panel->OnAppointmentPreviewTap(2, 50, 20 + c.dy);
        panel->OnAppointmentPreviewTap(3, 50, 20 + c.dy);
        // The calls are compared only after pending input has run, so a launch that the release
        // left waiting is counted.
        panel->RunPendingInput();
        EXPECT_EQ(data->calls, c.launches ? std::vector<std::string>{"launch"} : std::vector<std::string>{})
            << "drag " << c.dy;
    }
    panel->OnAppointmentPreviewTap(1, 50, 30);
    panel->OnAppointmentPreviewTap(2, 50, -1000);
    // Ten items of 20 put the last top at 180. The drag asks for 1030 and is held there, not at
    // 160, where the end of the list would meet the bottom of the view.
    EXPECT_EQ(panel->m_appointmentPreview.m_container.m_scroll.y, 9 * 20) << "never beyond the last item's top";
    panel->OnAppointmentPreviewTap(2, 50, 1000);
    EXPECT_EQ(panel->m_appointmentPreview.m_container.m_scroll.y, 0) << "never above the first item";
}

// While m_modalBoxOpen is set, OnLostSelection answers 1 and changes nothing, so the task a
// confirmation asks about is still selected when the box closes. Once the flag is cleared, the
// same call drops the selection and hides the preview.
TEST_F(PanelNavigation, LosingTheSelectionDuringAConfirmationKeepsIt) {
    AddPreviewItems(panel->m_taskPreview, 2);
    panel->m_selected = &panel->m_taskPreview;
    panel->ShowTaskPreview(true);
    panel->m_modalBoxOpen = true;
    EXPECT_EQ(panel->OnLostSelection(0, 0), 1);
    EXPECT_EQ(SelectedName(), u"taskpreview");
    EXPECT_TRUE(panel->m_taskPreview.m_visible);
    panel->m_modalBoxOpen = false;
    panel->OnLostSelection(0, 0);
    EXPECT_EQ(SelectedName(), u"(none)");
    EXPECT_FALSE(panel->m_taskPreview.m_visible);
}

// For ID_OPEN the recorder logs "launch" only when the function returned by ActionForSelection is
// run, so fetching it is not enough. The last two commands have no action and must leave the log
// empty.
TEST_F(PanelNavigation, CommandsReachTheirActions) {
    const std::pair<UINT, const char*> cases[] = {
        {ID_NEW_APPOINTMENT, "open \\windows\\poutlook.exe calendar -new"},
        {ID_NEW_TASK, "open \\windows\\poutlook.exe tasks -new"},
        {ID_OPEN_TASKS, "open \\windows\\poutlook.exe tasks"},
        {ID_MARK_TASK, "mark task"},
        {ID_OPEN_APPOINTMENT_TODAY, "calendar 0"},
        {ID_OPEN_APPOINTMENT_CURRENT, "calendar 1"},
        {ID_OPEN_APPOINTMENT_NEXT, "calendar 2"},
        {ID_OPEN_APPOINTMENT, "calendar 3"},
        {ID_OPEN, "launch"},
        {ID_DELETE_TASK, "delete task"},
        {ID_DELETE_APPOINTMENT, "delete appointment"},
        {0, nullptr},
        {40003, nullptr},
    };
    for (const auto& [command, expected] : cases) {
        data->calls.clear();
        panel->OnCommand(command);
        EXPECT_EQ(data->calls, expected ? std::vector<std::string>{expected} : std::vector<std::string>{}) << command;
    }
}

TEST_F(PanelNavigation, TheHeightIsAnsweredOnceTheShellIsReady) {
    TODAYLISTITEM item{};
    item.cyp = 7;
    // The event is manual-reset and stays set once signalled. The 0 from the later query therefore
    // does not come from the shell being unready, but from the item already holding the height of
    // 120.
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, kShellReadyEvent);
    EXPECT_EQ(panel->QueryRefreshCache(0, &item), 0);
    EXPECT_EQ(item.cyp, 7u) << "untouched while the shell is not ready";
    SetEvent(ready);
    EXPECT_EQ(panel->QueryRefreshCache(0, &item), 1);
    EXPECT_EQ(item.cyp, 120u);
    EXPECT_EQ(panel->QueryRefreshCache(0, &item), 0);
    EXPECT_EQ(panel->QueryRefreshCache(0, nullptr), 0);
    CloseHandle(ready);
}

TEST_F(PanelNavigation, TeardownTwiceIsHarmless) {
    panel->Teardown();
    panel->Teardown();
    EXPECT_EQ(panel->m_stopEvent, nullptr);
    EXPECT_FALSE(panel->m_skin.HasSection(u"common"));
    // Each teardown calls CloseDatabases again, so a data provider must accept being closed twice.
    EXPECT_EQ(std::count(data->calls.begin(), data->calls.end(), "close databases"), 2);
}

// Values pass along the order in which the panel reads its elements: the task's font reaches
// email, and the task preview's point reaches the task. An entry whose type does not match is not
// taken, so an alpha given as dword leaves 0 while the same number as byte gives 200.
TEST_F(PanelTest, SkinValuesMissingForAnElementAreInheritedFromTheOneBefore) {
    struct Case {
        const char16_t* theme;
        std::function<void(CTodayPanel&)> check;
    } cases[] = {
        {u"[common]\r\ntask_font=Tahoma,9,bold|font\r\n",
         [](CTodayPanel& p) {
             EXPECT_EQ(p.m_email.m_text.m_logFont.lfWeight, 700);
             EXPECT_EQ(p.m_email.m_text.m_logFont.lfHeight, p.m_task.m_text.m_logFont.lfHeight);
             EXPECT_NE(p.m_email.m_text.m_logFont.lfHeight, 0);
         }},
        {u"[common]\r\ntaskpreview_point=30,40|point\r\n",
         [](CTodayPanel& p) { EXPECT_EQ(p.m_task.m_position.x * 1000 + p.m_task.m_position.y, 30040); }},
        {u"[common]\r\nbackground_alpha=200|dword\r\n", [](CTodayPanel& p) { EXPECT_EQ(p.m_background.m_alpha, 0u); }},
        {u"[common]\r\nbackground_alpha=200|byte\r\n", [](CTodayPanel& p) { EXPECT_EQ(p.m_background.m_alpha, 200u); }},
        {u"[common]\r\n", [](CTodayPanel& p) {
             EXPECT_EQ(p.m_appointmentPreview.m_backgroundColor, 0xFF000000u);
             EXPECT_EQ(p.m_task.m_borderLeft.lopnWidth.x, 0);
             EXPECT_TRUE(p.m_task.m_bordersOn);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.theme));
        StartPanel(c.theme);
        c.check(*panel);
        // The old panel is destroyed before the next start. Otherwise StartPanel would build the
        // new one while the old still exists, since the assignment frees the old only afterwards.
        panel.reset();
    }
}

TEST_F(PanelTest, ResizingAppliesThePlacesFromTheSkinAgain) {
    StartPanel(u"[common]\r\nptoday_size=240,100|size\r\nemail_point=100,60|point\r\nemail_size=40,40|size\r\n");
    panel->m_email.m_anchors = ANCHOR_RIGHT | ANCHOR_BOTTOM;
    // The panel grows by 60 and 100, so following the right and bottom anchors would put the
    // element at 160,160. It stays at 100,60 because the skin's point is applied again.
    panel->SetSize(300, 200, false);
    EXPECT_EQ(panel->m_email.m_position.x, 100);
    EXPECT_EQ(panel->m_email.m_position.y, 60);
}

// A skin that loads but has no layout for this screen (a portrait skin on a landscape screen, an item height
// out of range) says so inside the item, which keeps a line's height, instead of drawing nothing.
TEST_F(PanelTest, ASkinWithoutALayoutForTheScreenSaysSoInTheItem) {
    // The section is named for a resolution the current screen does not have, whichever one the
    // tests run on.
    const std::u16string otherScreen = GetSystemMetrics(SM_CXSCREEN) == 240 ? u"480x640" : u"240x320";
    const std::u16string themes[] = {
        u"[" + otherScreen + u"]\r\nptoday_size=240,112|size\r\n",
        u"[common]\r\nptoday_size=240,2147483647|size\r\n",
        u"[common]\r\nptoday_size=240,0|size\r\n",
    };
    // Created already signalled, so the height query is not held back by the shell. The handle
    // stays open through the loop because the named event goes away with its last handle.
    HANDLE ready = CreateEvent(nullptr, TRUE, TRUE, kShellReadyEvent);
    for (const std::u16string& theme : themes) {
        SCOPED_TRACE(plat::toUtf8(theme));
        StartPanel(theme);
        EXPECT_TRUE(panel->m_noLayoutText.m_visible);
        ASSERT_NE(panel->m_noLayoutText.Text(), nullptr);
        EXPECT_TRUE(std::u16string(panel->m_noLayoutText.Text()).starts_with(u"Failed to load skin"));
        // With no usable size in the skin, the width comes from the screen.
        EXPECT_EQ(panel->m_size.cx, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_GT(panel->m_size.cy, 0);
        TODAYLISTITEM item{};
        EXPECT_EQ(panel->QueryRefreshCache(0, &item), 1);
        EXPECT_EQ(LONG(item.cyp), panel->m_size.cy) << "the Today screen gives the item room for the message";
        EXPECT_EQ(std::count(data->calls.begin(), data->calls.end(), "disable"), 0)
            << "the item stays on: the skin has a layout for the other orientation";
    }
    CloseHandle(ready);
    // The message goes away with a skin that has a layout.
    StartPanel(u"[common]\r\nptoday_size=240,100|size\r\n");
    EXPECT_FALSE(panel->m_noLayoutText.m_visible);
}

// The skin chosen is of the other density and has no layout here; the installed skin that has one is shown, and
// the choice is kept. With none that fits installed the item says so, as above.
TEST_F(PanelTest, ASkinOfTheOtherDensityGivesWayToAnInstalledOneThatFits) {
    const std::u16string otherScreen = GetSystemMetrics(SM_CXSCREEN) == 240 ? u"480x640" : u"240x320";
    // Both archives are written before the panel starts, because the replacement is looked for
    // during Init. The heights 112, 90 and 77 differ so that the result shows which skin was used.
    makeZip(u"\\Program Files\\a-other.skn",
            {{"theme.ini", utf16Bytes(u"[" + otherScreen + u"]\r\nptoday_size=240,90|size\r\n")}});
    makeZip(u"\\Program Files\\fits.skn", {{"theme.ini", utf16Bytes(u"[common]\r\nptoday_size=240,77|size\r\n")}});
    HANDLE ready = CreateEvent(nullptr, TRUE, TRUE, kShellReadyEvent);
    StartPanel(u"[" + otherScreen + u"]\r\nptoday_size=240,112|size\r\n");
    EXPECT_FALSE(panel->m_noLayoutText.m_visible);
    EXPECT_EQ(panel->m_size.cy, 77);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSkinKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR name[64] = {};
    // One character is held back from the size, so the zeroed buffer stays terminated whatever is
    // read.
    DWORD type = 0, size = sizeof name - sizeof(WCHAR);
    RegQueryValueExW(key, u"Skin", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    EXPECT_EQ(plat::wstring(name), u"test.skn") << "the user's choice is kept";
    CloseHandle(ready);
}

// The panel is built by hand, since StartPanel would install and select a skin. The responder must
// be in place before Init, which shows the message box and would otherwise wait for an answer.
TEST_F(PanelTest, AMissingSkinIsReportedAndSwitchesTheItemOff) {
    plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return IDOK; });
    plat::MessageBoxResponder::clearCalls();
    auto recorder = std::make_unique<RecordingPanelData>();
    data = recorder.get();
    panel = std::make_unique<CTodayPanel>(std::move(recorder));
    const RECT area{0, 0, 240, 120};
    panel->Init(nullptr, &area);  // no "Skin" value at all
    const auto calls = plat::MessageBoxResponder::calls();
    // The calls are copied first, and the responder is removed before the ASSERT, which would
    // leave the test early and keep it installed for later tests.
    plat::MessageBoxResponder::uninstall();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Failed to load skin");
    EXPECT_EQ(calls[0].caption, u"Error!");
    EXPECT_EQ(std::count(data->calls.begin(), data->calls.end(), "disable"), 1);
    EXPECT_EQ(panel->m_email.m_size.cx, 0) << "every element keeps the starting values";
    TODAYLISTITEM item{};
    HANDLE ready = CreateEvent(nullptr, TRUE, TRUE, kShellReadyEvent);
    // Even with the shell ready there is no height to give, unlike a skin that loads but lacks a
    // layout.
    EXPECT_EQ(panel->QueryRefreshCache(0, &item), 0);
    CloseHandle(ready);
}
