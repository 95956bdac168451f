// The list box driven by messages, keys and the stylus, with the notifications its parent receives.
#include "ControlTestSupport.h"
#include "plat/controls/ListBox.h"
#include "plat/gfx/Screen.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace controltest;

namespace {

// Drives a list box by messages, injected keys and stylus taps, and checks its items, selection,
// top item and the WM_COMMAND codes its parent gets. Tests build a list with makeList, or with
// child when the height must be an exact number of rows, and read it back by LB_ messages. The
// parent's script gathers messages from the whole test, so it has to be cleared just before the
// action whose codes are compared.
class ListBoxTest : public ControlTest {
protected:
    HWND makeList(DWORD style, std::initializer_list<const char16_t*> texts, int height = 100) {
        const HWND list = child(WC_LISTBOX, style, 10, 10, 120, height);
        for (auto* text : texts) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        parentScript.clear();
        return list;
    }
    // The index must be a valid one: for a bad one the length is LB_ERR, which makes no usable
    // string size. The buffer needs no extra place for the null that LB_GETTEXT writes, as it
    // falls on the string's own terminator.
    static std::u16string textAt(HWND list, int index) {
        std::u16string text(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, index, 0)), u'\0');
        SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        return text;
    }
    static std::vector<std::u16string> texts(HWND list) {
        std::vector<std::u16string> out;
        for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) out.push_back(textAt(list, i));
        return out;
    }
    // Works on an empty list too, which the height test relies on.
    static int itemHeight(HWND list) { return static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0)); }
};

// Apple and apple compare equal, so the one added later goes behind the other.
TEST_F(ListBoxTest, SortedListPlacesAddedStringsWithoutRegardToCase) {
    const HWND list = makeList(LBS_SORT | LBS_NOINTEGRALHEIGHT, {u"pear", u"Apple", u"banana", u"apple"});
    EXPECT_EQ(texts(list), (std::vector<std::u16string>{u"Apple", u"apple", u"banana", u"pear"}));
    // Inserting at a position ignores the sort; -1 appends.
    EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"zebra")), 1);
    // The list holds five items by now, at 0 to 4, so the appended one gets index 5.
    EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"fig")), 5);
    EXPECT_EQ(textAt(list, 1), u"zebra");
    EXPECT_EQ(textAt(list, 5), u"fig");

    const HWND unsorted = makeList(LBS_NOINTEGRALHEIGHT, {u"pear", u"Apple"});
    EXPECT_EQ(texts(unsorted), (std::vector<std::u16string>{u"pear", u"Apple"}));
}

// The selection follows the item, not the index: with c selected at 2, deleting a leaves c
// selected at 1. Deleting c itself leaves nothing selected, rather than passing the selection to
// d. LB_DELETESTRING returns the count that remains.
TEST_F(ListBoxTest, DeletingKeepsTheSelectionOnItsItem) {
    const HWND list = makeList(LBS_NOINTEGRALHEIGHT, {u"a", u"b", u"c", u"d"});
    SendMessage(list, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1, 0), 2) << "the selected item itself";
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 7, 0), LB_ERR);
    // Selects an item again, so that LB_RESETCONTENT has a selection to drop.
    SendMessage(list, LB_SETCURSEL, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_RESETCONTENT, 0, 0), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, ItemDataFollowsItsItemAndBadIndexesFail) {
    const HWND list = makeList(LBS_SORT | LBS_NOINTEGRALHEIGHT, {u"m", u"x"});
    SendMessage(list, LB_SETITEMDATA, 1, 0x1234);
    // The new string sorts to the front and moves x from 1 to 2; its data must move along, while
    // the new item starts with 0.
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 0x1234);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 3, 1), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 3, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR) << "an index out of range clears the selection";
}

TEST_F(ListBoxTest, FindingSearchesAfterTheStartRoundToIt) {
    const HWND list = makeList(LBS_NOINTEGRALHEIGHT, {u"Beta", u"alpha", u"Alphabet", u"gamma", u"ALPHA"});
    struct Case {
        UINT message;
        int start;
        const char16_t* text;
        LRESULT expected;
    };
    // The search begins at the item after the start, so -1 begins at item 0, and it wraps at the
    // end: from 4, "alp" is found at 1. The exact form ignores case as well but wants the whole
    // text, so from 1 "alpha" passes over Alphabet and finds item 4.
    const Case cases[] = {
        {LB_FINDSTRING, -1, u"alp", 1},        {LB_FINDSTRING, 1, u"alp", 2},
        {LB_FINDSTRING, 4, u"alp", 1},         {LB_FINDSTRING, -1, u"delta", LB_ERR},
        {LB_FINDSTRING, -1, u"", 0},           {LB_FINDSTRINGEXACT, -1, u"alpha", 1},
        {LB_FINDSTRINGEXACT, 1, u"alpha", 4},  {LB_FINDSTRINGEXACT, -1, u"alp", LB_ERR},
        {LB_FINDSTRINGEXACT, 4, u"ALPHABET", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " from " << c.start);
        EXPECT_EQ(SendMessage(list, c.message, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)),
                  c.expected);
    }
    EXPECT_EQ(SendMessage(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"gam")), 3);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
    EXPECT_TRUE(commands().empty()) << "a selection by message is not announced";
}

TEST_F(ListBoxTest, KeysMoveTheSelectionAndScrollItIntoView) {
    // Ten items in a list four items high.
    const HWND list = child(WC_LISTBOX, LBS_NOTIFY, 10, 10, 120, 10);
    const int rowsHigh = 4;
    SetWindowPos(list, nullptr, 0, 0, scaled(120), rowsHigh * itemHeight(list), SWP_NOMOVE | SWP_NOZORDER);
    for (int i = 0; i < 10; ++i) {
        const std::u16string text = u"item " + std::u16string(1, char16_t(u'0' + i));
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SetFocus(list);
    parentScript.clear();

    struct Case {
        int from;
        UINT vk;
        int selected;
        int top;
        bool announced;
    };
    // With ten items and four rows the top item never passes 10 - 4 = 6. The page keys move by
    // three, one less than the rows shown: 0 goes to 3 and 9 to 6, held at the ends, so 8 goes to
    // 9. Keys that leave the selection where it was announce nothing.
    const Case cases[] = {
        {-1, VK_DOWN, 0, 0, true},  {0, VK_DOWN, 1, 0, true},   {3, VK_DOWN, 4, 1, true},
        {0, VK_UP, 0, 0, false},    {5, VK_UP, 4, 3, true},     {9, VK_DOWN, 9, 6, false},
        {4, VK_END, 9, 6, true},    {6, VK_HOME, 0, 0, true},   {0, VK_NEXT, 3, 0, true},
        {8, VK_NEXT, 9, 6, true},   {9, VK_PRIOR, 6, 6, true},  {2, VK_PRIOR, 0, 0, true},
        {2, VK_LEFT, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.vk);
        SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        // The start item is put at most two rows below the top where the list allows it, so
        // selecting it needs no scroll. From 3 the top is 1, and moving down to 4 leaves it there.
        SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, c.from - 2)), 0);
        SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(c.from), 0);
        // Only the codes the key causes may be left for commands().
        parentScript.clear();
        key(c.vk);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), c.selected);
        EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), c.top);
        EXPECT_EQ(commands(), c.announced ? std::vector<int>{LBN_SELCHANGE} : std::vector<int>{});
    }
}

TEST_F(ListBoxTest, ScrollRequestsMoveTheTopItemWithinTheList) {
    const HWND list = child(WC_LISTBOX, 0, 10, 10, 120, 10);
    SetWindowPos(list, nullptr, 0, 0, scaled(120), 4 * itemHeight(list), SWP_NOMOVE | SWP_NOZORDER);
    for (int i = 0; i < 10; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
    struct Case {
        int from;
        WPARAM request;
        int top;
    };
    // The high word carries a position where there is one: 4 becomes the top, and 40 is held at
    // the last possible top, 10 - 4 = 6. Request 3 moves a full four rows, 1 to 5, unlike the page
    // keys with their three, and from 5 it stops at 6.
    const Case cases[] = {
        {0, 1, 1},  {0, 0, 0},  {1, 3, 5},  {5, 3, 6}, {6, 2, 2},
        {3, 6, 0},  {0, 7, 6},  {0, MAKEWPARAM(5, 4), 4}, {0, MAKEWPARAM(4, 40), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " request " << c.request);
        SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(c.from), 0);
        SendMessage(list, WM_VSCROLL, c.request, 0);
        EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), c.top);
    }
}

TEST_F(ListBoxTest, StylusSelectsTheItemUnderItAndADoubleTapIsAnnounced) {
    const HWND list = makeList(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, {u"one", u"two", u"three"});
    const int row = itemHeight(list);
    // One and a half rows down is the middle of the second item, index 1. The tap also brings the
    // focus, and LBN_SETFOCUS arrives before LBN_SELCHANGE.
    tap(list, 5, row + row / 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(commands(), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));

    parentScript.clear();
    // Must follow the first tap directly and at the same point to count as a double tap. The item
    // is already selected, so no LBN_SELCHANGE comes with it.
    tap(list, 5, row + row / 2);
    EXPECT_EQ(commands(), (std::vector<int>{LBN_DBLCLK})) << "the second tap at once is a double tap";

    // Below the last item nothing changes.
    tap(list, 5, 3 * row + 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);

    // Without LBS_NOTIFY the parent hears nothing.
    DestroyWindow(list);
    // makeList clears the script, so codes sent while the first list was destroyed do not count
    // here.
    const HWND quiet = makeList(LBS_NOINTEGRALHEIGHT, {u"one", u"two"});
    tap(quiet, 5, row / 2);
    // Shows that the tap did reach the list, so the empty commands below mean silence and not a
    // missed tap.
    EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ListBoxTest, HeightIsCutToWholeItemsUnlessAskedNotTo) {
    const HWND fitted = makeList(0, {}, 100);
    const HWND asGiven = makeList(LBS_NOINTEGRALHEIGHT, {}, 100);
    RECT a{}, b{};
    GetClientRect(fitted, &a);
    GetClientRect(asGiven, &b);
    EXPECT_EQ(a.bottom % itemHeight(fitted), 0);
    // Less than one item may be cut off. With items 16 high, for example, 100 becomes 96, which is
    // above 100 - 16 = 84.
    EXPECT_GT(a.bottom, b.bottom - itemHeight(fitted));
    // The list has no border, so its client height is the whole height asked for.
    EXPECT_EQ(b.bottom, scaled(100));
}

TEST_F(ListBoxTest, LooksAsBefore) {
    const HWND list = makeList(LBS_NOTIFY | WS_BORDER, {u"Downloads", u"Finished", u"Scheduled", u"Errors"}, 70);
    SendMessage(list, LB_SETCURSEL, 1, 0);
    // The selection and the focus are both set before the picture is taken, so it is always of the
    // same state.
    SetFocus(list);
    expectLooksAsBefore(list, "listbox");
}

}  // namespace
