// Message maps: each kind of entry reaches its handler with the message's parameters unpacked, maps chain to
// the base class, reflected notifications reach the child first, and subclassed windows keep their procedure.
#include "plat/AfxWin.h"
#include "plat/Gui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends messages to windows and compares the text their handlers leave in a Recorder, so one
// string shows both which handler ran and what arguments it got. MappedWnd's map is searched first
// and BaseWnd's after it, and both write to the one recorder in BaseWnd. A reflecting child writes
// to its parent's recorder, which makes the order between child and parent visible. The later
// tests put an object over a plain window procedure, then follow what happens to objects and
// styles as windows are created and destroyed.
std::string point(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Records each handler call as "Name args".
class Recorder {
public:
    // Kept in order of arrival, so a test can compare the whole list when it matters who was
    // called first.
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // An empty string stands for no call at all. Tables use it as the expected value for messages
    // that must reach no handler, which works only if the list was cleared before.
    std::string last() const { return calls.empty() ? "" : calls.back(); }
};

class BaseWnd : public CWnd {
public:
    Recorder rec;

protected:
    // Does not pass the message on, so the default handling that would destroy the window does not
    // run.
    void OnClose() { rec.add("OnClose (base)"); }
    DECLARE_MESSAGE_MAP()
};

// The second name is the class whose map is searched when this one has no matching entry.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

constexpr UINT UM_PING = WM_APP + 7;
constexpr UINT ID_FIRST = 300;
// Both ends belong to the range: 300 and 309 match, 310 does not.
constexpr UINT ID_LAST = 309;

class MappedWnd : public BaseWnd {
protected:
    // Zero lets creation go on; -1 would make it fail.
    int OnCreate(LPCREATESTRUCT cs) {
        rec.add("OnCreate " + std::to_string(cs->cx));
        return 0;
    }
    void OnSize(UINT type, int cx, int cy) { rec.add("OnSize " + std::to_string(type) + " " + std::to_string(cx) + " " + std::to_string(cy)); }
    void OnTimer(UINT_PTR id) { rec.add("OnTimer " + std::to_string(id)); }
    void OnLButtonDown(UINT flags, CPoint p) { rec.add("OnLButtonDown " + std::to_string(flags) + " " + point(p)); }
    void OnLButtonUp(UINT flags, CPoint p) { rec.add("OnLButtonUp " + std::to_string(flags) + " " + point(p)); }
    void OnMouseMove(UINT flags, CPoint p) { rec.add("OnMouseMove " + std::to_string(flags) + " " + point(p)); }
    // The repeat count comes from the low word of lParam and the flags from the high word, so
    // MAKELPARAM(2, 0x148) arrives as 2 and 328.
    void OnKeyDown(UINT key, UINT repeat, UINT flags) {
        rec.add("OnKeyDown " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(flags));
    }
    void OnChar(UINT ch, UINT repeat, UINT) { rec.add("OnChar " + std::to_string(ch) + " " + std::to_string(repeat)); }
    // The bar is null when lParam is zero, which is how a window's own scroll bar reports, so it
    // must be checked before use.
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
        rec.add("OnVScroll " + std::to_string(code) + " " + std::to_string(pos) + (bar ? " bar" : " none"));
    }
    // The returned value is only a marker and no real brush. The test compares it with what
    // SendMessage gives back, to see that the handler's result reaches the sender.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
        rec.add("OnCtlColor " + std::to_string(kind) + (dc && wnd ? " dc+wnd" : " missing"));
        return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x77));
    }
    void OnContextMenu(CWnd* wnd, CPoint p) { rec.add(std::string("OnContextMenu ") + (wnd == this ? "self " : "other ") + point(p)); }
    void OnActivate(UINT state, CWnd*, BOOL minimized) {
        rec.add("OnActivate " + std::to_string(state) + " " + std::to_string(minimized));
    }
    BOOL OnCopyData(CWnd*, COPYDATASTRUCT* data) {
        rec.add("OnCopyData " + std::to_string(data->dwData) + " " + std::to_string(data->cbData));
        return TRUE;
    }
    UINT OnGetDlgCode() {
        rec.add("OnGetDlgCode");
        return 0x84;
    }
    // A plain message entry unpacks nothing: the handler gets both parameters as sent, and its
    // return value is the result of the message.
    LRESULT OnPing(WPARAM w, LPARAM l) {
        rec.add("OnPing " + std::to_string(w) + " " + std::to_string(l));
        return 42;
    }
    void OnHello() { rec.add("OnHello"); }
    // One handler serves the whole range, so it is given the id to tell the commands apart.
    void OnRange(UINT id) { rec.add("OnRange " + std::to_string(id)); }
    void OnButton() { rec.add("OnButton"); }
    void OnEditChange() { rec.add("OnEditChange"); }
    void OnComboSel() { rec.add("OnComboSel"); }
    // The handler returns nothing; what it stores through the pointer becomes the result of
    // WM_NOTIFY. The tree entry and the range entry store different values, so the result also
    // tells which one ran.
    void OnTreeClick(NMHDR* header, LRESULT* result) {
        rec.add("OnTreeClick " + std::to_string(header->idFrom));
        *result = 5;
    }
    void OnNotifyRange(UINT id, NMHDR*, LRESULT* result) {
        rec.add("OnNotifyRange " + std::to_string(id));
        *result = 6;
    }
    DECLARE_MESSAGE_MAP()
};

// These ids lie outside 300 to 309, so a single-id entry and a range entry cannot both match one
// message.
constexpr UINT ID_HELLO = 200;
constexpr UINT ID_BUTTON = 201;
constexpr UINT ID_EDIT = 202;
constexpr UINT ID_COMBO = 203;
constexpr UINT ID_TREE = 204;

BEGIN_MESSAGE_MAP(MappedWnd, BaseWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_VSCROLL()
    ON_WM_CTLCOLOR()
    ON_WM_CONTEXTMENU()
    ON_WM_ACTIVATE()
    ON_WM_COPYDATA()
    ON_WM_GETDLGCODE()
    ON_MESSAGE(UM_PING, &MappedWnd::OnPing)
    ON_COMMAND(ID_HELLO, &MappedWnd::OnHello)
    ON_COMMAND_RANGE(ID_FIRST, ID_LAST, &MappedWnd::OnRange)
    ON_BN_CLICKED(ID_BUTTON, &MappedWnd::OnButton)
    ON_EN_CHANGE(ID_EDIT, &MappedWnd::OnEditChange)
    ON_CBN_SELCHANGE(ID_COMBO, &MappedWnd::OnComboSel)
    ON_NOTIFY(NM_CLICK, ID_TREE, &MappedWnd::OnTreeClick)
    ON_NOTIFY_RANGE(NM_DBLCLK, ID_FIRST, ID_LAST, &MappedWnd::OnNotifyRange)
END_MESSAGE_MAP()

// A window of the framework's own class, created through CreateEx.
struct MappedWindow : ::testing::Test {
    MappedWnd wnd;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // valid handle.
        ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"mapped", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr));
    }
};

TEST_F(MappedWindow, CreateBindsTheObjectBeforeWmCreate) {
    // Checks the first call, not the last, because creation may send further messages that are
    // recorded too. The handler can be reached only if the object was bound to the handle before
    // this message.
    EXPECT_EQ(wnd.rec.calls.front(), "OnCreate 120");
    // The permanent lookup finds only bound objects. FromHandle must give this same object and not
    // make a temporary one.
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
}

TEST_F(MappedWindow, WindowMessagesReachTheirHandlersWithUnpackedArguments) {
    HWND self = wnd.m_hWnd;
    // The color rows need a real device context and a real window, because the handler records
    // whether both arrived as objects.
    HDC windowDc = ::GetDC(self);
    const auto dc = reinterpret_cast<WPARAM>(windowDc);
    // Holds the number 9 and a size of 3 with no data behind it. That is enough, since the handler
    // reads only those two fields.
    COPYDATASTRUCT data{9, 3, nullptr};
    // Coordinates are signed 16-bit halves: -3 is packed as 0xFFFD and must come out as -3, not
    // 65533. The color kind is the distance of the message from WM_CTLCOLORMSGBOX, so the static
    // message gives 6 and the edit message 1.
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::string expected;
        LRESULT result;
    } cases[] = {
        {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200), "OnSize 2 300 200", 0},
        {WM_TIMER, 17, 0, "OnTimer 17", 0},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 40), "OnLButtonDown 1 -3,40", 0},
        {WM_LBUTTONUP, 0, MAKELPARAM(5, 6), "OnLButtonUp 0 5,6", 0},
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, -8), "OnMouseMove 1 7,-8", 0},
        {WM_KEYDOWN, 0x26, MAKELPARAM(2, 0x148), "OnKeyDown 38 2 328", 0},
        {WM_CHAR, u'x', MAKELPARAM(1, 0), "OnChar 120 1", 0},
        {WM_VSCROLL, MAKEWPARAM(5, 33), 0, "OnVScroll 5 33 none", 0},
        {WM_CTLCOLORSTATIC, dc, reinterpret_cast<LPARAM>(self), "OnCtlColor 6 dc+wnd", 0x77},
        {WM_CTLCOLOREDIT, dc, reinterpret_cast<LPARAM>(self), "OnCtlColor 1 dc+wnd", 0x77},
        {WM_CONTEXTMENU, reinterpret_cast<WPARAM>(self), MAKELPARAM(11, 12), "OnContextMenu self 11,12", 0},
        {WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), 0, "OnActivate 2 1", 0},
        {WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), "OnCopyData 9 3", TRUE},
        {WM_GETDLGCODE, 0, 0, "OnGetDlgCode", 0x84},
        {UM_PING, 4, -9, "OnPing 4 -9", 42},
        // From the base class's map.
        {WM_CLOSE, 0, 0, "OnClose (base)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const LRESULT result = ::SendMessage(self, c.message, c.wParam, c.lParam);
        // The list is not cleared between rows, but no two rows expect the same text. A message
        // that reached no handler would leave an earlier text here and fail.
        EXPECT_EQ(wnd.rec.last(), c.expected);
        EXPECT_EQ(result, c.result);
    }
    ::ReleaseDC(self, windowDc);
    // WM_CLOSE was answered by the map, so the window still exists.
    EXPECT_TRUE(::IsWindow(self));
}

TEST_F(MappedWindow, CommandsAndControlNotificationsMatchByIdAndCode) {
    HWND self = wnd.m_hWnd;
    // One plain child stands for button, edit and combo alike. Matching uses the id and code
    // packed in wParam, not the kind of control or its own id.
    HWND control = ::CreateWindowEx(0, AfxRegisterWndClass(0), u"", WS_CHILD, 0, 0, 5, 5, self, nullptr, nullptr, nullptr);
    const auto fromControl = reinterpret_cast<LPARAM>(control);
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
        std::string expected;
    } cases[] = {
        {MAKEWPARAM(ID_HELLO, 0), 0, "OnHello"},
        {MAKEWPARAM(ID_FIRST, 0), 0, "OnRange 300"},
        {MAKEWPARAM(ID_LAST, 0), 0, "OnRange 309"},
        {MAKEWPARAM(ID_BUTTON, BN_CLICKED), fromControl, "OnButton"},
        {MAKEWPARAM(ID_EDIT, EN_CHANGE), fromControl, "OnEditChange"},
        {MAKEWPARAM(ID_COMBO, CBN_SELCHANGE), fromControl, "OnComboSel"},
        // Codes and ids outside the entries reach nobody.
        {MAKEWPARAM(ID_EDIT, EN_UPDATE), fromControl, ""},
        {MAKEWPARAM(ID_COMBO, CBN_DROPDOWN), fromControl, ""},
        {MAKEWPARAM(ID_LAST + 1, 0), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Without this, a row that expects no call would see the text of the row before.
        wnd.rec.calls.clear();
        ::SendMessage(self, WM_COMMAND, c.wParam, c.lParam);
        EXPECT_EQ(wnd.rec.last(), c.expected);
    }
}

TEST_F(MappedWindow, NotificationsGiveTheHandlersResult) {
    HWND self = wnd.m_hWnd;
    struct Case {
        UINT_PTR id;
        UINT code;
        std::string expected;
        LRESULT result;
    } cases[] = {
        {ID_TREE, NM_CLICK, "OnTreeClick 204", 5},
        {ID_FIRST + 4, NM_DBLCLK, "OnNotifyRange 304", 6},
        {ID_TREE, NM_DBLCLK, "", 0},
        {ID_FIRST, NM_CLICK, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        wnd.rec.calls.clear();
        // The sender handle is null, so there is no child to reflect to and the parent's map
        // decides alone. Rows with the right id but the wrong code must give no call and a result
        // of 0.
        NMHDR header{nullptr, c.id, c.code};
        EXPECT_EQ(::SendMessage(self, WM_NOTIFY, c.id, reinterpret_cast<LPARAM>(&header)), c.result);
        EXPECT_EQ(wnd.rec.last(), c.expected);
    }
}

// A child that answers its own notifications; the _EX entry can let the parent see them as well.
class ReflectingChild : public CWnd {
public:
    // Not owned. It must be set before the first notification arrives, as the handlers use it
    // without a check.
    Recorder* rec = nullptr;
    BOOL passOn = FALSE;

protected:
    void OnClicked() { rec->add("child OnClicked"); }
    // The returned value decides the routing: TRUE ends it at the child, FALSE lets the parent's
    // map see the notification as well.
    BOOL OnChanged() {
        rec->add("child OnChanged");
        return !passOn;
    }
    // Stores 9 where the parent's handler for the same code stores 5, so the result shows who
    // answered.
    void OnClick(NMHDR*, LRESULT* result) {
        rec->add("child OnClick");
        *result = 9;
    }
    DECLARE_MESSAGE_MAP()
};

// The two plain entries end the routing at the child. The _EX entry leaves that to its handler's
// return value.
BEGIN_MESSAGE_MAP(ReflectingChild, CWnd)
    ON_CONTROL_REFLECT(BN_CLICKED, &ReflectingChild::OnClicked)
    ON_CONTROL_REFLECT_EX(EN_CHANGE, &ReflectingChild::OnChanged)
    ON_NOTIFY_REFLECT(NM_CLICK, &ReflectingChild::OnClick)
END_MESSAGE_MAP()

TEST_F(MappedWindow, ReflectedNotificationsReachTheChildFirst) {
    ReflectingChild child;
    child.rec = &wnd.rec;
    ASSERT_TRUE(child.Create(nullptr, u"", 0, CRect(0, 0, 10, 10), &wnd, ID_BUTTON));
    const auto fromChild = reinterpret_cast<LPARAM>(child.m_hWnd);
    // Creating the child may already have sent messages to the parent, which would spoil the
    // comparison of the whole list.
    wnd.rec.calls.clear();

    ::SendMessage(wnd, WM_COMMAND, MAKEWPARAM(ID_BUTTON, BN_CLICKED), fromChild);
    // The parent has its own entry for this id and code, so the missing "OnButton" proves that the
    // child kept the notification.
    EXPECT_EQ(wnd.rec.calls, std::vector<std::string>{"child OnClicked"});

    // The child was created with ID_BUTTON, yet ID_EDIT is sent next. The child is found by the
    // handle in lParam, while the parent's entry is matched by the id in wParam.
    wnd.rec.calls.clear();
    ::SendMessage(wnd, WM_COMMAND, MAKEWPARAM(ID_EDIT, EN_CHANGE), fromChild);
    EXPECT_EQ(wnd.rec.calls, std::vector<std::string>{"child OnChanged"});

    wnd.rec.calls.clear();
    // Makes OnChanged return FALSE, so the same message now reaches both, child first.
    child.passOn = TRUE;
    ::SendMessage(wnd, WM_COMMAND, MAKEWPARAM(ID_EDIT, EN_CHANGE), fromChild);
    EXPECT_EQ(wnd.rec.calls, (std::vector<std::string>{"child OnChanged", "OnEditChange"}));

    wnd.rec.calls.clear();
    // For WM_NOTIFY the child is found through the sender handle in this header.
    NMHDR header{child.m_hWnd, ID_TREE, NM_CLICK};
    EXPECT_EQ(::SendMessage(wnd, WM_NOTIFY, ID_TREE, reinterpret_cast<LPARAM>(&header)), 9);
    EXPECT_EQ(wnd.rec.calls, std::vector<std::string>{"child OnClick"});
}

// A plain window procedure that answers a probe message, to see Default() and subclassing reach it.
constexpr UINT UM_PROBE = WM_APP + 9;
// The offset of 1000 marks an answer from this procedure, so a test can tell from the sum who
// handled the probe.
LRESULT probeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_PROBE) return 1000 + static_cast<LRESULT>(wParam);
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

class ProbeWnd : public CWnd {
public:
    int probes = 0;
    int ncDestroyed = 0;

protected:
    LRESULT OnProbe(WPARAM wParam, LPARAM) {
        ++probes;
        // Default passes the current message to the procedure the window had before. With wParam 3
        // that gives 1003, and adding 3 makes 1006, so the sum proves that both ran.
        return Default() + static_cast<LRESULT>(wParam);
    }
    // Counts and does not delete, since the tests keep these objects on the stack.
    void PostNcDestroy() override { ++ncDestroyed; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeWnd, CWnd)
    ON_MESSAGE(UM_PROBE, &ProbeWnd::OnProbe)
END_MESSAGE_MAP()

TEST(Subclassing, DefaultReachesTheWindowsOwnProcedureUntilUnsubclassed) {
    WNDCLASS wc{};
    wc.lpfnWndProc = probeProc;
    wc.lpszClassName = u"AfxProbeClass";
    ASSERT_TRUE(AfxRegisterClass(&wc));
    HWND hwnd = ::CreateWindowEx(0, u"AfxProbeClass", u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);

    // A window of no object gets a temporary one that is not bound.
    CWnd* temp = CWnd::FromHandle(hwnd);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, hwnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);

    ProbeWnd probe;
    ASSERT_TRUE(probe.SubclassWindow(hwnd));
    EXPECT_EQ(::SendMessage(hwnd, UM_PROBE, 3, 0), 1006);
    EXPECT_EQ(probe.probes, 1);
    // A window can be bound to one object at a time. The refused attempt must leave the first
    // binding in place, which the next call relies on.
    EXPECT_FALSE(ProbeWnd().SubclassWindow(hwnd));

    // Gives the handle back and leaves the window alive with its old procedure. The probe below
    // therefore gets 1003 and the counter stays at 1.
    EXPECT_EQ(probe.UnsubclassWindow(), hwnd);
    EXPECT_EQ(::SendMessage(hwnd, UM_PROBE, 3, 0), 1003);
    EXPECT_EQ(probe.probes, 1);
    ::DestroyWindow(hwnd);
}

TEST(Subclassing, DestroyingTheWindowUnbindsTheObjectAndCallsPostNcDestroy) {
    ProbeWnd probe;
    ASSERT_TRUE(probe.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr));
    // Copied because destroying the window sets the member to null, and the old handle is still
    // needed for the lookup at the end.
    HWND hwnd = probe.m_hWnd;
    ::DestroyWindow(hwnd);
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_EQ(probe.ncDestroyed, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

}  // namespace

// A window object that deletes itself when its window goes, as frames do.
class SelfDeletingWnd : public CWnd {
public:
    // The flag belongs to the caller and must outlive the object, whose destructor writes to it.
    explicit SelfDeletingWnd(bool* deleted) : m_deleted(deleted) {}
    ~SelfDeletingWnd() override { *m_deleted = true; }
    // The object must come from new, and nothing may touch its members once this has run.
    void PostNcDestroy() override { delete this; }

private:
    bool* m_deleted;
};

TEST(WindowObjects, DestroyWindowLeavesAnObjectThatDeletedItselfAlone) {
    bool deleted = false;
    auto* wnd = new SelfDeletingWnd(&deleted);
    ASSERT_TRUE(wnd->CreateEx(0, nullptr, u"self", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr));
    // After DestroyWindow the pointer dangles, so the handle must be taken from the object now.
    const HWND hwnd = wnd->m_hWnd;
    // Under the address sanitizer a touch of the deleted object fails the run.
    EXPECT_TRUE(wnd->DestroyWindow());
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

// Clears the border its creator asked for and names the class, as a view does.
class BorderlessWnd : public CWnd {
protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        // The base class goes first, so the changes below are made to what it leaves. Returning
        // FALSE stops the creation.
        if (!CWnd::PreCreateWindow(cs)) return FALSE;
        cs.style &= ~WS_BORDER;
        // A system color number plus one is the Win32 way to name a color where a class brush is
        // expected; the one keeps color 0 from looking like no brush.
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
        return cs.lpszClass != nullptr;
    }
};

TEST(WindowObjects, TheStyleLeftByPreCreateWindowIsTheOneTheWindowGets) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
    BorderlessWnd view;
    // Asks for a border but not for WS_CHILD. The window must end up the other way round: the
    // override removes the border, and Create adds the child style.
    ASSERT_TRUE(view.Create(nullptr, u"view", WS_VISIBLE | WS_BORDER, CRect(10, 10, 110, 60), &parent, 1));
    EXPECT_FALSE(view.GetStyle() & WS_BORDER);
    EXPECT_TRUE(view.GetStyle() & WS_CHILD);
    CRect window, client;
    view.GetWindowRect(&window);
    view.GetClientRect(&client);
    // Only sizes are compared, because the window rectangle is in screen coordinates and the
    // client one starts at 0,0. Both should be 100 by 50; a one-pixel border would leave 98 by 48
    // for the client.
    EXPECT_EQ(client.Size(), window.Size()) << "no border takes room from the client area";
    // The child goes first, while both objects still exist.
    view.DestroyWindow();
    parent.DestroyWindow();
}
