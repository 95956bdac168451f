// The item window driven by the messages the Today screen and the device send it: the selection coming in with
// a key, arrows walking the skin's tab graph, Enter pressing the selected icon inside the element tree, a tap
// taking the Today selection.
#include "tessera/TodayItem.h"

#include "PanelFixture.h"
#include "plat/Module.h"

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

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TODAYM_TOOKSELECTION || message == WM_KEYDOWN) g_parentMessages.push_back(message);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class TodayItemInput : public PanelTest {
protected:
    void SetUp() override {
        InstallSkin(kSkin);
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"ItemInputParent";
        RegisterClass(&wc);
        screen = CreateWindowEx(0, u"ItemInputParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
        items = CreateWindowEx(0, u"ItemInputParent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, screen, nullptr,
                               nullptr, nullptr);
        item = std::make_unique<CTodayItem>(plat::thisModule());
        window = item->Create(nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 0, items, nullptr, plat::thisModule(),
                              item.get());
        SetWindowPos(window, nullptr, 0, 0, 240, 100, SWP_NOZORDER);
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

TEST_F(TodayItemInput, ATapSelectsTheIconAndTakesTheTodaySelection) {
    PostMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(60, 70));
    SendMessage(window, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 70));
    PumpPosted();
    EXPECT_EQ(Selected(), u"email");
    EXPECT_EQ(g_parentMessages, std::vector<UINT>{TODAYM_TOOKSELECTION});
}
