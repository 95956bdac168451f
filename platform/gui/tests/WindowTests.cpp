// Window classes, creation and destruction, window data, subclassing, trees and text.
#include "GuiTestSupport.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Threads.h"
#include "plat/WindowSystem.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace guitest;

namespace {

// Leaves each message to the default handling; it serves the tests that register a class of their
// own and need no record of messages.
LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(WindowClass, RegistrationRulesAndErrors) {
    WNDCLASS wc{};
    wc.lpfnWndProc = plainProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = u"ClassRulesA";
    const ATOM atom = RegisterClass(&wc);
    ASSERT_NE(atom, 0);

    // Class names are compared without regard to case, so this spelling collides with the first,
    // and a third spelling finds the class below.
    WNDCLASS sameNameOtherCase = wc;
    sameNameOtherCase.lpszClassName = u"CLASSRULESa";
    EXPECT_EQ(RegisterClass(&sameNameOtherCase), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASS info{};
    ASSERT_TRUE(GetClassInfo(nullptr, u"classrulesa", &info));
    EXPECT_EQ(info.cbWndExtra, 16);
    EXPECT_EQ(info.lpfnWndProc, &plainProc);

    // Created by atom; the class cannot go while a window of it lives.
    HWND hwnd = CreateWindowEx(0, MAKEINTATOM(atom), u"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    WCHAR name[64];
    // The length leaves out the terminator: "ClassRulesA" has 11 characters. The name comes back
    // as registered, although the window was created by atom.
    EXPECT_EQ(GetClassName(hwnd, name, 64), 11);
    EXPECT_EQ(plat::wstring(name), u"ClassRulesA");
    // The refusal leaves the class registered, which is why the same call succeeds once the window
    // is destroyed and then fails with a different error.
    EXPECT_FALSE(UnregisterClass(u"ClassRulesA", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClass(u"ClassRulesA", nullptr));
    EXPECT_FALSE(UnregisterClass(u"ClassRulesA", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

    EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(CreateWindow, CreateStructCarriesTheParameterAndTheSequenceIsComplete) {
    Script script;
    CREATESTRUCT seenInCreate{};
    script.onMessage = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // The structure is only valid while WM_CREATE is being handled, so it is copied for the
        // checks after creation.
        if (m == WM_CREATE) seenInCreate = *reinterpret_cast<CREATESTRUCT*>(l);
        return std::nullopt;
    };
    HWND hwnd = makeWindow(&script, WS_POPUP, 5, 6, 70, 80, nullptr, 0, u"Title");
    ASSERT_NE(hwnd, nullptr);
    // makeWindow hands the script over as the creation parameter, which is how the window's
    // messages find their script.
    EXPECT_EQ(seenInCreate.lpCreateParams, &script);
    EXPECT_EQ(seenInCreate.x, 5);
    EXPECT_EQ(seenInCreate.cy, 80);
    EXPECT_EQ(plat::wstring(seenInCreate.lpszName), u"Title");
    // Only the listed messages are compared, in the order they came; others may lie between them.
    EXPECT_EQ(script.sequence({WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    auto size = script.of(WM_SIZE);
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The low word is the client width and the high word its height. This popup has no border, so
    // they equal the 70 by 80 asked for.
    EXPECT_EQ(size[0].lParam, MAKELPARAM(70, 80));
    WCHAR title[16];
    EXPECT_EQ(GetWindowText(hwnd, title, 16), 5);
    DestroyWindow(hwnd);
}

TEST(CreateWindow, MinusOneFromCreateFailsTheCreation) {
    Script script;
    script.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE) return -1;
        return std::nullopt;
    };
    // Asked to be visible, so that the missing WM_SHOWWINDOW below shows that creation stopped
    // before the window was shown.
    EXPECT_EQ(makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10), nullptr);
    auto seen = script.seen();
    // Reading front() of an empty list would be undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(script.sequence({WM_CREATE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(script.of(WM_SHOWWINDOW).empty());
    // Creation returned null, so the handle is taken from the recorded messages instead.
    EXPECT_FALSE(IsWindow(seen.front().hwnd));
}

TEST(CreateWindow, ChildWithoutParentIsRefused) {
    Script script;
    EXPECT_EQ(makeWindow(&script, WS_CHILD, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST(DestroyWindow, ParentFirstForDestroyChildrenFirstForNcDestroyAndHandlesDie) {
    std::vector<std::pair<HWND, UINT>> order;
    Script script;
    script.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY || m == WM_NCDESTROY) {
            order.emplace_back(h, m);
            // Checked inside the handler because the handle is valid only until WM_NCDESTROY has
            // been handled.
            EXPECT_TRUE(IsWindow(h)) << "a window is still valid while it hears of its destruction";
        }
        return std::nullopt;
    };
    HWND parent = makeWindow(&script, WS_POPUP, 0, 0, 100, 100);
    HWND child = makeWindow(&script, WS_CHILD, 0, 0, 50, 50, parent, 1);
    HWND grandchild = makeWindow(&script, WS_CHILD, 0, 0, 10, 10, child, 2);
    // A popup given a parent is owned by it rather than being its child, so it is destroyed as a
    // tree of its own.
    HWND owned = makeWindow(&script, WS_POPUP, 0, 0, 10, 10, parent);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), parent);

    ASSERT_TRUE(DestroyWindow(parent));
    // WM_DESTROY travels down from parent to grandchild, then WM_NCDESTROY travels back up, so a
    // parent still has its children when it hears WM_DESTROY and has lost them by WM_NCDESTROY.
    const std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},       {owned, WM_NCDESTROY},  // owned windows go first
        {parent, WM_DESTROY},      {child, WM_DESTROY},      {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY},   {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND h : {parent, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(DestroyWindow, FromInsideItsOwnHandlerIsSafe) {
    Script script;
    script.onMessage = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            DestroyWindow(h);
            // The handler may still ask about its window: it is gone, and nothing breaks.
            EXPECT_FALSE(IsWindow(h));
            // A message to a destroyed window returns 0 without reaching the procedure; the empty
            // record at the end of the test confirms it.
            EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 0);
            return 42;
        }
        return std::nullopt;
    };
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    // The handler's 42 still reaches the sender, although the window was gone before the handler
    // returned.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 42);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(script.of(WM_USER + 1).empty());
}

TEST(DestroyWindow, OnlyTheWindowsThreadMayDestroyIt) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    BOOL fromOther = TRUE;
    DWORD error = 0;
    std::thread([&] {
        fromOther = DestroyWindow(hwnd);
        // The last error is kept per thread, so it has to be read on the thread whose call failed.
        // The join makes both results visible to the test.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(hwnd));
    DestroyWindow(hwnd);
}

// Two layers of subclassing over the class procedure, each passing on what it does not handle.
WNDPROC g_firstPrevious = nullptr;
WNDPROC g_secondPrevious = nullptr;
// Adds 10 to what the layer below returned, so the final sum tells which layers a WM_USER passed
// through.
LRESULT firstSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return CallWindowProc(g_firstPrevious, h, m, w, l) + 10;
    return CallWindowProc(g_firstPrevious, h, m, w, l);
}
// The outer layer: it adds 100 to WM_USER and answers WM_USER + 1 itself, so neither the first
// layer nor the script hears that one.
LRESULT secondSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return CallWindowProc(g_secondPrevious, h, m, w, l) + 100;
    if (m == WM_USER + 1) return 7;  // swallowed here
    return CallWindowProc(g_secondPrevious, h, m, w, l);
}

TEST(Subclassing, ChainsThroughCallWindowProcAndUnwinds) {
    Script script;
    script.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) return 1;
        return std::nullopt;
    };
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    // Setting the procedure returns the one it replaces, which the new layer needs to pass
    // messages on.
    g_firstPrevious = reinterpret_cast<WNDPROC>(SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(firstSubclass)));
    EXPECT_EQ(g_firstPrevious, &scriptedProc);
    g_secondPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(secondSubclass)));
    EXPECT_EQ(g_secondPrevious, &firstSubclass);

    // The script answers 1, the first layer makes it 11 and the second 111.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 111);
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 7);
    EXPECT_TRUE(script.of(WM_USER + 1).empty());

    // Layers come off in the reverse order of their adding. Restoring the second layer's
    // predecessor leaves the first in place, hence 11, and the next step leaves the bare 1.
    SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_secondPrevious));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 11);
    SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_firstPrevious));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1);
    DestroyWindow(hwnd);
}

TEST(WindowData, IndexesReadBackWhatWasSet) {
    Script script;
    HWND parent = makeWindow(&script, WS_POPUP, 0, 0, 100, 100);
    // For a child window the menu argument carries the control id, here 1001.
    HWND child = CreateWindowEx(0, plainClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                                reinterpret_cast<HMENU>(1001), nullptr, nullptr);
    struct Case {
        int index;
        LONG_PTR value;
    };
    // Does not fit in 32 bits, so a slot that cut its value to that width would fail the
    // comparison.
    const LONG_PTR pointerValue = static_cast<LONG_PTR>(0x123456789ABCLL);
    const Case cases[] = {{GWL_ID, 1002}, {GWL_USERDATA, pointerValue}, {DWL_MSGRESULT, -5},
                          {DWL_USER, pointerValue}, {DWL_DLGPROC, 77}};
    for (const Case& c : cases) {
        SetWindowLong(child, c.index, c.value);
        EXPECT_EQ(GetWindowLong(child, c.index), c.value) << "index " << c.index;
    }
    // Writing GWL_ID renames the control for lookups too: 1002 now finds the child and the id it
    // was created with finds nothing.
    EXPECT_EQ(GetDlgCtrlID(child), 1002);
    EXPECT_EQ(GetDlgItem(parent, 1002), child);
    EXPECT_EQ(GetDlgItem(parent, 1001), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    // A slot may rightly hold 0, so a returned 0 alone does not show failure. The error is cleared
    // first so that what is read afterwards comes from this call.
    SetLastError(0);
    // The first offset past the dialog slots used above, and so outside the extra bytes the class
    // reserves.
    EXPECT_EQ(GetWindowLong(child, DLGWINDOWEXTRA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    // Style changes are announced and take effect.
    script.clear();
    // Adds one bit to the present style, since writing GWL_STYLE replaces the whole value.
    SetWindowLong(parent, GWL_STYLE, GetWindowLong(parent, GWL_STYLE) | WS_DISABLED);
    EXPECT_EQ(script.sequence({WM_STYLECHANGING, WM_STYLECHANGED}), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    EXPECT_FALSE(IsWindowEnabled(parent));
    DestroyWindow(parent);
}

TEST(WindowTree, ParentsOwnersSiblingsAndChildren) {
    Script script;
    HWND top = makeWindow(&script, WS_OVERLAPPED, 0, 0, 100, 100);
    HWND first = makeWindow(&script, WS_CHILD, 0, 0, 10, 10, top, 1);
    HWND second = makeWindow(&script, WS_CHILD, 0, 0, 10, 10, top, 2);
    HWND inner = makeWindow(&script, WS_CHILD, 0, 0, 5, 5, second, 3);
    // The given parent is itself a child, and a child cannot own a window, so ownership goes to
    // its top-level window.
    HWND popup = makeWindow(&script, WS_POPUP, 0, 0, 10, 10, first);
    HWND ownedOverlapped = makeWindow(&script, WS_OVERLAPPED, 0, 0, 10, 10, top);

    EXPECT_EQ(GetParent(first), top);
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetParent(popup), top) << "a popup's parent is its owner, the top-level window of the given parent";
    // GetParent reports an owner only for popups; for an overlapped window the owner has to be
    // asked for with GW_OWNER.
    EXPECT_EQ(GetParent(ownedOverlapped), nullptr);
    EXPECT_EQ(GetWindow(ownedOverlapped, GW_OWNER), top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first) << "creation order is z-order among siblings";
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
    EXPECT_TRUE(IsChild(top, inner));
    EXPECT_FALSE(IsChild(first, inner));
    EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());

    std::vector<HWND> enumerated;
    // The callback cannot capture, so the list travels through the LPARAM. Returning TRUE keeps
    // the enumeration going.
    EnumChildWindows(top, [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&enumerated));
    // Grandchildren are included, but the popup and the owned overlapped window are not, because
    // they are owned by top and are not its children.
    EXPECT_EQ(enumerated, (std::vector<HWND>{first, second, inner}));

    // SetParent returns the previous parent, which is second.
    EXPECT_EQ(SetParent(inner, first), second);
    EXPECT_EQ(GetParent(inner), first);
    EXPECT_EQ(GetWindow(second, GW_CHILD), nullptr);
    // The popup goes as well, because top became its owner although it was created with first.
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(popup));
}

TEST(WindowText, GoesThroughSetTextAndGetText) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10, nullptr, 0, u"first");
    EXPECT_TRUE(SetWindowText(hwnd, u"Vexo downloads"));
    EXPECT_EQ(script.of(WM_SETTEXT).size(), 1u);
    EXPECT_EQ(GetWindowTextLength(hwnd), 14);
    struct Case {
        int buffer;
        int copied;
        const char16_t* text;
    };
    // The buffer size counts the terminator: 5 leaves room for the 4 characters of "Vexo", and 1
    // only for the terminator, which gives an empty text.
    const Case cases[] = {{64, 14, u"Vexo downloads"}, {5, 4, u"Vexo"}, {1, 0, u""}};
    for (const Case& c : cases) {
        WCHAR buffer[64];
        EXPECT_EQ(GetWindowText(hwnd, buffer, c.buffer), c.copied);
        EXPECT_EQ(plat::wstring(buffer), c.text);
    }
    // Each of the three reads sends at least one WM_GETTEXT. The count is a lower bound because
    // other calls may send it too.
    EXPECT_GE(script.of(WM_GETTEXT).size(), 3u);
    DestroyWindow(hwnd);
}

// Observers hear each event in the order they were added, from their adding to their removal; one that removes
// itself while it is called still lets the others hear that event.
TEST(WindowObservers, HearEventsFromTheirAddingToTheirRemoval) {
    Script script;
    HWND watched = nullptr;
    std::vector<std::pair<char, plat::WindowEvent>> heard;
    // Builds an observer that notes its name with each event. The name is copied because the
    // parameter is gone once this returns; the list and the watched handle are captured by
    // reference, so each observer has to be removed before the test ends.
    auto observer = [&](char name) {
        return [&, name](plat::WindowEvent event, HWND hwnd) {
            // Observers are told about other windows as well, so events are filtered by handle.
            // While the first window is being created, watched is still null and nothing matches.
            if (hwnd == watched) heard.emplace_back(name, event);
        };
    };
    using E = plat::WindowEvent;
    const int a = plat::addWindowObserver(observer('a'));
    watched = makeWindow(&script, WS_POPUP, 0, 0, 10, 10, nullptr, 0, u"first");
    heard.clear();  // creation's events, whichever the platform tells
    const int b = plat::addWindowObserver(observer('b'));
    SetWindowText(watched, u"second");
    EXPECT_EQ(heard, (decltype(heard){{'a', E::TextChanged}, {'b', E::TextChanged}}));

    heard.clear();
    plat::removeWindowObserver(a);
    // Declared before the observer is added, so that the lambda can refer to it and read the real
    // id when it is called.
    int c = 0;
    c = plat::addWindowObserver([&](plat::WindowEvent event, HWND hwnd) {
        if (hwnd != watched) return;
        heard.emplace_back('c', event);
        plat::removeWindowObserver(c);
    });
    // Added after c, so it stands right behind the observer that removes itself and would be the
    // one skipped if that removal disturbed the round.
    const int d = plat::addWindowObserver(observer('d'));
    SetWindowText(watched, u"third");
    SetWindowText(watched, u"fourth");
    // "third" reaches b, c and d. During it c removes itself, so "fourth" reaches only b and d.
    EXPECT_EQ(heard, (decltype(heard){{'b', E::TextChanged}, {'c', E::TextChanged}, {'d', E::TextChanged},
                                      {'b', E::TextChanged}, {'d', E::TextChanged}}));

    heard.clear();
    plat::removeWindowObserver(d);
    DestroyWindow(watched);
    ASSERT_FALSE(heard.empty());
    // Only the last event is fixed, since destruction may tell others before it.
    EXPECT_EQ(heard.back(), std::make_pair('b', E::Destroyed));
    for (const auto& [name, event] : heard) EXPECT_EQ(name, 'b');
    plat::removeWindowObserver(b);
    heard.clear();
    watched = makeWindow(&script, WS_POPUP, 0, 0, 10, 10, nullptr, 0, u"unheard");
    // By now watched holds the new handle, so this destruction would be noted if b were still
    // registered.
    DestroyWindow(watched);
    EXPECT_TRUE(heard.empty());
}

TEST(WindowHandles, AreNeverReusedAndCarryTheProcess) {
    Script script;
    HWND first = makeWindow(&script, WS_POPUP, 0, 0, 1, 1);
    DestroyWindow(first);
    HWND second = makeWindow(&script, WS_POPUP, 0, 0, 1, 1);
    // The first window is already destroyed, so its handle value was free to be handed out again;
    // the test demands a new one.
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(plat::isLocalWindowHandle(second));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234))));
    DestroyWindow(second);
}

// Thread routine that hands its window's handle to the creator and returns without destroying the
// window. The script is static because the window outlives this function and may still send it
// messages while the thread ends.
DWORD createWindowAndEnd(LPVOID out) {
    static Script script;
    *static_cast<HWND*>(out) = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    return 0;
}

TEST(DestroyWindow, TheWindowsOfAnEndedThreadAreGoneOnceItsHandleIsSignalled) {
    HWND created = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, createWindowAndEnd, &created, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The signalled handle is the only thing waited for, so the windows must be gone by then and
    // not some time later.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(IsWindow(created));
    // The window was created visible and so could have been in the foreground.
    EXPECT_NE(GetForegroundWindow(), created);
}

TEST(DestroyWindow, AnEndedThreadsWindowUnderAnotherThreadsChildGoesOnce) {
    WNDCLASS wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = u"NestedAcrossThreads";
    ASSERT_NE(RegisterClass(&wc), 0);
    // The ending thread's top-level window holds a child of this thread, which holds a child of the ending thread.
    std::promise<HWND> topMade, innerMade;
    // The promises force the order across the two threads: top on the ending thread, middle on
    // this one, then inner on the ending thread, which blocks until it is given the middle handle.
    std::promise<HWND> middleMade;
    auto middleFuture = middleMade.get_future();
    std::thread ending([&] {
        topMade.set_value(CreateWindowEx(0, u"NestedAcrossThreads", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                         nullptr, nullptr));
        innerMade.set_value(CreateWindowEx(0, u"NestedAcrossThreads", u"", WS_CHILD, 0, 0, 5, 5, middleFuture.get(),
                                           nullptr, nullptr, nullptr));
    });
    auto topFuture = topMade.get_future();
    // Waits for a limited time, so that a window that is not made fails the test instead of
    // blocking it in get().
    ASSERT_TRUE(testsupport::ready(topFuture)) << "the top window was never made";
    const HWND top = topFuture.get();
    middleMade.set_value(CreateWindowEx(0, u"NestedAcrossThreads", u"", WS_CHILD, 0, 0, 8, 8, top, nullptr, nullptr,
                                        nullptr));
    auto innerFuture = innerMade.get_future();
    ASSERT_TRUE(testsupport::ready(innerFuture)) << "the inner window was never made";
    const HWND inner = innerFuture.get();
    ASSERT_NE(inner, nullptr);
    // After the join both windows of the ended thread must be gone. The inner one can be reached
    // in two ways, as a window of that thread and as a descendant of top, yet must be destroyed
    // only once.
    ending.join();
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(inner));

    // Checks the class's count of windows from both sides. With only this window left the count
    // should be 1: had the inner window been taken off twice, it would be 0 and the class could be
    // unregistered too early.
    HWND survivor = CreateWindowEx(0, u"NestedAcrossThreads", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                   nullptr);
    EXPECT_FALSE(UnregisterClass(u"NestedAcrossThreads", nullptr)) << "the class still has a window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(survivor);
    // Succeeds only if no window of the class is left, so the middle window of this thread must
    // have gone along with its parent.
    EXPECT_TRUE(UnregisterClass(u"NestedAcrossThreads", nullptr));
}

}  // namespace
