// Commands travel from the frame to its active view first, then to the frame, then to the application; the
// update pass asks the same route; the application's loop offers each message to PreTranslateMessage.
#include "plat/AfxWin.h"
#include "plat/Gui.h"
#include "plat/Shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an application, a frame and a view on one command route and checks who answers. The
// command handlers append a class tag to a shared log, while update handlers act on the CCmdUI
// they are given. The fixture loads the frame, creates the view inside it, makes that view active
// and names the frame as main window; the tests then send commands, run update passes or pump the
// message loop. Two tests at the end need no windows: they make InitInstance fail, so the entry
// functions come straight back with the result of ExitInstance.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDS_REGISTRY_KEY = 129;

constexpr UINT ID_VIEW_ONLY = 1001;
constexpr UINT ID_FRAME_ONLY = 1002;
constexpr UINT ID_APP_ONLY = 1003;
constexpr UINT ID_EVERYONE = 1004;
// In no message map, so it shows what a route without an answer leaves behind.
constexpr UINT ID_NOBODY = 1005;
// Has update handlers in the view and the frame but no command handler, so its text can change
// while default enabling still greys it.
constexpr UINT ID_PASSED_ON = 1006;

// Lives outside the fixture because handlers of three classes write to it. It keeps its content
// between sends, so SetUp empties it and loops over several commands empty it again per case.
std::vector<std::string> handled;

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(u"Vexo Test") {}
    BOOL initResult = TRUE;
    int exitCalls = 0;
    int eatenKeys = 0;

    BOOL InitInstance() override { return initResult; }
    int ExitInstance() override {
        ++exitCalls;
        // 3 stands apart from the normal 0, so a test can tell that the entry function's result
        // came from here after a failed start.
        return initResult ? 0 : 3;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        // TRUE ends the handling of the message here, before dispatch and before the frame is
        // offered it. Other messages must reach the base class, whose walk through the parent
        // windows gives the frame its turn at 'F'.
        if (msg->message == WM_KEYDOWN && msg->wParam == 'E') {
            ++eatenKeys;
            return TRUE;
        }
        return CWinApp::PreTranslateMessage(msg);
    }

protected:
    void OnAppOnly() { handled.push_back("app"); }
    void OnEveryone() { handled.push_back("app"); }
    // Sets the check mark and leaves enabling alone, so an "enabled" recorded for this item comes
    // from DoUpdate's default handling.
    void OnUpdateApp(CCmdUI* ui) { ui->SetCheck(1); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_APP_ONLY, &TestApp::OnAppOnly)
    ON_COMMAND(ID_EVERYONE, &TestApp::OnEveryone)
    ON_UPDATE_COMMAND_UI(ID_APP_ONLY, &TestApp::OnUpdateApp)
END_MESSAGE_MAP()

class TestView : public CWnd {
protected:
    void OnViewOnly() { handled.push_back("view"); }
    void OnEveryone() { handled.push_back("view"); }
    // Disables an item that does have a command handler, which shows that an explicit Enable wins
    // over the default.
    void OnUpdateViewOnly(CCmdUI* ui) { ui->Enable(FALSE); }
    // Leaves the decision to the frame.
    void OnUpdatePassedOn(CCmdUI* ui) { ui->ContinueRouting(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestView, CWnd)
    ON_COMMAND(ID_VIEW_ONLY, &TestView::OnViewOnly)
    ON_COMMAND(ID_EVERYONE, &TestView::OnEveryone)
    ON_UPDATE_COMMAND_UI(ID_VIEW_ONLY, &TestView::OnUpdateViewOnly)
    ON_UPDATE_COMMAND_UI(ID_PASSED_ON, &TestView::OnUpdatePassedOn)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
public:
    int eatenKeys = 0;
    // Keys 'F' aimed at the frame or any window inside it.
    BOOL PreTranslateMessage(MSG* msg) override {
        // Returns without calling CFrameWnd, so the frame's own key translation plays no part in
        // these tests.
        if (msg->message != WM_KEYDOWN || msg->wParam != 'F') return FALSE;
        ++eatenKeys;
        return TRUE;
    }

protected:
    void OnFrameOnly() { handled.push_back("frame"); }
    void OnEveryone() { handled.push_back("frame"); }
    void OnUpdatePassedOn(CCmdUI* ui) { ui->SetText(u"from frame"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
    ON_COMMAND(ID_FRAME_ONLY, &TestFrame::OnFrameOnly)
    ON_COMMAND(ID_EVERYONE, &TestFrame::OnEveryone)
    ON_UPDATE_COMMAND_UI(ID_PASSED_ON, &TestFrame::OnUpdatePassedOn)
END_MESSAGE_MAP()

// What an update handler said about an item.
class RecordingCmdUI : public CCmdUI {
public:
    // Calls are appended in order, so the string shows their sequence and any repeat as well as
    // their values.
    std::string state;
    void Enable(BOOL on) override {
        state += on ? "enabled;" : "disabled;";
        // This override replaces the base Enable, so it must set the flag itself. DoUpdate reads
        // the flag to decide whether default enabling is still due; without it ID_VIEW_ONLY would
        // record "disabled;enabled;".
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override { state += "check " + std::to_string(check) + ";"; }
    // Records that a text was set, not which one; the popup test checks the text itself.
    void SetText(LPCTSTR) override { state += "text;"; }
};

struct FrameWithView : ::testing::Test {
    // Declared first, so the application exists before the windows and outlives them: members are
    // destroyed in reverse order, view, frame, application.
    TestApp app;
    TestFrame frame;
    TestView view;

    void SetUp() override {
        handled.clear();
        ASSERT_TRUE(frame.LoadFrame(IDR_MAINFRAME));
        // AFX_IDW_PANE_FIRST marks the child that the frame's layout stretches over the client
        // area left free; the 50 by 50 rectangle is just a starting size.
        ASSERT_TRUE(view.Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 50, 50), &frame, AFX_IDW_PANE_FIRST));
        frame.SetActiveView(&view);
        // AfxGetMainWnd, the idle update and the end of the parent walk in PreTranslateMessage all
        // depend on this pointer.
        app.m_pMainWnd = &frame;
    }
};

TEST_F(FrameWithView, LoadFrameTakesTheTitleFromTheStringTable) {
    CString title;
    frame.GetWindowText(title);
    EXPECT_EQ(title.str(), u"Vexo Test");
    EXPECT_EQ(frame.GetStyle() & FWS_ADDTOTITLE, 0u);
    EXPECT_EQ(AfxGetMainWnd(), &frame);
    EXPECT_EQ(AfxGetApp(), &app);
}

TEST_F(FrameWithView, ViewFillsTheClientAreaAfterEverySizeChange) {
    // From the first size to the second the width shrinks from 200 to 120 while the height grows
    // from 150 to 300, so the layout has to follow in both directions.
    for (const CSize size : {CSize(200, 150), CSize(120, 300)}) {
        frame.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        CRect client, pane;
        frame.GetClientRect(&client);
        view.GetWindowRect(&pane);
        // GetWindowRect answers in screen coordinates and GetClientRect in client ones, so the
        // pane is converted before the two are compared.
        frame.ScreenToClient(&pane);
        EXPECT_EQ(pane, client);
    }
}

TEST_F(FrameWithView, CommandsGoToTheViewThenTheFrameThenTheApplication) {
    // All three classes handle ID_EVERYONE, yet one name is expected: the first handler found ends
    // the route.
    struct Case {
        UINT id;
        std::vector<std::string> expected;
    } cases[] = {
        {ID_VIEW_ONLY, {"view"}},
        {ID_FRAME_ONLY, {"frame"}},
        {ID_APP_ONLY, {"app"}},
        {ID_EVERYONE, {"view"}},
        {ID_NOBODY, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        handled.clear();
        ::SendMessage(frame, WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        EXPECT_EQ(handled, c.expected);
    }
    // Without an active view the frame answers.
    frame.SetActiveView(nullptr);
    handled.clear();
    ::SendMessage(frame, WM_COMMAND, MAKEWPARAM(ID_EVERYONE, 0), 0);
    EXPECT_EQ(handled, std::vector<std::string>{"frame"});
}

TEST_F(FrameWithView, UpdatePassAsksTheSameRoute) {
    // For ID_APP_ONLY the handler records "check 1;" and leaves the enable flag clear, so DoUpdate
    // adds "enabled;" because a command handler exists. With FALSE as the second argument that
    // default step is skipped, which is why ID_NOBODY then records nothing.
    struct Case {
        UINT id;
        BOOL disableIfNoHandler;
        std::string expected;
    } cases[] = {
        {ID_VIEW_ONLY, TRUE, "disabled;"},
        {ID_APP_ONLY, TRUE, "check 1;enabled;"},   // a command handler keeps it enabled
        {ID_FRAME_ONLY, TRUE, "enabled;"},
        {ID_NOBODY, TRUE, "disabled;"},
        {ID_NOBODY, FALSE, ""},
        {ID_PASSED_ON, FALSE, "text;"},            // the view continued routing to the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new object per case, since both the recorded state and m_bEnableChanged would
        // otherwise carry over.
        RecordingCmdUI ui;
        ui.m_nID = c.id;
        ui.DoUpdate(&frame, c.disableIfNoHandler);
        EXPECT_EQ(ui.state, c.expected);
    }
}

TEST_F(FrameWithView, PopupItemsAreUpdatedBeforeThePopupOpens) {
    CMenu popup;
    ASSERT_TRUE(popup.CreatePopupMenu());
    // Id 0 becomes a separator in the middle, so the update has to step over it and still reach
    // the items behind it.
    for (UINT id : {ID_VIEW_ONLY, ID_APP_ONLY, 0u, ID_NOBODY, ID_FRAME_ONLY, ID_PASSED_ON})
        popup.AppendMenu(id ? MF_STRING : MF_SEPARATOR, id, id ? u"item" : nullptr);
    ::SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.m_hMenu), MAKELPARAM(0, FALSE));

    struct Case {
        UINT id;
        UINT enabled;  // MF_ENABLED or MF_GRAYED
        UINT checked;
        const char16_t* text;
    } cases[] = {
        {ID_VIEW_ONLY, MF_GRAYED, MF_UNCHECKED, u"item"},
        {ID_APP_ONLY, MF_ENABLED, MF_CHECKED, u"item"},
        {ID_NOBODY, MF_GRAYED, MF_UNCHECKED, u"item"},
        {ID_FRAME_ONLY, MF_ENABLED, MF_UNCHECKED, u"item"},
        {ID_PASSED_ON, MF_GRAYED, MF_UNCHECKED, u"from frame"},  // updated, but no command handler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each call answers the state before it.
        EXPECT_EQ(popup.EnableMenuItem(c.id, MF_BYCOMMAND | MF_ENABLED) & (MF_GRAYED | MF_DISABLED), c.enabled);
        // CheckMenuItem answers -1 for an id the menu lacks, so a match with either flag also
        // shows that the item is there.
        EXPECT_EQ(popup.CheckMenuItem(c.id, MF_BYCOMMAND | MF_UNCHECKED), c.checked);
        CString text;
        popup.GetMenuString(c.id, text, MF_BYCOMMAND);
        EXPECT_EQ(text.str(), c.text);
    }
}

TEST_F(FrameWithView, CommandBarKeepsTheFramesMenu) {
    constexpr UINT IDM_FRAME = 131;
    constexpr UINT ID_APP_EXIT = 1102;
    HWND barWnd = nullptr;
    {
        // The inner block ends the bar's life before the last checks; barWnd keeps the bare handle
        // for them.
        CCommandBar bar;
        ASSERT_TRUE(bar.Create(&frame));
        barWnd = bar.m_hWnd;
        EXPECT_EQ(::GetParent(barWnd), frame.m_hWnd);
        EXPECT_EQ(bar.GetDlgCtrlID(), AFX_IDW_TOOLBAR);
        EXPECT_EQ(bar.GetMenu(), nullptr);
        // The refused insert comes first, so the one that follows also shows that a failure leaves
        // the bar usable.
        EXPECT_FALSE(bar.InsertMenuBar(999));

        ASSERT_TRUE(bar.InsertMenuBar(IDM_FRAME));
        EXPECT_TRUE(bar.AddAdornments(0));
        bar.SetBarStyle(bar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC);
        // CBRS_TOP was not added above, so it is the style the bar already had after Create.
        EXPECT_EQ(bar.GetBarStyle(), static_cast<DWORD>(CBRS_TOP | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC));
        CMenu* menu = bar.GetMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->GetSubMenu(0), nullptr);
        // GetMenuItemID counts by position from 0, so this is the third entry of the first popup.
        EXPECT_EQ(menu->GetSubMenu(0)->GetMenuItemID(2), ID_APP_EXIT);
        EXPECT_GT(bar.GetHeight(), 0);
    }
    // The bar's object destroyed its window when it went.
    EXPECT_FALSE(::IsWindow(barWnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(barWnd), nullptr);
}

TEST_F(FrameWithView, SoftKeysAreUpdatedAlongTheCommandRoute) {
    constexpr UINT IDR_SOFTKEYS = 134;
    SHMENUBARINFO info{};
    info.cbSize = sizeof(info);
    info.hwndParent = frame;
    info.nToolBarId = IDR_SOFTKEYS;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    CCommandBar bar;
    ASSERT_TRUE(bar.Create(&frame));

    // Updates reach the soft keys through the main window, so this relies on m_pMainWnd being set
    // in SetUp.
    app.OnIdle(0);  // the idle update of the main frame
    struct Case {
        UINT index;
        BYTE state;
        const char16_t* text;
    } cases[] = {
        {0, 0, u"from frame"},        // the frame's text; greyed for want of a command handler
        {1, TBSTATE_ENABLED, u"Menu"},  // opens a popup: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        WCHAR text[32] = {};
        TBBUTTONINFO button{};
        button.cbSize = sizeof(button);
        // TBIF_BYINDEX makes wParam a position; without it the message would take c.index for a
        // command id.
        button.dwMask = TBIF_STATE | TBIF_TEXT | TBIF_BYINDEX;
        button.pszText = text;
        button.cchText = 32;
        // The message answers the button's index, or -1 on failure, so 0 is a success.
        ASSERT_GE(::SendMessage(info.hwndMB, TB_GETBUTTONINFO, c.index, reinterpret_cast<LPARAM>(&button)), 0);
        EXPECT_EQ(button.fsState & (TBSTATE_ENABLED | TBSTATE_CHECKED), c.state);
        EXPECT_EQ(plat::wstring(text), c.text);
    }
}

TEST_F(FrameWithView, RunOffersMessagesToPreTranslateAndEndsWithTheQuitCode) {
    // The keys are posted to the view, the innermost window, so that 'F' has to climb to the
    // frame. WM_QUIT is delivered once the posted messages are used up, so both keys and the
    // command are handled before Run returns.
    HWND viewWnd = view.m_hWnd;
    ::PostMessage(viewWnd, WM_KEYDOWN, 'E', 0);
    ::PostMessage(viewWnd, WM_KEYDOWN, 'F', 0);
    ::PostMessage(frame, WM_COMMAND, MAKEWPARAM(ID_FRAME_ONLY, 0), 0);
    ::PostQuitMessage(0);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.eatenKeys, 1);
    EXPECT_EQ(frame.eatenKeys, 1);  // offered to the view's parents up to the main window
    EXPECT_EQ(handled, std::vector<std::string>{"frame"});
    EXPECT_EQ(app.exitCalls, 1);
}

TEST(WinApp, EntryRunsInitInstanceAndEndsWithExitInstanceWhenItFails) {
    TestApp app;
    app.initResult = FALSE;
    // A writable array, because the entry function takes the command line as a non-const pointer.
    WCHAR commandLine[] = u"-silent";
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, commandLine, SW_SHOW), 3);
    EXPECT_EQ(app.exitCalls, 1);
    EXPECT_EQ(plat::wstring(app.m_lpCmdLine), u"-silent");
    EXPECT_EQ(app.m_nCmdShow, SW_SHOW);

    // Loads the key's text by resource id and also sets the profile name, which here equals the
    // name given to the constructor.
    app.SetRegistryKey(IDS_REGISTRY_KEY);
    EXPECT_EQ(plat::wstring(app.m_pszRegistryKey), u"Test Maker");
    EXPECT_EQ(plat::wstring(app.m_pszProfileName), u"Vexo Test");
}

TEST(WinApp, RunMainGivesTheArgumentsAfterTheProgramAsTheCommandLine) {
    struct Case {
        std::vector<std::string> argv;
        plat::wstring commandLine;
    } cases[] = {
        {{"vexo"}, u""},
        {{"vexo", "-silent"}, u"-silent"},
        {{"vexo", "-add", "http://h/a b.zip", ""}, u"-add \"http://h/a b.zip\" \"\""},
        {{"vexo", "Zürich"}, u"Zürich"},
    };
    for (const Case& c : cases) {
        TestApp app;
        app.initResult = FALSE;
        std::vector<char*> argv;
        // The pointers borrow the strings of the case, which outlive the call; the cast is needed
        // because argv is an array of non-const char pointers.
        for (const std::string& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        EXPECT_EQ(AfxRunMain(static_cast<int>(argv.size()), argv.data()), 3);
        // Read after AfxRunMain has returned, so the text behind m_lpCmdLine must outlive that
        // call.
        EXPECT_EQ(plat::wstring(app.m_lpCmdLine), c.commandLine);
    }
}

}  // namespace
