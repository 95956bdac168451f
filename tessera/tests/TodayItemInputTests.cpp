// The item window driven by the messages the Today screen and the device send it: the selection coming in with
// a key, arrows walking the skin's tab graph, Enter pressing the selected icon inside the element tree, a tap
// taking the Today selection.
#include "tessera/TodayItem.h"

#include "PanelFixture.h"
#include "tessera/StatusWatchers.h"
#include "plat/Input.h"
#include "plat/Menu.h"
#include "plat/Module.h"
#include "plat/MessageBox.h"
#include "plat/PimStore.h"
#include "plat/Process.h"
#include "plat/RegistryState.h"
#include "PimTestSupport.h"
#include "plat/Sync.h"
#include "plat/SystemMetrics.h"
#include "plat/Tick.h"
#include "plat/Time.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/MemoryCanvas.h"
#include "testsupport/Wait.h"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace tessera_test;

namespace {

constexpr char16_t kSkin[] =
    u"[common]\r\n"
    u"ptoday_size=240,100|size\r\n"
    u"ENTRY_TOP=time_holder|sz\r\n"
    u"time_holder_tab=1,NULL,EXIT_TOP,NULL,task|taborder\r\n"
    u"task_tab=2,NULL,time_holder,email,EXIT_BOTTOM|taborder\r\n"
    u"email_tab=3,task,time_holder,NULL,EXIT_BOTTOM|taborder\r\n"
    u"mainboard_size=240,100|size\r\n"
    u"appointment_point=150,50|point\r\nappointment_size=40,40|size\r\n"
    u"appointmentpreview_point=0,0|point\r\nappointmentpreview_size=240,45|size\r\n"
    u"timeholder_point=0,0|point\r\ntimeholder_size=100,40|size\r\n"
    u"task_point=0,50|point\r\ntask_size=40,40|size\r\n"
    u"email_point=50,50|point\r\nemail_size=40,40|size\r\n"
    u"taskpreview_point=0,0|point\r\ntaskpreview_size=240,45|size\r\n";

std::vector<UINT> g_parentMessages;

// The item window's context menus: the command ids each one offered (0 for a separator), and the keys that
// then choose its last item, "Options".
struct MenuWatch {
    static inline WNDPROC itemProc = nullptr;
    static inline std::vector<std::vector<UINT>> offered;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITMENUPOPUP) {
            const HMENU menu = reinterpret_cast<HMENU>(wParam);
            std::vector<UINT> ids;
            for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
            offered.push_back(ids);
            for (UINT vk : {VK_UP, VK_RETURN}) {
                plat::injectKeyDown(vk);
                plat::injectKeyUp(vk);
            }
        }
        return CallWindowProc(itemProc, hwnd, message, wParam, lParam);
    }
};

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TODAYM_TOOKSELECTION || message == WM_KEYDOWN) g_parentMessages.push_back(message);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class TodayItemInput : public PanelTest {
protected:
    // The skin the item starts on and the height the Today screen gives it.
    virtual void InstallItemSkin() { InstallSkin(kSkin); }
    virtual int ItemWidth() const { return 240; }
    virtual int ItemHeight() const { return 100; }

    void SetUp() override {
        // Nothing an earlier test left in this thread's queue reaches the new item.
        PumpPosted();
        InstallItemSkin();
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"ItemInputParent";
        RegisterClass(&wc);
        screen = CreateWindowEx(0, u"ItemInputParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
        items = CreateWindowEx(0, u"ItemInputParent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, screen, nullptr,
                               nullptr, nullptr);
        item = std::make_unique<CTodayItem>(plat::thisModule());
        window = item->Create(nullptr, WS_CHILD | WS_VISIBLE, 0, 0, ItemWidth(), 0, items, nullptr, plat::thisModule(),
                              item.get());
        SetWindowPos(window, nullptr, 0, 0, ItemWidth(), ItemHeight(), SWP_NOZORDER);
        g_parentMessages.clear();
    }
    void TearDown() override {
        DestroyWindow(screen);
        item.reset();
    }
    plat::wstring Selected() {
        CTodayPanel& p = *item->Panel();
        return p.m_selected ? p.m_elementMap.at(p.m_selected) : plat::wstring(u"(none)");
    }
    void Key(UINT key) {
        SendMessage(window, WM_KEYDOWN, key, 0);
        SendMessage(window, WM_KEYUP, key, 0);
    }
    void PumpPosted() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    // A tap is a press and a lift: the lift waits in the queue, so the press is no tap-and-hold (which would
    // open the context menu and wait in it for input).
    void Tap(int x, int y) {
        PostMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PumpPosted();
    }
    bool PumpUntil(const std::function<bool()>& done) {
        for (int waited = 0; waited < 10000; waited += 10) {
            PumpPosted();
            if (done()) return true;
            Sleep(10);
        }
        return false;
    }

    HWND screen = nullptr, items = nullptr, window = nullptr;
    std::unique_ptr<CTodayItem> item;
};

}  // namespace

TEST_F(TodayItemInput, KeysWalkTheItemAndEnterPressesTheSelectionInsideTheTree) {
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessage(window, WM_TODAYCUSTOM_RECEIVEDSELECTION, VK_DOWN, 0), 1);
    EXPECT_EQ(Selected(), u"time_holder");
    Key(VK_DOWN);
    EXPECT_EQ(Selected(), u"task");
    Key(VK_RIGHT);
    EXPECT_EQ(Selected(), u"email");

    // Enter presses the selected icon where it lies, inside the element tree: the press reaches the panel at
    // the e-mail icon, and nothing is left captured.
    Key(VK_RETURN);
    EXPECT_EQ(item->Panel()->m_selectionAtPress, &item->Panel()->m_email);
    EXPECT_FALSE(item->Panel()->m_stylusIsDown);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Selected(), u"email");

    Key(VK_LEFT);
    EXPECT_EQ(Selected(), u"task");
    EXPECT_TRUE(item->Panel()->m_taskPreview.m_visible) << "\"Tasks_IconTap\" 2 shows the task preview";

    Key(VK_DOWN);
    EXPECT_EQ(Selected(), u"(none)") << "EXIT_BOTTOM hands the selection back";
    PumpPosted();
    EXPECT_EQ(g_parentMessages, std::vector<UINT>{WM_KEYDOWN}) << "and the Today screen receives the same key";
}

TEST_F(TodayItemInput, ATaskAddedOnADeviceThatHadNoStoreAtStartShows) {
    ASSERT_FALSE(std::filesystem::exists(testsupport::hostPath(u"\\pim.vol"))) << "the item started without a store";
    CTodayPanel& panel = *item->Panel();
    auto taskCount = [&] {
        auto lock = panel.LockElements();
        const LPCWSTR text = panel.m_task.m_text.Text();
        return plat::wstring(text ? text : u"");
    };
    ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Bob"}).exitCode, 0);
    EXPECT_TRUE(PumpUntil([&] { return taskCount() == u"1"; })) << plat::toUtf8(taskCount());
}

namespace {

// The item started on a store that is there but is no database.
class TodayItemDamagedStore : public TodayItemInput {
protected:
    void SetUp() override {
        std::ofstream(testsupport::hostPath(u"\\pim.vol"), std::ios::binary) << std::string(4096, 'x');
        TodayItemInput::SetUp();
    }
    // The empty texts of both previews while they show, or "(hidden)".
    std::pair<std::string, std::string> EmptyTexts() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        auto shown = [](const CTextElement& text) {
            return text.m_visible && text.Text() ? plat::toUtf8(text.Text()) : std::string("(hidden)");
        };
        return {shown(panel.m_emptyAppointmentText), shown(panel.m_emptyTaskText)};
    }
};

}  // namespace

TEST_F(TodayItemDamagedStore, SaysTheStoreCannotBeReadUntilItIsReplaced) {
    const std::string damaged = "The appointment and task store is damaged and cannot be read";
    ASSERT_TRUE(PumpUntil([&] { return EmptyTexts() == std::make_pair(damaged, damaged); }))
        << EmptyTexts().first << " / " << EmptyTexts().second;

    // The store replaced by a readable one: the item opens it and lists what it holds.
    std::filesystem::remove(testsupport::hostPath(u"\\pim.vol"));
    ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Bob"}).exitCode, 0);
    CTodayPanel& panel = *item->Panel();
    EXPECT_TRUE(PumpUntil([&] {
        auto lock = panel.LockElements();
        return panel.m_task.m_text.Text() && plat::wstring(panel.m_task.m_text.Text()) == u"1";
    }));
    EXPECT_TRUE(PumpUntil([&] { return EmptyTexts().first == "No pending appointments available"; }))
        << EmptyTexts().first;
}

TEST_F(TodayItemInput, ATapSelectsTheIconAndTakesTheTodaySelection) {
    Tap(60, 70);
    EXPECT_EQ(Selected(), u"email");
    EXPECT_EQ(g_parentMessages, std::vector<UINT>{TODAYM_TOOKSELECTION});
}

TEST_F(TodayItemInput, TapAndHoldOffersTheMenuOfTheElementAndOptionsOnlyOpensTheSettings) {
    std::vector<plat::LaunchRequest> started;
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& r) {
        started.push_back(r);
        return true;  // recorded, never run
    });
    MenuWatch::itemProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWatch::Proc)));
    SetFocus(window);
    struct Case {
        POINT at;
        const char16_t* element;
        std::vector<UINT> menu;
    };
    const Case cases[] = {
        {{20, 70}, u"task", {40009, 40017, 0, 40002}},
        {{170, 70}, u"appointment", {40001, 40025, 40026, 40027, 0, 40002}},
        {{60, 70}, u"email", {40031, 0, 40002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.element));
        MenuWatch::offered.clear();
        started.clear();
        // Held down without a lift: the gesture runs inside the press.
        SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.at.x, c.at.y));
        EXPECT_EQ(Selected(), c.element);
        EXPECT_EQ(MenuWatch::offered, std::vector<std::vector<UINT>>{c.menu});
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].file, u"ctlpnl.exe");
        EXPECT_EQ(started[0].parameters, u"TesseraTodayCP.cpl,0");
        EXPECT_FALSE(item->Panel()->m_stylusIsDown) << "the menu ends the press";
        ReleaseCapture();
        PumpPosted();
    }
    plat::setShellExecuteRecorder(nullptr);
}

namespace {

// The local date some days from today, as pimctl takes it.
std::string DayFromToday(int days) {
    const std::time_t then = std::time(nullptr) + std::time_t(days) * 86400;
    std::tm local{};
    localtime_r(&then, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The item over a store with two tasks due today and the task preview open.
class TodayItemActions : public TodayItemInput {
protected:
    void SetUp() override {
        for (const char* subject : {"Pay the rent", "Water the plants"})
            ASSERT_EQ(pimtest::runPimctl({"add-task", subject, "--due", DayFromToday(0)}).exitCode, 0);
        TodayItemInput::SetUp();
        plat::setShellExecuteRecorder([](const plat::LaunchRequest&) { return true; });
        plat::MessageBoxResponder::clearCalls();
        Tap(20, 70);  // the task icon opens the preview
        ASSERT_TRUE(PumpUntil([&] { return PreviewLines().size() == 2; }));
    }
    void TearDown() override {
        plat::MessageBoxResponder::uninstall();
        plat::setShellExecuteRecorder(nullptr);
        TodayItemInput::TearDown();
    }
    // The texts of the task preview's lines, read as the painting reads them.
    std::vector<std::u16string> PreviewLines() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        std::vector<std::u16string> lines;
        for (CSkinElement* line : panel.m_taskPreview.m_items) {
            const LPCWSTR text = static_cast<CPreviewLineElement*>(line)->Text();
            lines.push_back(text ? text : u"");
        }
        return lines;
    }
    // The preview comes to show exactly these lines within the time a change notification takes.
    void ExpectPreviewComesToShow(const std::vector<std::u16string>& expected) {
        std::vector<std::u16string> shown;
        EXPECT_TRUE(PumpUntil([&] { return (shown = PreviewLines()) == expected; }))
            << "the task preview shows " << shown.size() << " lines";
    }
    // The store's tasks as "subject open|done".
    static std::vector<std::string> Tasks() {
        std::vector<std::string> tasks;
        std::istringstream out(pimtest::runPimctl({"list", "tasks"}).out);
        for (std::string line; std::getline(out, line);) {
            const size_t subject = line.find("subject=");
            const bool open = line.find("completed=none") != std::string::npos;
            tasks.push_back(line.substr(subject + 8) + (open ? " open" : " done"));
        }
        return tasks;
    }
};

}  // namespace

// A tap on a task line is itself the marking, with its question; the delete command asks its own. Each answer
// reaches the store, and the preview follows it.
TEST_F(TodayItemActions, MarkingByTapAndDeletingAskFirstAndOnlyYesDeletes) {
    enum class Step { TapFirstLine, DeleteCommand };
    struct Case {
        Step step;
        int answer;
        const char16_t* question;
        std::vector<std::string> tasksAfter;  // "subject open|done"
        std::vector<std::u16string> previewAfter;
    };
    const std::vector<std::u16string> both = {u"(!Today) Pay the rent", u"(!Today) Water the plants"};
    const Case cases[] = {
        {Step::TapFirstLine, IDNO, u"Do you want to mark 'Pay the rent' as completed?",
         {"Pay the rent open", "Water the plants open"}, both},
        {Step::DeleteCommand, IDNO, u"Delete the task 'Pay the rent'", {"Pay the rent open", "Water the plants open"},
         both},
        {Step::DeleteCommand, IDYES, u"Delete the task 'Pay the rent'", {"Water the plants open"},
         {u"(!Today) Water the plants"}},
        {Step::TapFirstLine, IDYES, u"Do you want to mark 'Water the plants' as completed?", {"Water the plants done"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.question) + (c.answer == IDYES ? " yes" : " no"));
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::queueAnswers({c.answer});
        if (c.step == Step::TapFirstLine)
            Tap(120, 8);
        else
            item->Panel()->OnCommand(ID_DELETE_TASK);
        const auto boxes = plat::MessageBoxResponder::calls();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.question);
        EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING));
        EXPECT_EQ(Tasks(), c.tasksAfter);
        ExpectPreviewComesToShow(c.previewAfter);
    }
}

// A task marked completed leaves the preview (completed tasks are not listed) and the other task stays in it.
TEST_F(TodayItemActions, MarkingAnsweredYesLeavesTheOtherTaskInThePreview) {
    plat::MessageBoxResponder::queueAnswers({IDYES});
    Tap(120, 8);
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"Pay the rent done", "Water the plants open"}));
    ExpectPreviewComesToShow({u"(!Today) Water the plants"});
}

// While the question is on screen the date-and-time thread reloads the tasks and a new one takes the first line;
// the answer still acts on the task that was tapped, by its id, and the refresh did not wait for the answer.
TEST_F(TodayItemActions, ARefreshWhileTheQuestionIsUpLeavesTheAnswerOnTheTappedTask) {
    enum class Step { TapFirstLine, DeleteCommand };
    struct Case {
        Step step;
        const char16_t* question;
        const char* added;  // due some days ago, so it comes first
        int addedDays;
        const char16_t* firstLineDuringQuestion;
        std::vector<std::string> tasksAfter;
    };
    const Case cases[] = {
        {Step::TapFirstLine, u"Do you want to mark 'Pay the rent' as completed?", "Overdue bill", -1,
         u"(!1 d) Overdue bill", {"Pay the rent done", "Water the plants open", "Overdue bill open"}},
        // The first line now shows "Overdue bill"; the user picks it and deletes it from the menu.
        {Step::DeleteCommand, u"Delete the task 'Overdue bill'", "Older bill", -2, u"(!2 d) Older bill",
         {"Pay the rent done", "Water the plants open", "Older bill open"}},
    };
    CTodayPanel& panel = *item->Panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.question));
        plat::MessageBoxResponder::clearCalls();
        plat::MessageBoxResponder::install([&](const plat::MessageBoxCall&) {
            EXPECT_EQ(pimtest::runPimctl({"add-task", c.added, "--due", DayFromToday(c.addedDays)}).exitCode, 0);
            SetEvent(panel.m_taskRefreshEvent);
            std::vector<std::u16string> shown;
            const bool refreshed = testsupport::waitUntil([&] {
                shown = PreviewLines();
                return !shown.empty() && shown.front() == c.firstLineDuringQuestion;
            });
            EXPECT_TRUE(refreshed) << "the refresh waited for the answer";
            return IDYES;
        });
        if (c.step == Step::TapFirstLine) {
            Tap(120, 8);
        } else {
            {
                auto lock = panel.LockElements();
                panel.m_taskPreview.SetSelectedItem(0, false);
            }
            panel.OnCommand(ID_DELETE_TASK);
        }
        const auto boxes = plat::MessageBoxResponder::calls();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.question);
        EXPECT_EQ(Tasks(), c.tasksAfter);
    }
}

namespace {

// The item on the skin of this process's screen over a store of appointments and tasks around a fixed moment, so
// its previews are the same pictures on every run.
class TodayItemPreviews : public TodayItemInput {
protected:
    struct ScreenSkin {
        const char* name;  // "lr" or "hr"
        int width, height;
        POINT appointmentIcon, taskIcon;
    };
    static ScreenSkin ForThisScreen() {
        if (GetSystemMetrics(SM_CXSCREEN) >= 480) return {"hr", 480, 224, {56, 156}, {152, 156}};
        return {"lr", 240, 112, {28, 78}, {76, 78}};
    }

    void InstallItemSkin() override {
        const std::string file = std::string("theme_") + skin.name + ".skn";
        const auto host = testsupport::hostPath((u"\\Program Files\\" + plat::fromUtf8(file)).c_str());
        std::filesystem::create_directories(host.parent_path());
        std::filesystem::copy_file(std::filesystem::path(TESSERA_SKINS) / file, host);
        SelectSkin(plat::fromUtf8(file).c_str());
    }
    int ItemWidth() const override { return skin.width; }
    int ItemHeight() const override { return skin.height; }

    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // Wednesday 6 January 2027, 10:30.
        plat::TestWallClock::install(SYSTEMTIME{2027, 1, 3, 6, 10, 30, 0, 0});
        for (const std::vector<std::string>& record : std::vector<std::vector<std::string>>{
                 {"add-appointment", "Design review", "2027-01-06T10:00", "60"},
                 {"add-appointment", "Lunch with Ana", "2027-01-06T12:30", "60"},
                 {"add-appointment", "Dentist: check-up and cleaning with Dr. Hernandez, bring the insurance card",
                  "2027-01-08T09:00", "30"},
                 {"add-task", "Pay the rent", "--due", "2027-01-04"},
                 {"add-task", "Call the plumber", "--due", "2027-01-06"},
                 {"add-task", "Water the plants on the balcony and in the kitchen before the trip", "--due",
                  "2027-01-07"},
                 // Listed only when completed tasks are shown.
                 {"add-task", "File the report", "--due", "2027-01-05", "--completed", "2027-01-05"},
             })
            ASSERT_EQ(pimtest::runPimctl(record).exitCode, 0);
        TodayItemInput::SetUp();
        plat::setShellExecuteRecorder([](const plat::LaunchRequest&) { return true; });
    }
    void TearDown() override {
        TodayItemInput::TearDown();
        plat::setShellExecuteRecorder(nullptr);
        plat::TestWallClock::uninstall();
        ::unsetenv("TZ");
        ::tzset();
    }

    // Both lists are loaded (each with its icon) on threads of their own; the picture waits for the two, with a
    // line of the preview selected.
    void ExpectLooksAsKept(CListElement& preview, const char* golden, CListElement::Position selected,
                           size_t taskLines = 3) {
        CTodayPanel& shown = *item->Panel();
        ASSERT_TRUE(PumpUntil([&] {
            auto lock = shown.LockElements();
            return preview.m_visible && shown.m_appointmentPreview.ItemCount() == 3 &&
                   shown.m_taskPreview.ItemCount() == taskLines;
        })) << "shown " << preview.m_visible << ", selected " << plat::toUtf8(Selected());
        testsupport::MemoryCanvas canvas(ItemWidth(), ItemHeight(), RGB(0x20, 0x20, 0x20));
        CTodayPanel& panel = *item->Panel();
        {
            auto lock = panel.LockElements();
            preview.SetSelectedItem(selected, false);
            // Scrolled so that the selected line is the last one seen, as keys leave it.
            const CSkinElement& line = *preview.SelectedItem();
            preview.m_container.m_scroll.y = std::max(0, int(line.m_position.y + line.m_size.cy - preview.m_size.cy));
            panel.Paint(canvas.dc(), 0, 0, RECT{0, 0, ItemWidth(), ItemHeight()});
        }
        const std::string file = std::string("preview_") + golden + "_" + skin.name + ".png";
        EXPECT_SURFACE_MATCHES_PNG(canvas.surface(), std::filesystem::path(TESSERA_TEST_DATA) / "golden" / file);
    }

    const ScreenSkin skin = ForThisScreen();
};

}  // namespace

// Lines that fit their rows (long subjects cut at their end, a date after tomorrow in full), the selected line
// on its bar in its own colours, started appointments and due tasks in the skin's colours, a completed task in
// its own look.
TEST_F(TodayItemPreviews, PreviewLinesShowTheSkinsLook) {
    Tap(skin.appointmentIcon.x, skin.appointmentIcon.y);
    ExpectLooksAsKept(item->Panel()->m_appointmentPreview, "appointments", 2);
    const DWORD showCompleted = 1;
    item->Panel()->m_settings.SetValue(kSettingsSection, u"Tasks_ShowCompleted", INI_TYPE_DWORD, &showCompleted,
                                       sizeof showCompleted);
    SetEvent(item->Panel()->m_taskRefreshEvent);
    Tap(skin.taskIcon.x, skin.taskIcon.y);
    ExpectLooksAsKept(item->Panel()->m_taskPreview, "tasks", 3, 4);
}

// Each text of a preview line has room for the whole height of its font below its padding: no descender is cut by
// the next text, the separator or the selection's edge.
TEST_F(TodayItemPreviews, EveryPreviewTextHasRoomForItsFontsWholeHeight) {
    Tap(skin.appointmentIcon.x, skin.appointmentIcon.y);
    CTodayPanel& panel = *item->Panel();
    ASSERT_TRUE(PumpUntil([&] {
        auto lock = panel.LockElements();
        return panel.m_appointmentPreview.ItemCount() == 3 && panel.m_taskPreview.ItemCount() == 3;
    }));
    auto lock = panel.LockElements();
    std::vector<const CTextElement*> texts;
    for (CListElement::Position i = 0; i < 3; ++i) {
        const auto* line = dynamic_cast<const CTwoLineTextElement*>(panel.m_appointmentPreview.Item(i));
        ASSERT_NE(line, nullptr);
        texts.push_back(&line->m_first);
        texts.push_back(&line->m_second);
        texts.push_back(dynamic_cast<const CTextElement*>(panel.m_taskPreview.Item(i)));
    }
    const HDC dc = GetDC(nullptr);
    for (const CTextElement* text : texts) {
        ASSERT_NE(text, nullptr);
        const HGDIOBJ before = SelectObject(dc, text->m_font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, before);
        const int room = text->GetContentSize().cy - text->m_textPadding.top - text->m_textPadding.bottom;
        EXPECT_GE(room, metrics.tmHeight) << plat::toUtf8(text->Text() ? text->Text() : u"");
    }
    ReleaseDC(nullptr, dc);
}

// Taps, keys and painting on the window thread race the date-and-time thread, which reloads the appointments at
// every announced clock change and adds or removes their lines: the clock moves between a moment with three
// appointments ahead and one with none. Every tap reads the lines under the element lock (ThreadSanitizer and
// AddressSanitizer see any that does not), and each calendar it opens is a day that a shown line or today gave.
TEST_F(TodayItemPreviews, TapsAndKeysInThePreviewRaceTheRefreshesOfTheClock) {
    constexpr int kClockMoves = 20;
    std::atomic<int> launches{0}, strayDays{0};
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& r) {
        ++launches;
        if (r.parameters != u"calendar -va -d20270106" && r.parameters != u"calendar -va -d20270108") ++strayDays;
        return true;
    });
    CTodayPanel& panel = *item->Panel();
    auto lineCount = [&] {
        auto lock = panel.LockElements();
        return panel.m_appointmentPreview.ItemCount();
    };
    Tap(skin.appointmentIcon.x, skin.appointmentIcon.y);
    ASSERT_TRUE(PumpUntil([&] { return lineCount() == 3; }));
    POINT origin{};
    SIZE size{};
    {
        auto lock = panel.LockElements();
        ASSERT_TRUE(panel.m_appointmentPreview.m_visible);
        origin = panel.m_appointmentPreview.OriginInRoot();
        size = panel.m_appointmentPreview.m_size;
    }

    std::atomic<bool> moving{true};
    std::atomic<int> missedRefreshes{0};
    std::thread clock([&] {
        for (int move = 1; move <= kClockMoves; ++move) {
            const bool later = move % 2 == 1;
            // 8 January 12:00, after every appointment; or back to 6 January 10:30.
            plat::TestWallClock::install(later ? SYSTEMTIME{2027, 1, 5, 8, 12, 0, 0, 0}
                                               : SYSTEMTIME{2027, 1, 3, 6, 10, 30, 0, 0});
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\DateTime", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr) == ERROR_SUCCESS) {
                const DWORD stamp = DWORD(move);
                RegSetValueExW(key, u"Time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stamp), sizeof stamp);
                RegCloseKey(key);
            }
            const size_t expected = later ? 0 : 3;
            if (!testsupport::waitUntil([&] { return lineCount() == expected; })) ++missedRefreshes;
        }
        moving = false;
    });
    int taps = 0;
    while (moving) {
        Tap(origin.x + size.cx / 2, origin.y + 2 + (taps * 7) % std::max<LONG>(size.cy - 4, 1));
        Key(VK_DOWN);
        Key(VK_UP);
        ++taps;
    }
    clock.join();
    EXPECT_EQ(missedRefreshes, 0);
    EXPECT_GT(taps, 0);
    EXPECT_GT(launches, 0);
    EXPECT_EQ(strayDays, 0);
}

namespace {

// The item with the device's clock moved by the test alone: the platform announces each new minute as the device
// does.
class TodayItemOnTestClock : public TodayItemInput {
protected:
    // The wall clock at the start, and what the stores hold then.
    virtual SYSTEMTIME StartTime() const = 0;
    virtual void FillStores() = 0;

    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        plat::TestClock::install(kStartMs);
        plat::TestWallClock::install(StartTime());
        FillStores();
        if (HasFatalFailure()) return;
        TodayItemInput::SetUp();
    }
    void TearDown() override {
        TodayItemInput::TearDown();
        plat::TestWallClock::uninstall();
        plat::TestClock::uninstall();
        ::unsetenv("TZ");
        ::tzset();
    }

    static constexpr uint64_t kStartMs = 5000000;
    static constexpr uint64_t kMinuteMs = 60 * 1000;
};

// The item over one appointment a few minutes ahead.
class TodayItemCountdown : public TodayItemOnTestClock {
protected:
    // Wednesday 6 January 2027, 11:44; the stand-up starts at 11:46.
    SYSTEMTIME StartTime() const override { return SYSTEMTIME{2027, 1, 3, 6, 11, 44, 0, 0}; }
    void FillStores() override {
        ASSERT_EQ(pimtest::runPimctl({"add-appointment", "Stand-up", "2027-01-06T11:46", "15"}).exitCode, 0);
    }
    struct IconLook {
        plat::wstring text;
        COLORREF background;
        UINT backgroundMode;
    };
    IconLook Icon() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        const CIconTextElement& icon = panel.m_appointment;
        return {icon.m_text.Text() ? icon.m_text.Text() : u"", icon.m_backgroundColor, icon.m_backgroundMode};
    }
    bool ShowsText(const char16_t* text) {
        return PumpUntil([&] { return Icon().text == text; });
    }
};

}  // namespace

TEST_F(TodayItemCountdown, TheAppointmentIconCountsDownEachMinuteAndTakesTheStartedTint) {
    ASSERT_TRUE(ShowsText(u"3 m")) << plat::toUtf8(Icon().text);
    const IconLook ahead = Icon();
    plat::TestClock::advance(kMinuteMs);
    ASSERT_TRUE(ShowsText(u"2 m")) << plat::toUtf8(Icon().text);
    EXPECT_EQ(Icon().backgroundMode, ahead.backgroundMode) << "not started yet";
    plat::TestClock::advance(kMinuteMs);
    ASSERT_TRUE(ShowsText(u"Now")) << plat::toUtf8(Icon().text);
    const IconLook started = Icon();
    EXPECT_EQ(started.backgroundMode, 2u);
    EXPECT_EQ(started.background, 0xC0006060u) << "the tint of one started appointment";
    EXPECT_NE(ahead.backgroundMode, started.backgroundMode);
}

// The clock shows each new minute as the platform announces it, and a clock set to another day at once.
TEST_F(TodayItemCountdown, TheClockShowsEachNewMinuteAndAClockSet) {
    struct Clock {
        std::string time, date;
    };
    auto shown = [&] {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        auto text = [](const CTextElement& e) { return e.Text() ? plat::toUtf8(e.Text()) : std::string(); };
        return Clock{text(panel.m_timeTime), text(panel.m_timeDate)};
    };
    auto shows = [&](const std::string& time, const std::string& date) {
        return PumpUntil([&] { return shown().time == time && shown().date == date; });
    };
    ASSERT_TRUE(shows("11:44", "Wed, Jan 06, 2027")) << shown().time << " " << shown().date;
    plat::TestClock::advance(kMinuteMs);
    EXPECT_TRUE(shows("11:45", "Wed, Jan 06, 2027")) << shown().time;
    plat::TestClock::advance(kMinuteMs);
    EXPECT_TRUE(shows("11:46", "Wed, Jan 06, 2027")) << shown().time;
    plat::TestWallClock::install(SYSTEMTIME{2027, 1, 4, 7, 8, 5, 0, 0});
    plat::TestClock::advance(1);
    EXPECT_TRUE(shows("8:05", "Thu, Jan 07, 2027")) << shown().time << " " << shown().date;
}

namespace {

// The item a minute before midnight over a task due tomorrow.
class TodayItemAtMidnight : public TodayItemOnTestClock {
protected:
    // Wednesday 6 January 2027, 23:59.
    SYSTEMTIME StartTime() const override { return SYSTEMTIME{2027, 1, 3, 6, 23, 59, 0, 0}; }
    void FillStores() override {
        ASSERT_EQ(pimtest::runPimctl({"add-task", "Pay rent", "--due", "2027-01-07"}).exitCode, 0);
    }
    std::vector<std::string> TaskLines() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        std::vector<std::string> lines;
        for (size_t i = 0; i < panel.m_taskPreview.ItemCount(); ++i)
            if (const auto* line = dynamic_cast<const CTextElement*>(panel.m_taskPreview.Item(i)); line && line->Text())
                lines.push_back(plat::toUtf8(line->Text()));
        return lines;
    }
};

}  // namespace

// A new minute alone refreshes the task preview from the list it holds: at midnight tomorrow's task is due today.
TEST_F(TodayItemAtMidnight, ANewMinuteRefreshesTheTaskPreview) {
    ASSERT_TRUE(PumpUntil([&] { return TaskLines() == std::vector<std::string>{"(Tmr) Pay rent"}; }))
        << testing::PrintToString(TaskLines());
    // The first loads may be served in two rounds, each followed by the refresh pause; a minute that comes in it
    // is served when it ends, to both lists.
    plat::TestClock::advance(kMinuteMs);
    EXPECT_TRUE(PumpUntil([&] { return TaskLines() == std::vector<std::string>{"(!Today) Pay rent"}; }))
        << testing::PrintToString(TaskLines());
}

namespace {

// The same with the clock values kept current from before the item starts, as the device's shell keeps them: a
// minute can be published while the item is still starting.
class TodayItemAtMidnightOnARunningClock : public TodayItemAtMidnight {
protected:
    void FillStores() override {
        TodayItemAtMidnight::FillStores();
        ASSERT_EQ(shellClock.start(HKEY_LOCAL_MACHINE, u"System\\State\\DateTime", u"Time", nullptr, 0,
                                   [](const plat::RegistryNotice&) {}),
                  S_OK);
    }
    void TearDown() override {
        shellClock.stop();
        TodayItemAtMidnight::TearDown();
    }
    std::string ShownDate() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        return panel.m_timeDate.Text() ? plat::toUtf8(panel.m_timeDate.Text()) : std::string();
    }
    plat::RegistryWatch shellClock;
};

}  // namespace

// A new day published the moment the item is shown reaches it: the clock and the task preview both turn.
TEST_F(TodayItemAtMidnightOnARunningClock, ADayThatBeginsAsTheItemIsShownReachesIt) {
    plat::TestClock::advance(kMinuteMs);
    EXPECT_TRUE(PumpUntil([&] { return ShownDate() == "Thu, Jan 07, 2027"; })) << ShownDate();
    EXPECT_TRUE(PumpUntil([&] { return TaskLines() == std::vector<std::string>{"(!Today) Pay rent"}; }))
        << testing::PrintToString(TaskLines());
}

namespace {

// The text of the task preview's selected line, or "(none)".
std::string SelectedTaskLine(CTodayPanel& panel) {
    auto lock = panel.LockElements();
    const auto* line = dynamic_cast<const CTextElement*>(panel.m_taskPreview.SelectedItem());
    return line && line->Text() ? plat::toUtf8(line->Text()) : "(none)";
}

bool TaskPreviewShows(CTodayPanel& panel, const std::string& subject) {
    auto lock = panel.LockElements();
    for (size_t i = 0; i < panel.m_taskPreview.ItemCount(); ++i) {
        const auto* line = dynamic_cast<const CTextElement*>(panel.m_taskPreview.Item(i));
        if (line && line->Text() && plat::toUtf8(line->Text()).find(subject) != std::string::npos) return true;
    }
    return false;
}

std::string TaskId(const std::string& subject) {
    std::istringstream listing(pimtest::runPimctl({"list", "tasks"}).out);
    for (std::string line; std::getline(listing, line);)
        if (line.ends_with("subject=" + subject)) return line.substr(0, line.find(' '));
    return "";
}

}  // namespace

TEST_F(TodayItemPreviews, TheSelectedTaskLineStaysOnItsTaskAcrossReloadsAndGoesWhenTheTaskGoes) {
    CTodayPanel& panel = *item->Panel();
    Tap(skin.taskIcon.x, skin.taskIcon.y);
    ASSERT_TRUE(PumpUntil([&] { return TaskPreviewShows(panel, "Call the plumber"); }));
    {
        auto lock = panel.LockElements();
        for (size_t i = 0; i < panel.m_taskPreview.ItemCount(); ++i) {
            const auto* line = dynamic_cast<const CTextElement*>(panel.m_taskPreview.Item(i));
            if (plat::toUtf8(line->Text()).find("Call the plumber") != std::string::npos)
                panel.m_taskPreview.SetSelectedItem(i, false);
        }
    }
    ASSERT_NE(SelectedTaskLine(panel).find("Call the plumber"), std::string::npos);

    // A task due earlier comes in above it: the lines move down, the selection moves with its task.
    ASSERT_EQ(pimtest::runPimctl({"add-task", "Renew the passport", "--due", "2027-01-05"}).exitCode, 0);
    ASSERT_TRUE(PumpUntil([&] { return TaskPreviewShows(panel, "Renew the passport"); }));
    EXPECT_NE(SelectedTaskLine(panel).find("Call the plumber"), std::string::npos) << SelectedTaskLine(panel);

    const std::string id = TaskId("Call the plumber");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(pimtest::runPimctl({"delete", id}).exitCode, 0);
    ASSERT_TRUE(PumpUntil([&] { return !TaskPreviewShows(panel, "Call the plumber"); }));
    EXPECT_EQ(SelectedTaskLine(panel), "(none)") << "no other task takes the selection";
}

// The shipped skin walked by keys alone, as a user without a stylus walks it: from where the Today screen hands
// the selection in, every element is reached, and from every element some keys lead out of the item again.
TEST_F(TodayItemPreviews, EveryElementOfTheShippedSkinIsReachedAndLeftByKeys) {
    CTodayPanel& panel = *item->Panel();
    ASSERT_TRUE(PumpUntil([&] {
        auto lock = panel.LockElements();
        return panel.m_appointmentPreview.ItemCount() == 3 && panel.m_taskPreview.ItemCount() == 3;
    }));
    const plat::wstring kOut = u"(out)";
    // Where a walk of keys ends when it starts from the selection handed in with Down.
    auto walk = [&](const std::vector<UINT>& keys) {
        SendMessage(window, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0);
        SendMessage(window, WM_TODAYCUSTOM_RECEIVEDSELECTION, VK_DOWN, 0);
        for (UINT key : keys) {
            if (Selected() == u"(none)") return kOut;
            Key(key);
        }
        PumpPosted();
        return Selected() == u"(none)" ? kOut : Selected();
    };
    const UINT arrows[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
    std::map<plat::wstring, std::vector<UINT>> pathTo{{walk({}), {}}};
    std::map<plat::wstring, std::set<plat::wstring>> next;
    std::deque<plat::wstring> unexplored{pathTo.begin()->first};
    while (!unexplored.empty()) {
        const plat::wstring from = unexplored.front();
        unexplored.pop_front();
        for (UINT arrow : arrows) {
            std::vector<UINT> keys = pathTo[from];
            keys.push_back(arrow);
            const plat::wstring to = walk(keys);
            next[from].insert(to);
            if (to != kOut && pathTo.emplace(to, keys).second) unexplored.push_back(to);
        }
    }
    for (const auto& [name, element] : panel.m_nameMap)
        EXPECT_TRUE(pathTo.count(name)) << plat::toUtf8(name) << " is never reached by keys";

    std::set<plat::wstring> leadOut{kOut};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [from, targets] : next)
            for (const plat::wstring& to : targets)
                if (leadOut.count(to) && leadOut.insert(from).second) grew = true;
    }
    for (const auto& [name, keys] : pathTo)
        EXPECT_TRUE(leadOut.count(name)) << plat::toUtf8(name) << " holds the keyboard: no keys lead out of it";
}

namespace {

// A skin whose task lines would be 2147483647 pixels high.
class TodayItemHugeLines : public TodayItemInput {
protected:
    void InstallItemSkin() override {
        InstallSkin(std::u16string(kSkin) + u"taskpreview_itemheight=2147483647|dword\r\n");
    }
};

}  // namespace

TEST_F(TodayItemHugeLines, ALineHeightNoListCanShowGivesTheDefaultHeight) {
    CTodayPanel& panel = *item->Panel();
    ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Bob"}).exitCode, 0);
    ASSERT_TRUE(PumpUntil([&] {
        auto lock = panel.LockElements();
        return panel.m_taskPreview.ItemCount() == 1;
    }));
    auto lock = panel.LockElements();
    EXPECT_EQ(panel.m_taskPreview.Item(0)->m_size.cy, 25);
}

namespace {

// The item started on a readable store with one open task, its clock moved by the test alone.
class TodayItemStoreDamagedLater : public TodayItemDamagedStore {
protected:
    void SetUp() override {
        plat::TestClock::install(5'000'000);
        ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Bob"}).exitCode, 0);
        TodayItemInput::SetUp();
    }
    void TearDown() override {
        TodayItemInput::TearDown();
        plat::TestClock::uninstall();
    }
    plat::wstring TaskCount() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        const LPCWSTR text = panel.m_task.m_text.Text();
        return plat::wstring(text ? text : u"");
    }
};

}  // namespace

// A store damaged while the item shows it is found at the next change notification or the clock's next minute,
// and told as at start, once: no count or line of what it held stays, both previews say that it cannot be read.
// Once the store reads again the item lists it again.
TEST_F(TodayItemStoreDamagedLater, ADamageWhileShownIsToldAtTheNextNotificationOrMinuteAndOnce) {
    const std::string damaged = "The appointment and task store is damaged and cannot be read";
    struct Case {
        const char* what;
        std::function<void()> next;
    };
    const Case cases[] = {
        {"a change notification", [&] { SendMessage(window, WM_DBNOTIFICATION, 0, 0); }},
        {"the clock's next minute", [] { plat::TestClock::advance(60'000); }},
    };
    const std::filesystem::path volume = testsupport::hostPath(u"\\pim.vol");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PumpUntil([&] { return TaskCount() == u"1" && EmptyTexts().second == "(hidden)"; }))
            << plat::toUtf8(TaskCount()) << " / " << EmptyTexts().second;
        const std::string whole = [&] {
            std::ifstream in(volume, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        testing::internal::CaptureStderr();
        // Damaged where it lies, as a fault of the storage or a stray write would: its size stays.
        std::fstream(volume, std::ios::binary | std::ios::in | std::ios::out) << std::string(4096, 'x');
        c.next();
        EXPECT_TRUE(PumpUntil([&] { return EmptyTexts() == std::make_pair(damaged, damaged); }))
            << EmptyTexts().first << " / " << EmptyTexts().second;
        EXPECT_TRUE(PumpUntil([&] { return TaskCount() == u"0"; })) << plat::toUtf8(TaskCount());

        // The store whole again: the item opens it and lists what it holds.
        std::ofstream(volume, std::ios::binary | std::ios::trunc) << whole;
        EXPECT_TRUE(PumpUntil([&] { return TaskCount() == u"1" && EmptyTexts().second == "(hidden)"; }))
            << plat::toUtf8(TaskCount()) << " / " << EmptyTexts().second;
        // Told once, though both lists found it.
        const std::string told = testing::internal::GetCapturedStderr();
        size_t times = 0;
        for (size_t at = 0; (at = told.find("store cannot be read", at)) != std::string::npos; ++at) ++times;
        EXPECT_EQ(times, 1u) << told;
    }
}

namespace {

// A store of its own with count copies of the shown store's first task, closed (nothing of it in a journal beside
// it), at a host path outside the device.
void MakeStoreWithTasks(const std::filesystem::path& from, const std::filesystem::path& made, int count) {
    DWORD error = ERROR_SUCCESS;
    CEOID tasks = 0;
    std::vector<plat::pim::Record> records;
    {
        auto shown = plat::pim::PimStore::open(from, false, error);
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->findDatabase(plat::pim::kTasksDatabase, tasks), ERROR_SUCCESS);
        ASSERT_EQ(shown->listRecords(tasks, records), ERROR_SUCCESS);
        ASSERT_FALSE(records.empty());
    }
    std::filesystem::remove(made);
    auto store = plat::pim::PimStore::open(made, true, error);
    ASSERT_TRUE(store);
    CEOID database = 0;
    ASSERT_EQ(store->findDatabase(plat::pim::kTasksDatabase, database), ERROR_SUCCESS);
    for (int i = 0; i < count; ++i) {
        CEOID oid = 0;
        ASSERT_EQ(store->addRecord(database, records.front().props, oid), ERROR_SUCCESS);
    }
}

}  // namespace

// A store replaced under its name while the item shows it is followed within the watch's interval: a new file
// renamed into place, copied after a delete or copied over the shown one in place, is opened and listed, never
// what went (a task added after the copy in place shows too); a folder in its place is told as a store that cannot be
// read, and a store put back after it is listed again.
TEST_F(TodayItemStoreDamagedLater, AStoreReplacedUnderItsNameIsFollowed) {
    const std::string damaged = "The appointment and task store is damaged and cannot be read";
    const std::filesystem::path volume = testsupport::hostPath(u"\\pim.vol");
    const std::filesystem::path made = volume.parent_path().parent_path() / "made.vol";
    struct Case {
        const char* what;
        int tasks;  // in the store put in place
        std::function<void()> replace;
        bool thenAdded = false;  // a task added to the store afterwards shows too
    };
    const Case cases[] = {
        {"a new file renamed into place", 3, [&] { std::filesystem::rename(made, volume); }},
        {"a copy over it in place", 5,
         [&] {
             const auto inode = [](const std::filesystem::path& path) {
                 struct stat st {};
                 return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
             };
             // A task added while the item shows the store, so that the database has written since it opened.
             const plat::wstring before = TaskCount();
             ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Eve"}).exitCode, 0);
             ASSERT_TRUE(PumpUntil([&] { return TaskCount() != before; }));
             const auto shown = inode(volume);
             std::filesystem::copy_file(made, volume, std::filesystem::copy_options::overwrite_existing);
             ASSERT_EQ(inode(volume), shown) << "the copy made a new file";
         },
         true},
        {"a delete, then a copy", 2,
         [&] {
             std::filesystem::remove(volume);
             std::filesystem::copy_file(made, volume);
         }},
        {"a folder in its place, then a copy", 4,
         [&] {
             std::filesystem::remove(volume);
             std::filesystem::create_directory(volume);
             EXPECT_TRUE(PumpUntil([&] { return EmptyTexts() == std::make_pair(damaged, damaged); }))
                 << EmptyTexts().first << " / " << EmptyTexts().second;
             EXPECT_TRUE(PumpUntil([&] { return TaskCount() == u"0"; })) << plat::toUtf8(TaskCount());
             std::filesystem::remove(volume);
             std::filesystem::copy_file(made, volume);
         }},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PumpUntil([&] { return !TaskCount().empty() && TaskCount() != u"0"; }));
        MakeStoreWithTasks(volume, made, c.tasks);
        c.replace();
        const plat::wstring expected = plat::fromUtf8(std::to_string(c.tasks));
        EXPECT_TRUE(PumpUntil([&] { return TaskCount() == expected && EmptyTexts().second == "(hidden)"; }))
            << plat::toUtf8(TaskCount()) << " / " << EmptyTexts().second;
        if (!c.thenAdded) continue;
        ASSERT_EQ(pimtest::runPimctl({"add-task", "Call Ann"}).exitCode, 0);
        const plat::wstring added = plat::fromUtf8(std::to_string(c.tasks + 1));
        EXPECT_TRUE(PumpUntil([&] { return TaskCount() == added; })) << plat::toUtf8(TaskCount());
    }
    testing::internal::GetCapturedStderr();
}

// A store that goes while the item shows it is said in both previews, not shown as nothing pending; a store put
// back is listed again.
TEST_F(TodayItemStoreDamagedLater, AStoreThatGoesIsSaidToHaveGone) {
    const std::string gone = "The appointment and task store was deleted or moved away";
    const std::filesystem::path volume = testsupport::hostPath(u"\\pim.vol");
    const std::filesystem::path away = volume.parent_path().parent_path() / "away.vol";
    struct Case {
        const char* what;
        std::function<void()> take, putBack;
    };
    const Case cases[] = {
        {"deleted", [&] { std::filesystem::copy_file(volume, away); std::filesystem::remove(volume); },
         [&] { std::filesystem::copy_file(away, volume); }},
        {"moved away", [&] { std::filesystem::rename(volume, away); }, [&] { std::filesystem::rename(away, volume); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PumpUntil([&] { return TaskCount() == u"1" && EmptyTexts().second == "(hidden)"; }))
            << plat::toUtf8(TaskCount()) << " / " << EmptyTexts().second;
        std::filesystem::remove(away);
        c.take();
        EXPECT_TRUE(PumpUntil([&] { return EmptyTexts() == std::make_pair(gone, gone) && TaskCount() == u"0"; }))
            << EmptyTexts().first << " / " << EmptyTexts().second << " / " << plat::toUtf8(TaskCount());
        c.putBack();
    }
    EXPECT_TRUE(PumpUntil([&] { return TaskCount() == u"1" && EmptyTexts().second == "(hidden)"; }))
        << plat::toUtf8(TaskCount()) << " / " << EmptyTexts().second;
}

namespace {

// The item on a screen tall enough for its status bars, its clock moved by the test alone, and no storage card.
class TodayItemMemoryPoll : public TodayItemInput {
protected:
    int ItemHeight() const override { return 320; }
    // Each bar in a place of its own: free memory and free space on the main file system change between polls on
    // a busy machine, and their repaints must not fall on the card's bar.
    void InstallItemSkin() override {
        InstallSkin(std::u16string(kSkin) +
                    u"sd_progressbar_point=0,100|point\r\nsd_progressbar_size=240,20|size\r\n"
                    u"programs_progressbar_point=0,130|point\r\nprograms_progressbar_size=240,20|size\r\n"
                    u"memory_progressbar_point=0,160|point\r\nmemory_progressbar_size=240,20|size\r\n");
    }
    void SetUp() override {
        plat::TestClock::install(5'000'000);
        std::filesystem::remove_all(testsupport::hostPath(u"\\Storage Card"));
        TodayItemInput::SetUp();
    }
    void TearDown() override {
        TodayItemInput::TearDown();
        std::filesystem::remove_all(testsupport::hostPath(u"\\Storage Card"));
        plat::TestClock::uninstall();
    }
    std::string CardText() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        const LPCWSTR text = panel.m_sdBar.m_text.Text();
        return text ? plat::toUtf8(text) : "(none)";
    }
    RECT CardRect() {
        CTodayPanel& panel = *item->Panel();
        auto lock = panel.LockElements();
        const POINT origin = panel.m_sdBar.OriginInRoot();
        return {origin.x, origin.y, origin.x + panel.m_sdBar.m_size.cx, origin.y + panel.m_sdBar.m_size.cy};
    }
    // One poll: the clock moves a poll interval on, and the item's window takes the tick it queued.
    void Poll() {
        plat::TestClock::advance(tessera::CStatusWatchers::kMemoryPollMs);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) << "the poll is the window's timer";
        DispatchMessage(&msg);
    }
    bool CardRepaints() {
        const RECT card = CardRect();
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(window, update, FALSE);
        const bool inside = RectInRegion(update, &card);
        DeleteObject(update);
        return inside;
    }
};

}  // namespace

// Program memory and storage are polled on the item's own thread, so that an idle tick wakes one thread; a value
// that changed is shown and repainted at that tick, one that did not change repaints nothing.
TEST_F(TodayItemMemoryPoll, APolledValueRepaintsOnlyWhenWhatItShowsChanged) {
    PumpPosted();
    UpdateWindow(window);
    ASSERT_EQ(CardText(), "N/A");
    RECT client;
    GetClientRect(window, &client);
    RECT card = CardRect(), inside;
    ASSERT_TRUE(IntersectRect(&inside, &card, &client) && EqualRect(&inside, &card)) << "the card's bar is shown";

    Poll();
    EXPECT_EQ(CardText(), "N/A");
    EXPECT_FALSE(CardRepaints()) << "the card's bar shows what it showed";
    UpdateWindow(window);

    std::filesystem::create_directories(testsupport::hostPath(u"\\Storage Card"));
    Poll();
    EXPECT_NE(CardText(), "N/A") << "a card came: its free space at this tick";
    EXPECT_TRUE(CardRepaints());
}
