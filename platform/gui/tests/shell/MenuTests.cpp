// Menus: building and changing them, loading them from resources, and TrackPopupMenu driven by keys and the
// stylus as a user would, with the owner told before each popup opens.
#include "ShellTestSupport.h"
#include "../data/shell/shell_ids.h"

#include "plat/Errors.h"
#include "plat/Module.h"
#include "plat/Shell.h"
#include "plat/Text.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <future>

using namespace guitest;
using namespace shelltest;

namespace {

// The test's "Context" popup: Open, Copy (checked), a separator, Paste (grey) and the "Sort by" popup.
struct ContextMenu {
    // The resource is a menu bar whose single entry, at position 0, is the popup under test. "Sort
    // by" sits at position 4, because the separator counts as an item.
    ContextMenu() : bar(LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDM_CONTEXT))) {
        popup = GetSubMenu(bar, 0);
        sortBy = GetSubMenu(popup, 4);
    }
    // Destroying the bar destroys the popups nested in it, so popup and sortBy must not be
    // destroyed separately.
    ~ContextMenu() { DestroyMenu(bar); }
    HMENU bar, popup = nullptr, sortBy = nullptr;
};

TEST(Menus, LoadMenuKeepsNestedPopupsAndItemStates) {
    ContextMenu menu;
    ASSERT_NE(menu.bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu.bar), 1);
    ASSERT_EQ(GetMenuItemCount(menu.popup), 5);
    EXPECT_EQ(GetMenuItemID(menu.popup, 0), UINT(ID_OPEN));
    EXPECT_EQ(GetMenuItemID(menu.popup, 2), 0u) << "a separator";
    EXPECT_EQ(GetMenuItemID(menu.popup, 4), UINT(-1)) << "a popup";
    EXPECT_EQ(GetMenuItemCount(menu.sortBy), 3);
    // CheckMenuItem and EnableMenuItem return the state the item had before the call. One call
    // thus reads the state loaded from the resource and changes it as well.
    EXPECT_EQ(CheckMenuItem(menu.bar, ID_COPY, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED))
        << "commands are found in nested popups";
    EXPECT_EQ(EnableMenuItem(menu.bar, ID_PASTE, MF_BYCOMMAND | MF_ENABLED), UINT(MF_GRAYED));
    EXPECT_EQ(LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(999)), nullptr);
}

TEST(Menus, ItemsAreInsertedChangedAndRemovedByCommandOrPosition) {
    const HMENU menu = CreatePopupMenu();
    const HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 10, u"Ten"));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub"));
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 20, u"Twenty"));
    ASSERT_TRUE(InsertMenu(menu, 20, MF_BYCOMMAND | MF_STRING, 19, u"Nineteen")) << "lands before 20, in its popup";
    EXPECT_EQ(GetMenuItemID(sub, 0), 19u);
    // The menu is now separator, Ten, Sub, so Ten has moved to position 1 and the popup to
    // position 2, which the calls further down count on.
    ASSERT_TRUE(InsertMenu(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    EXPECT_EQ(GetMenuItemID(menu, 1), 10u);
    ASSERT_TRUE(ModifyMenu(menu, 10, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 11, u"Eleven"));
    EXPECT_EQ(GetMenuItemID(menu, 1), 11u);
    // MF_ENABLED is zero, so this call enables the item, and its return value shows that
    // ModifyMenu had greyed it.
    EXPECT_EQ(EnableMenuItem(menu, 11, MF_BYCOMMAND), UINT(MF_GRAYED));

    // The item with command 10 has become 11, so 10 is no longer found anywhere in the menu or its
    // popup.
    EXPECT_FALSE(DeleteMenu(menu, 10, MF_BYCOMMAND));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MENU_ITEM_NOT_FOUND));
    EXPECT_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));

    // RemoveMenu leaves the popup to the caller; DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(menu, 2, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub"));
    ASSERT_TRUE(DeleteMenu(menu, 2, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));

    // The popup's handle died with DeleteMenu, so it cannot be attached again.
    EXPECT_FALSE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Gone"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST(Menus, RadioCheckMarksOneItemOfTheRange) {
    ContextMenu menu;
    ASSERT_TRUE(CheckMenuRadioItem(menu.sortBy, ID_SORT_NAME, ID_SORT_DATE, ID_SORT_SIZE, MF_BYCOMMAND));
    // MF_UNCHECKED is zero, so asking for the old state this way also clears the mark. The next
    // line passes MF_CHECKED so that the size item keeps its mark, and the following radio call
    // has something to clear.
    EXPECT_EQ(CheckMenuItem(menu.sortBy, ID_SORT_NAME, MF_BYCOMMAND), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu.sortBy, ID_SORT_SIZE, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_CHECKED));
    ASSERT_TRUE(CheckMenuRadioItem(menu.sortBy, 0, 2, 2, MF_BYPOSITION));
    EXPECT_EQ(CheckMenuItem(menu.sortBy, ID_SORT_SIZE, MF_BYCOMMAND), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu.sortBy, ID_SORT_DATE, MF_BYCOMMAND), DWORD(MF_CHECKED));
    // The item to mark must exist within the range; 4711 does not, so the call fails.
    EXPECT_FALSE(CheckMenuRadioItem(menu.sortBy, ID_SORT_NAME, ID_SORT_DATE, 4711, MF_BYCOMMAND));
}

TEST(TrackPopupMenu, KeysMoveOpenChooseAndCancel) {
    struct Case {
        const char* what;
        std::vector<UINT> keys;
        UINT expected;
        int popupsOpened;
    };
    // Trace of the separator case: Down goes to Open, then Copy, then past the separator to Paste,
    // and Up goes back over it to Copy. A grey item can be selected but Enter does not choose it,
    // so that case needs Escape to end and yields 0. Opening "Sort by" selects its first entry, so
    // one Down from there reaches the size item.
    const Case cases[] = {
        {"down selects the first item", {VK_DOWN, VK_RETURN}, ID_OPEN, 1},
        {"separators are skipped", {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_RETURN}, ID_COPY, 1},
        {"a grey item cannot be chosen", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0, 1},
        {"up wraps to the popup; enter opens it", {VK_UP, VK_RETURN, VK_RETURN}, ID_SORT_NAME, 2},
        {"right opens the popup", {VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, ID_SORT_SIZE, 2},
        {"left closes only the popup", {VK_UP, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, ID_OPEN, 2},
        {"escape closes one level at a time", {VK_UP, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN}, ID_OPEN, 2},
        {"escape cancels", {VK_ESCAPE}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextMenu menu;
        Owner owner;
        bool typed = false;
        owner.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // The keys are queued while the first popup is about to open, since TrackPopupMenuEx
            // does not return until the menu closes. The flag keeps a second popup, which sends
            // the same message, from typing them again.
            if (m == WM_INITMENUPOPUP && !typed) {
                typed = true;
                for (UINT vk : c.keys) press(vk);
            }
            return std::nullopt;
        };
        const UINT chosen = TrackPopupMenuEx(menu.popup, TPM_RETURNCMD, 10, 10, owner.hwnd, nullptr);
        EXPECT_EQ(chosen, c.expected);
        const auto opened = owner.script.of(WM_INITMENUPOPUP);
        // An ASSERT, because the lines below index into this list.
        ASSERT_EQ(int(opened.size()), c.popupsOpened);
        EXPECT_EQ(reinterpret_cast<HMENU>(opened[0].wParam), menu.popup);
        if (c.popupsOpened > 1) {
            EXPECT_EQ(reinterpret_cast<HMENU>(opened[1].wParam), menu.sortBy);
            EXPECT_EQ(LOWORD(opened[1].lParam), 4) << "the popup's position in its parent";
        }
        EXPECT_FALSE(GetMenuItemRect(nullptr, menu.popup, 0, nullptr)) << "closed";
    }
}

// Taps given as (menu, item) pairs: a null menu taps outside every popup.
struct Tap {
    // A pointer to member, since every case builds its own ContextMenu and the handles do not
    // exist yet when the table is written.
    HMENU ContextMenu::*menu;
    UINT item;
};

TEST(TrackPopupMenu, StylusTapsChooseOrCancel) {
    struct Case {
        const char* what;
        std::vector<Tap> taps;
        UINT expected;
    };
    const Case cases[] = {
        {"a tap on an item chooses it", {{&ContextMenu::popup, 1}}, ID_COPY},
        {"a tap on a popup opens it", {{&ContextMenu::popup, 4}, {&ContextMenu::sortBy, 2}}, ID_SORT_DATE},
        {"grey items and separators stay open", {{&ContextMenu::popup, 3}, {&ContextMenu::popup, 2}, {nullptr, 0}}, 0},
        {"a tap outside cancels", {{nullptr, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextMenu menu;
        Owner owner;
        // The tracking call blocks the test's thread, so the taps come from another one. The
        // future from std::async waits in its destructor and is declared after menu and owner, so
        // the thread ends before the objects it refers to.
        auto driver = std::async(std::launch::async, [&] {
            for (const Tap& t : c.taps) {
                POINT p;
                // A tap outside also waits for the popup's first item, so that it cannot arrive
                // before the menu is open. In the grey item case this wait proves as well that the
                // earlier taps left the menu up.
                if (!waitForItem(t.menu ? menu.*t.menu : menu.popup, t.menu ? t.item : 0, p)) {
                    // At most two levels are open in these cases, so two Escapes let
                    // TrackPopupMenuEx return instead of blocking the test.
                    for (int level = 0; level < 2; ++level) press(VK_ESCAPE);  // leave no menu open
                    return false;
                }
                // Outside: the menu opens at the top left.
                if (!t.menu) p = {GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2};
                tap(p);
            }
            return true;
        });
        const UINT chosen = TrackPopupMenuEx(menu.popup, TPM_RETURNCMD, 5, 5, owner.hwnd, nullptr);
        ASSERT_TRUE(testsupport::ready(driver)) << "the driver never finished";
        ASSERT_TRUE(driver.get());
        EXPECT_EQ(chosen, c.expected);
    }
}

TEST(TrackPopupMenu, WithoutReturnCmdTheChoiceArrivesAsACommand) {
    ContextMenu menu;
    Owner owner;
    owner.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_INITMENUPOPUP) {
            // The owner sees the menu before it opens and may change it.
            EnableMenuItem(menu.popup, ID_PASTE, MF_BYCOMMAND | MF_ENABLED);
            // Three steps down reach Paste, as the separator is skipped. Enter can choose it only
            // because the line above has just enabled it.
            for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) press(vk);
        }
        return std::nullopt;
    };
    // Without TPM_RETURNCMD the result says only that the call succeeded. The chosen command
    // reaches the owner as WM_COMMAND once messages are pumped.
    EXPECT_EQ(TrackPopupMenu(menu.popup, 0, 10, 10, 0, owner.hwnd, nullptr), TRUE);
    pumpPending();
    const auto commands = owner.script.of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), ID_PASTE);
}

TEST(TrackPopupMenu, StaysOnTheScreenAndFailsWithoutAnOwner) {
    ContextMenu menu;
    Owner owner;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    RECT item{};
    auto driver = std::async(std::launch::async, [&] {
        POINT p;
        // The rectangle is written on the driver's thread and read by the test only after
        // driver.get(), which orders the two. Item 4 is the last one, so its bottom edge stands
        // for the bottom of the popup.
        const bool open = waitForItem(menu.popup, 4, p) && GetMenuItemRect(nullptr, menu.popup, 4, &item);
        tap({1, 1});
        return open;
    });
    // With right and bottom alignment the given point is the popup's lower right corner, which
    // would lie 50 pixels off the screen both ways.
    TrackPopupMenuEx(menu.popup, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, width + 50, height + 50, owner.hwnd,
                     nullptr);
    ASSERT_TRUE(testsupport::ready(driver)) << "the driver never finished";
    ASSERT_TRUE(driver.get());
    // Pushed back against the screen's bottom right corner, not beyond it.
    EXPECT_LE(item.right, width);
    EXPECT_GE(item.right, width - 2);
    EXPECT_LE(item.bottom, height);
    EXPECT_GE(item.bottom, height - px(8));

    EXPECT_FALSE(TrackPopupMenuEx(menu.popup, TPM_RETURNCMD, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

// A menu asked for at or above the top edge (a hold near the top of a turned screen) opens under the title bar.
TEST(TrackPopupMenu, KeepsOffTheTitleBar) {
    const int titleBar = px(26);
    // The three heights are the very top of the screen, a point inside the title bar and one above
    // the screen.
    for (int y : {0, 6, -40}) {
        SCOPED_TRACE(y);
        ContextMenu menu;
        Owner owner;
        RECT item{};
        auto driver = std::async(std::launch::async, [&] {
            POINT p;
            const bool open = waitForItem(menu.popup, 0, p) && GetMenuItemRect(nullptr, menu.popup, 0, &item);
            tap({GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
            return open;
        });
        TrackPopupMenuEx(menu.popup, TPM_RETURNCMD, 10, y, owner.hwnd, nullptr);
        ASSERT_TRUE(testsupport::ready(driver)) << "the driver never finished";
        ASSERT_TRUE(driver.get());
        // Item 0 is the topmost, so if it clears the title bar the items below it do too.
        EXPECT_GE(item.top, titleBar);
    }
}

// A menu taller than the screen, opened on either screen and turned while open: every item lies on the screen and
// is chosen by a tap on it, and by the keys (Up from none selected is the last item).
TEST(TrackPopupMenu, AMenuTallerThanTheScreenKeepsEveryItemOnItAcrossATurn) {
    using plat::gfx::Orientation;
    constexpr UINT kItems = 30, kFirstId = 500;
    const HMENU popup = CreatePopupMenu();
    for (UINT i = 0; i < kItems; ++i)
        AppendMenu(popup, MF_STRING, kFirstId + i, plat::fromUtf8("Item number " + std::to_string(i)).c_str());
    struct Case {
        Orientation opened, turned;
        bool byKeys;
    };
    // Two cases keep the screen as it was when the menu opened and two turn it in between, once in
    // each direction. The last one chooses by keys instead of a tap.
    const Case cases[] = {{Orientation::Portrait, Orientation::Portrait, false},
                          {Orientation::Landscape, Orientation::Landscape, false},
                          {Orientation::Portrait, Orientation::Landscape, false},
                          {Orientation::Landscape, Orientation::Portrait, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened == Orientation::Portrait ? "portrait" : "landscape") + " to " +
                     (c.turned == Orientation::Portrait ? "portrait" : "landscape"));
        plat::turnScreen(c.opened);
        Owner owner;
        std::vector<RECT> items(kItems);
        auto driver = std::async(std::launch::async, [&] {
            POINT p;
            if (!waitForItem(popup, kItems - 1, p)) return false;
            if (c.turned != c.opened) plat::turnScreen(c.turned);
            // Read after the turn, so these are the places in the new layout. The test compares
            // them with the screen size that is then in force.
            for (UINT i = 0; i < kItems; ++i) GetMenuItemRect(nullptr, popup, i, &items[i]);
            const RECT& last = items.back();
            if (c.byKeys) {
                // Nothing is selected yet, so Up wraps round to the last item, the same one that
                // the other cases tap in its centre.
                press(VK_UP);
                press(VK_RETURN);
            } else {
                tap({(last.left + last.right) / 2, (last.top + last.bottom) / 2});
            }
            return true;
        });
        const UINT chosen = TrackPopupMenuEx(popup, TPM_RETURNCMD, 10, 10, owner.hwnd, nullptr);
        ASSERT_TRUE(testsupport::ready(driver)) << "the driver never finished";
        ASSERT_TRUE(driver.get()) << "the menu never opened";
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        for (UINT i = 0; i < kItems; ++i) {
            RECT inside;
            IntersectRect(&inside, &items[i], &screen);
            // An item lies wholly on the screen when cutting it to the screen changes nothing. The
            // check for empty is needed because an item without a rectangle would also equal its
            // own empty intersection.
            EXPECT_TRUE(!IsRectEmpty(&items[i]) && EqualRect(&inside, &items[i])) << "item " << i << " off the screen";
        }
        // The last of the 30 items, 500 + 30 - 1 = 529.
        EXPECT_EQ(chosen, kFirstId + kItems - 1);
    }
    // The orientation belongs to the whole screen and would otherwise carry over into later tests.
    plat::turnScreen(Orientation::Portrait);
    DestroyMenu(popup);
}

// The look of an open menu with its popup: a check, a shortcut, a separator, a grey item, the arrow of a popup
// and the selection.
TEST(TrackPopupMenuGolden, OpenMenuWithItsPopup) {
    ContextMenu menu;
    CheckMenuRadioItem(menu.sortBy, ID_SORT_NAME, ID_SORT_DATE, ID_SORT_SIZE, MF_BYCOMMAND);
    const int top = px(40);  // clear of the shell's title bar
    Owner owner(px(210), px(150), top);
    plat::gfx::Surface shot;
    bool rendered = false;
    constexpr UINT kShoot = WM_APP + 1;
    owner.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The count is 1 only for the first popup, so the keys are typed once: Up wraps to "Sort
        // by" and Right opens it.
        if (m == WM_INITMENUPOPUP && owner.script.of(WM_INITMENUPOPUP).size() == 1)
            for (UINT vk : {VK_UP, VK_RIGHT}) press(vk);
        if (m == kShoot) {
            // The message arrives while the menu is being tracked, so the picture is taken on the
            // owner's own thread with both popups open. The two Escapes then close one level each
            // and let TrackPopupMenuEx return.
            rendered = plat::gfx::renderWindow(h, shot);
            press(VK_ESCAPE);
            press(VK_ESCAPE);
        }
        return std::nullopt;
    };
    auto driver = std::async(std::launch::async, [&] {
        POINT p;
        const bool open = waitForItem(menu.sortBy, 1, p);
        // Posted even if the popup never showed, because the handler's Escapes are what ends the
        // menu. The failure is reported through the returned value instead.
        PostMessage(owner.hwnd, kShoot, 0, 0);
        return open;
    });
    TrackPopupMenuEx(menu.popup, TPM_RETURNCMD, px(4), top + px(4), owner.hwnd, nullptr);
    ASSERT_TRUE(testsupport::ready(driver)) << "the driver never finished";
    ASSERT_TRUE(driver.get());
    ASSERT_TRUE(rendered);
    EXPECT_SURFACE_MATCHES_PNG(shot, golden("popup-menu"), 0);
}

}  // namespace
