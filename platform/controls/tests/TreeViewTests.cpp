// The tree view driven by messages, keys and the stylus, with the WM_NOTIFY its parent receives and answers.
#include "ControlTestSupport.h"
#include "plat/controls/TreeView.h"

#include <cstring>
#include <string>
#include <vector>

using namespace controltest;

namespace {

// Drives a tree view through messages, keys and taps, and checks its items, caret, rows and the
// notifications its parent gets. makeTree builds the same six items for the tests and keeps their
// handles in the fixture; small helpers then ask the tree itself for texts, states and rectangles,
// so no second model of it is kept. Tests clear notifications before the step they check and set
// onNotify to answer as the parent, for example to refuse a change.
class TreeViewTest : public ControlTest {
protected:
    // Documents (Letters, Bills), Music, Pictures (Holidays): the first level in the order given.
    HWND makeTree(DWORD style, int height = 150) {
        // The window is stored first because add sends to tree. A second call overwrites this
        // handle and the six item handles, so a test that makes several trees destroys the old one
        // itself.
        tree = child(WC_TREEVIEW, style | WS_BORDER, 10, 10, 150, height);
        documents = add(TVI_ROOT, u"Documents");
        letters = add(documents, u"Letters");
        bills = add(documents, u"Bills");
        music = add(TVI_ROOT, u"Music");
        pictures = add(TVI_ROOT, u"Pictures");
        holidays = add(pictures, u"Holidays");
        // Only what happens after the tree is filled should count in a test.
        notifications.clear();
        return tree;
    }
    HTREEITEM add(HTREEITEM parent, const char16_t* text, HTREEITEM after = TVI_LAST, LPARAM data = 0) {
        TVINSERTSTRUCT ins{};
        ins.hParent = parent;
        ins.hInsertAfter = after;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        // The structure also serves for reading text back, so its pointer is not const; an
        // insertion only reads through it.
        ins.item.pszText = const_cast<LPWSTR>(text);
        ins.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    // The item stays null for relations that need no starting point, such as TVGN_ROOT, TVGN_CARET
    // and TVGN_FIRSTVISIBLE.
    HTREEITEM next(UINT relation, HTREEITEM item = nullptr) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    std::u16string text(HTREEITEM item) const {
        char16_t buffer[64] = {};
        TVITEM tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = 64;
        // A handle the tree does not take gives a marker instead of an empty string, so a deleted
        // item cannot be mistaken for one with an empty label.
        if (!SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv))) return u"<none>";
        return buffer;
    }
    UINT state(HTREEITEM item) const {
        TVITEM tv{};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        // The mask asks for all sixteen low bits, which include the state image in bits 12 to 15:
        // INDEXTOSTATEIMAGEMASK(2) is 0x2000.
        tv.stateMask = 0xFFFF;
        SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
        return tv.state;
    }
    bool expanded(HTREEITEM item) const { return (state(item) & TVIS_EXPANDED) != 0; }
    HTREEITEM caret() const { return next(TVGN_CARET); }
    // The texts of the rows shown, top to bottom.
    std::vector<std::u16string> rows() const {
        std::vector<std::u16string> out;
        // The walk starts at the top row shown, so rows scrolled off above are left out, as are
        // the children of closed items.
        for (HTREEITEM item = next(TVGN_FIRSTVISIBLE); item; item = next(TVGN_NEXTVISIBLE, item))
            out.push_back(text(item));
        return out;
    }
    RECT itemRect(HTREEITEM item, bool labelOnly) const {
        // The item goes in where the rectangle comes out.
        RECT rc{};
        // The handle is copied as bytes because a RECT is not an HTREEITEM and must not be written
        // through a pointer to one. It fits in the first fields, and the tree then overwrites it
        // with the result.
        std::memcpy(&rc, &item, sizeof item);
        SendMessage(tree, TVM_GETITEMRECT, labelOnly, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }
    static POINT middleOf(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

public:
    HWND tree = nullptr;
    // These are public because the case tables take their addresses as &TreeViewTest::documents.
    // Each TEST_F body belongs to a derived class, which may not form such a pointer to a
    // protected member of its base.
    HTREEITEM documents{}, letters{}, bills{}, music{}, pictures{}, holidays{};
};

TEST_F(TreeViewTest, InsertedItemsTakeTheirPlaceAndTheRelationsWalkThem) {
    makeTree(0);
    const HTREEITEM first = add(TVI_ROOT, u"Archive", TVI_FIRST);
    const HTREEITEM afterMusic = add(TVI_ROOT, u"Notes", music);
    // Letters, Bills is not in sorted order. The table below expects Contracts after Bills, not in
    // front of Letters.
    const HTREEITEM sorted = add(documents, u"Contracts", TVI_SORT);
    // Six items from makeTree and the three added here.
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 9);

    struct Case {
        UINT relation;
        HTREEITEM from;
        HTREEITEM expected;
    };
    // The first level now reads Archive, Documents, Music, Notes, Pictures. A null result marks
    // the end of a level, a first-level item's missing parent, an item without children, or a
    // caret not yet set.
    const Case cases[] = {
        {TVGN_ROOT, nullptr, first},         {TVGN_NEXT, first, documents},    {TVGN_NEXT, music, afterMusic},
        {TVGN_PREVIOUS, pictures, afterMusic}, {TVGN_PREVIOUS, first, nullptr}, {TVGN_NEXT, pictures, nullptr},
        {TVGN_CHILD, documents, letters},    {TVGN_NEXT, bills, sorted},       {TVGN_PARENT, holidays, pictures},
        {TVGN_PARENT, music, nullptr},       {TVGN_CHILD, music, nullptr},     {TVGN_CARET, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A u16string cannot be streamed, so the trace shows the length of the text: 5 for Music,
        // 1 where there is no starting item.
        SCOPED_TRACE(testing::Message() << "relation " << c.relation << " from " << (c.from ? text(c.from) : u"-").size());
        EXPECT_EQ(next(c.relation, c.from), c.expected);
    }
    // Sorted insertion keeps a sorted list sorted.
    SendMessage(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(documents));
    // Letters, Bills, Contracts becomes Bills, Contracts, Letters.
    EXPECT_EQ(text(next(TVGN_CHILD, documents)), u"Bills");
    EXPECT_EQ(text(next(TVGN_NEXT, next(TVGN_CHILD, documents))), u"Contracts");
}

TEST_F(TreeViewTest, ItemFieldsAreSetAndReadBackAndDeletionIsAnnouncedForEachItem) {
    makeTree(0);
    TVITEM set{};
    set.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    set.hItem = music;
    set.pszText = const_cast<LPWSTR>(u"Songs");
    set.lParam = 42;
    set.state = INDEXTOSTATEIMAGEMASK(2) | TVIS_BOLD;
    // Only the bits named in stateMask are changed, so the expanded and selected bits of the item
    // stay as they are.
    set.stateMask = TVIS_STATEIMAGEMASK | TVIS_BOLD;
    set.iImage = 3;
    set.iSelectedImage = 4;
    ASSERT_TRUE(SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&set)));
    TVITEM got{};
    got.mask = TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    got.hItem = music;
    // The mask is narrower than the one used for setting: TVIS_BOLD is on as well, but is left out
    // of the answer, so the state can be compared with the image bits alone.
    got.stateMask = TVIS_STATEIMAGEMASK;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(text(music), u"Songs");
    EXPECT_EQ(got.lParam, 42);
    EXPECT_EQ(got.state, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_EQ(got.iImage, 3);
    EXPECT_EQ(got.iSelectedImage, 4);
    EXPECT_EQ(got.cChildren, 0);

    EXPECT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(documents)));
    // Documents takes Letters and Bills with it, which makes three notifications and leaves three
    // of the six items.
    EXPECT_EQ(notifications, (std::vector<UINT>{TVN_DELETEITEM, TVN_DELETEITEM, TVN_DELETEITEM}));
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(text(letters), u"<none>") << "a deleted item's handle is no longer taken";
    // TVI_ROOT stands for the whole tree, so this removes Music, Pictures and Holidays in one
    // message.
    EXPECT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeViewTest, ExpandingAsksTheParentWhichMayRefuseOrFillTheItemFirst) {
    makeTree(TVS_HASBUTTONS);
    struct Case {
        const char* name;
        // A pointer to member picks one of the fixture's handles, read with this->*c.item when the
        // case runs.
        HTREEITEM TreeViewTest::*item;
        UINT action;
        bool refuse;
        bool result;
        bool expandedAfter;
        std::vector<UINT> sent;
    };
    // The cases run on one tree and build on each other: "expand again" needs Documents open from
    // the case before. An item already open gives success without asking the parent, while one
    // without children fails without asking.
    const std::vector<Case> cases = {
        {"expand", &TreeViewTest::documents, TVE_EXPAND, false, true, true, {TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}},
        {"expand again", &TreeViewTest::documents, TVE_EXPAND, false, true, true, {}},
        {"toggle closes", &TreeViewTest::documents, TVE_TOGGLE, false, true, false,
         {TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}},
        {"refused", &TreeViewTest::pictures, TVE_EXPAND, true, false, false, {TVN_ITEMEXPANDING}},
        {"no children", &TreeViewTest::music, TVE_EXPAND, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notifications.clear();
        // The lambda refers to c, which lives for one pass only. The next pass replaces it, and so
        // does the assignment after the loop before another item is expanded.
        onNotify = [&](const NMHDR& h) -> LRESULT { return c.refuse && h.code == TVN_ITEMEXPANDING; };
        EXPECT_EQ(SendMessage(tree, TVM_EXPAND, c.action, reinterpret_cast<LPARAM>(this->*c.item)) != 0, c.result);
        EXPECT_EQ(expanded(this->*c.item), c.expandedAfter);
        EXPECT_EQ(notifications, c.sent);
    }

    // An item that only says it has children gets them from the parent as it opens.
    TVITEM flag{};
    flag.mask = TVIF_CHILDREN;
    flag.hItem = music;
    // Music claims to have children while it has none, so an expansion now asks the parent instead
    // of failing as in the "no children" case.
    flag.cChildren = 1;
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&flag));
    onNotify = [&](const NMHDR& h) -> LRESULT {
        // NMHDR is the first member of NMTREEVIEW, so the cast holds for the tree's own
        // TVN_ITEMEXPANDING. The further fields are read only after the code has been compared.
        const auto& nm = reinterpret_cast<const NMTREEVIEW&>(h);
        if (h.code == TVN_ITEMEXPANDING && nm.itemNew.hItem == music && nm.action == TVE_EXPAND)
            add(music, u"Jazz");
        return 0;
    };
    EXPECT_TRUE(SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music)));
    // Jazz was added during TVN_ITEMEXPANDING, in time for the opening. Documents was closed by
    // the toggle case and Pictures stayed closed by the refusal, so no other children show.
    EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Documents", u"Music", u"Jazz", u"Pictures"}));
    EXPECT_TRUE(state(music) & TVIS_EXPANDEDONCE);
}

TEST_F(TreeViewTest, CollapsingAnItemAboveTheCaretTakesTheCaretToIt) {
    makeTree(0);
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(bills));
    EXPECT_TRUE(expanded(documents)) << "selecting opens the ancestors";
    SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(documents));
    // Closing Documents hides Bills, and the caret must not stay on a hidden item.
    EXPECT_EQ(caret(), documents);
}

TEST_F(TreeViewTest, SelectingAsksTheParentAndTellsWhatChanged) {
    makeTree(0);
    std::vector<std::pair<HTREEITEM, HTREEITEM>> seen;  // old, new of TVN_SELCHANGED
    bool refuse = false;
    // refuse is captured by reference, so setting it later changes the answers of the handler
    // already in place.
    onNotify = [&](const NMHDR& h) -> LRESULT {
        const auto& nm = reinterpret_cast<const NMTREEVIEW&>(h);
        if (h.code == TVN_SELCHANGED) seen.emplace_back(nm.itemOld.hItem, nm.itemNew.hItem);
        return refuse && h.code == TVN_SELCHANGING;
    };
    EXPECT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(music)));
    EXPECT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(holidays)));
    refuse = true;
    EXPECT_FALSE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(music)));
    EXPECT_EQ(caret(), holidays);
    EXPECT_TRUE(state(holidays) & TVIS_SELECTED);
    // The first pair has no old item because nothing was selected before. The refused third
    // selection adds no pair.
    EXPECT_EQ(seen, (std::vector<std::pair<HTREEITEM, HTREEITEM>>{{nullptr, music}, {music, holidays}}));
}

TEST_F(TreeViewTest, KeysMoveTheCaretAndOpenAndCloseItems) {
    makeTree(TVS_HASBUTTONS | TVS_CHECKBOXES);
    SetFocus(tree);
    struct Case {
        const char* name;
        HTREEITEM TreeViewTest::*from;
        bool documentsOpen;
        UINT vk;
        HTREEITEM TreeViewTest::*caretAfter;
        bool documentsOpenAfter;
    };
    // "Up" from Music lands on Bills because, with Documents open, its last child is the row just
    // above. With Documents closed, "down" passes over the children to Music.
    const Case cases[] = {
        {"down", &TreeViewTest::documents, false, VK_DOWN, &TreeViewTest::music, false},
        {"down into open item", &TreeViewTest::documents, true, VK_DOWN, &TreeViewTest::letters, true},
        {"up", &TreeViewTest::music, true, VK_UP, &TreeViewTest::bills, true},
        {"right opens", &TreeViewTest::documents, false, VK_RIGHT, &TreeViewTest::documents, true},
        {"right on open goes in", &TreeViewTest::documents, true, VK_RIGHT, &TreeViewTest::letters, true},
        {"left closes", &TreeViewTest::documents, true, VK_LEFT, &TreeViewTest::documents, false},
        {"left goes to parent", &TreeViewTest::bills, true, VK_LEFT, &TreeViewTest::documents, true},
        {"plus opens", &TreeViewTest::documents, false, VK_ADD, &TreeViewTest::documents, true},
        {"minus closes", &TreeViewTest::documents, true, VK_SUBTRACT, &TreeViewTest::documents, false},
        {"end", &TreeViewTest::documents, false, VK_END, &TreeViewTest::pictures, false},
        {"home", &TreeViewTest::pictures, true, VK_HOME, &TreeViewTest::documents, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Documents is opened or closed before the caret is placed, because closing it moves a
        // caret left on Letters or Bills by the case before. In the other order a case could start
        // from the wrong item.
        SendMessage(tree, TVM_EXPAND, c.documentsOpen ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(documents));
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(this->*c.from));
        // Placing the caret may send notifications of its own, and the key's TVN_KEYDOWN has to be
        // the first entry.
        notifications.clear();
        key(c.vk);
        // The texts are compared instead of the handles so that a failure names the items; the six
        // labels all differ.
        EXPECT_EQ(text(caret()), text(this->*c.caretAfter));
        EXPECT_EQ(expanded(documents), c.documentsOpenAfter);
        // front() on an empty vector is undefined, so the test stops here if the key told the
        // parent nothing.
        ASSERT_FALSE(notifications.empty());
        EXPECT_EQ(notifications.front(), TVN_KEYDOWN);
    }
    // Space flips the check box of the caret.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(music));
    // State image 1 is the empty box and 2 the checked one: the first press goes from 1 to 2, the
    // second back to 1.
    key(VK_SPACE);
    EXPECT_EQ(state(music) & TVIS_STATEIMAGEMASK, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
    key(VK_SPACE);
    EXPECT_EQ(state(music) & TVIS_STATEIMAGEMASK, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(1)));
}

TEST_F(TreeViewTest, HitTestNamesThePartUnderThePointAndTheStylusActsOnIt) {
    makeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES);
    const RECT label = itemRect(music, true);
    const RECT row = itemRect(music, false);
    const RECT docs = itemRect(documents, true);
    struct Case {
        const char* name;
        POINT pt;
        HTREEITEM item;
        UINT flags;
    };
    // The points are taken from the tree's own rectangles, so they follow the font and the scale.
    // With three rows shown and Music second, the last point lies three row heights below Music's
    // bottom edge, past Pictures. It has to stay inside the client area, since a point under the
    // window's edge counts as TVHT_BELOW.
    const Case cases[] = {
        {"label", middleOf(label), music, TVHT_ONITEMLABEL},
        {"right of the label", {label.right + 2, middleOf(label).y}, music, TVHT_ONITEMRIGHT},
        {"check box", {label.left - scaled(8), middleOf(label).y}, music, TVHT_ONITEMSTATEICON},
        {"button", {scaled(8), middleOf(docs).y}, documents, TVHT_ONITEMBUTTON},
        {"below the rows", {5, row.bottom + 3 * (row.bottom - row.top)}, nullptr, TVHT_NOWHERE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVHITTESTINFO info{c.pt, 0, nullptr};
        // The tree returns the item and also writes the part that was hit into info.flags, so both
        // are checked.
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
                  c.item);
        EXPECT_EQ(info.flags, c.flags);
    }

    std::vector<UINT> causes;
    onNotify = [&](const NMHDR& h) -> LRESULT {
        // The action field of TVN_SELCHANGED holds the cause of the change, which tells a tap from
        // a key or a message.
        if (h.code == TVN_SELCHANGED) causes.push_back(reinterpret_cast<const NMTREEVIEW&>(h).action);
        return 0;
    };
    tap(tree, middleOf(label).x, middleOf(label).y);
    EXPECT_EQ(caret(), music);
    EXPECT_EQ(causes, std::vector<UINT>{TVC_BYMOUSE});
    EXPECT_EQ(notifications.back(), NM_CLICK);

    tap(tree, scaled(8), middleOf(docs).y);
    EXPECT_TRUE(expanded(documents));
    EXPECT_EQ(caret(), music) << "the button opens without selecting";

    // Bills has a row only now that Documents is open, so its rectangle could not be asked
    // earlier. The local hides the member of the same name, so the handle is written this->bills.
    const RECT bills = itemRect(this->bills, true);
    tap(tree, bills.left - scaled(8), middleOf(bills).y);
    EXPECT_EQ(state(this->bills) & TVIS_STATEIMAGEMASK, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
}

// A tree shows its vertical bar while its rows do not fit, whether or not it was made with WS_VSCROLL, and never
// with TVS_NOSCROLL; the bar goes again once they fit.
TEST_F(TreeViewTest, TheBarShowsWhileTheRowsDoNotFit) {
    struct Case {
        const char* what;
        DWORD style;
        int height;
        bool bar;
    } cases[] = {
        {"rows that fit", TVS_HASLINES, 150, false},
        {"more rows than fit", TVS_HASLINES, 40, true},
        {"more rows, made with WS_VSCROLL", TVS_HASLINES | WS_VSCROLL, 40, true},
        {"more rows, TVS_NOSCROLL", TVS_HASLINES | TVS_NOSCROLL, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeTree(c.style, c.height);
        UpdateWindow(tree);
        // The tree switches WS_VSCROLL in its own window style, so the style says whether the bar
        // shows, whatever the tree was made with.
        EXPECT_EQ((GetWindowLong(tree, GWL_STYLE) & WS_VSCROLL) != 0, c.bar);
        SCROLLINFO info{sizeof info, SIF_PAGE | SIF_RANGE, 0, 0, 0, 0, 0};
        // The scroll range includes its last position, so from 0 it holds nMax + 1 of them. With
        // nMax 2 the page must be below 3, or there would be nothing to scroll.
        if (c.bar && GetScrollInfo(tree, SB_VERT, &info)) EXPECT_LT(int(info.nPage), info.nMax + 1);
        DestroyWindow(tree);
    }
    // This tree starts too low for its rows and is then made higher, so the bar has to be taken
    // away from a living window.
    makeTree(TVS_HASLINES, 40);
    UpdateWindow(tree);
    MoveWindow(tree, scaled(10), scaled(10), scaled(150), scaled(150), TRUE);
    UpdateWindow(tree);
    EXPECT_EQ(GetWindowLong(tree, GWL_STYLE) & WS_VSCROLL, 0) << "the rows fit again";
}

TEST_F(TreeViewTest, EnsureVisibleOpensTheWayAndScrollsTheItemIn) {
    makeTree(0, 40);  // about two rows high
    // With these the first level has nine items, far more than the window holds, so Holidays can
    // only be reached by opening Pictures and scrolling.
    for (int i = 0; i < 6; ++i) add(TVI_ROOT, u"More");
    EXPECT_TRUE(SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(holidays)));
    EXPECT_TRUE(expanded(pictures));
    const HTREEITEM first = next(TVGN_FIRSTVISIBLE);
    EXPECT_NE(first, documents);
    const int visible = static_cast<int>(SendMessage(tree, TVM_GETVISIBLECOUNT, 0, 0));
    int rowOfHolidays = 0;
    // Counts the rows from the top one shown down to Holidays. The null check ends the walk if
    // Holidays is not met, and the count then covers all the rows walked.
    for (HTREEITEM item = first; item && item != holidays; item = next(TVGN_NEXTVISIBLE, item)) ++rowOfHolidays;
    // The row number starts at 0, so with two visible rows Holidays must be row 0 or 1.
    EXPECT_LT(rowOfHolidays, visible);
    RECT rc = itemRect(holidays, false);
    EXPECT_GE(rc.top, 0);
}

TEST_F(TreeViewTest, SortingByTheCallerComparesItemData) {
    makeTree(0);
    const HTREEITEM c = add(TVI_ROOT, u"c", TVI_LAST, 3);
    const HTREEITEM a = add(c, u"a", TVI_LAST, 9);
    const HTREEITEM b = add(c, u"b", TVI_LAST, 1);
    // The callback gets the items' lParam values, not their handles: for a and b it sees 9 and 1,
    // and the positive 8 puts a after b. Only the direct children of c are sorted, so c's own 3
    // plays no part.
    TVSORTCB sort{c, [](LPARAM x, LPARAM y, LPARAM) { return static_cast<int>(x - y); }, 0};
    EXPECT_TRUE(SendMessage(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
    EXPECT_EQ(next(TVGN_CHILD, c), b);
    EXPECT_EQ(next(TVGN_NEXT, b), a);
}

TEST_F(TreeViewTest, LabelEditingAsksTheParentAndKeepsTheTextItAccepts) {
    WNDCLASS wc{};
    // The tree edits a label in an "Edit" window, so without that class there is nothing to test.
    if (!GetClassInfo(nullptr, u"Edit", &wc)) GTEST_SKIP() << "no edit box in this build";
    makeTree(TVS_EDITLABELS);
    bool refuseBegin = true, acceptEnd = false;
    // The two answers have opposite senses: nonzero refuses the start of an edit, but accepts the
    // text at its end.
    onNotify = [&](const NMHDR& h) -> LRESULT {
        if (h.code == TVN_BEGINLABELEDIT) return refuseBegin;
        if (h.code == TVN_ENDLABELEDIT) return acceptEnd;
        return 0;
    };
    EXPECT_EQ(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(music)), 0);
    refuseBegin = false;
    const HWND edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(music)));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0)), edit);
    SetWindowText(edit, u"Sound");
    // FALSE ends the edit without cancelling it, so the new text is offered to the parent and
    // dropped only because acceptEnd is still false.
    SendMessage(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
    EXPECT_EQ(text(music), u"Music") << "the parent did not accept";
    acceptEnd = true;
    // The earlier edit is over, so its handle is not used again; a new edit is started and its box
    // is asked for anew.
    SetWindowText(reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(music))), u"Sound");
    key(VK_RETURN);
    EXPECT_EQ(text(music), u"Sound");
}

// A label being edited while the tree is made lower or narrower (a turned screen, the input panel coming up): the
// edit box stays over its item, inside the tree's client area, with room to type.
TEST_F(TreeViewTest, TheLabelEditStaysInsideTheTreeWhenItIsResized) {
    WNDCLASS wc{};
    if (!GetClassInfo(nullptr, u"Edit", &wc)) GTEST_SKIP() << "no edit box in this build";
    // Lower, narrower, both, and the size the tree was made with, where the box must also lie
    // inside.
    const struct {
        int width, height;
    } sizes[] = {{150, 40}, {60, 150}, {60, 40}, {150, 150}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        makeTree(TVS_EDITLABELS | TVS_HASBUTTONS | TVS_LINESATROOT);
        for (int i = 0; i < 4; ++i) add(TVI_ROOT, u"More");
        // The item is two levels deep, its ancestors are closed and its label is long. Editing
        // must therefore open the way first, and the box begins well to the right, where a narrow
        // tree leaves little room.
        const HTREEITEM folder = add(holidays, u"A new folder with a long name");
        const HWND edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(folder)));
        ASSERT_NE(edit, nullptr);
        SetWindowPos(tree, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT box, client;
        GetWindowRect(edit, &box);
        // GetWindowRect gives screen coordinates; both corners are mapped into the tree's client
        // area, where client and the item's rectangle are measured.
        MapWindowPoints(nullptr, tree, reinterpret_cast<POINT*>(&box), 2);
        GetClientRect(tree, &client);
        EXPECT_GE(box.left, 0);
        EXPECT_GE(box.top, 0);
        EXPECT_LE(box.right, client.right) << "past the tree's right edge";
        EXPECT_LE(box.bottom, client.bottom) << "below the tree's visible part";
        const RECT label = itemRect(folder, true);
        EXPECT_EQ(box.top, label.top) << "over its item";
        // A tree narrower than scaled(40) cannot offer that much, so there the box need only be as
        // wide as the client area.
        EXPECT_GE(box.right - box.left, std::min<int>(client.right, scaled(40))) << "room to type";
        // TRUE cancels the edit, so it is closed before the window goes and the next pass makes a
        // new tree.
        SendMessage(tree, TVM_ENDEDITLABELNOW, TRUE, 0);
        DestroyWindow(tree);
    }
}

TEST_F(TreeViewTest, LooksAsBefore) {
    makeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS, 110);
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    TVITEM check{};
    check.mask = TVIF_STATE;
    check.hItem = letters;
    // Letters is checked while the other boxes stay empty, so both kinds are in the tree when its
    // look is compared.
    check.state = INDEXTOSTATEIMAGEMASK(2);
    check.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&check));
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(bills));
    SetFocus(tree);
    expectLooksAsBefore(tree, "treeview");
}

}  // namespace

namespace {

TEST_F(TreeViewTest, WithSingleExpandATapOpensTheItemAndClosesTheOneBefore) {
    makeTree(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SINGLEEXPAND);
    const auto tapLabel = [&](HTREEITEM item) {
        // The rectangle is asked at each tap because the rows shift: Letters has a row only once
        // Documents is open, and Pictures moves down by two.
        const POINT p = middleOf(itemRect(item, true));
        tap(tree, p.x, p.y);
    };
    tapLabel(documents);
    EXPECT_TRUE(expanded(documents));
    tapLabel(letters);
    EXPECT_TRUE(expanded(documents)) << "the new item is inside the old one";
    tapLabel(pictures);
    EXPECT_TRUE(expanded(pictures));
    // Pictures is outside Documents, so opening it closes Documents, unlike the tap on Letters
    // just before.
    EXPECT_FALSE(expanded(documents));
    EXPECT_EQ(rows(), (std::vector<std::u16string>{u"Documents", u"Music", u"Pictures", u"Holidays"}));
}

TEST_F(TreeViewTest, APictureListMakesRoomForThePictureBeforeTheLabel) {
    makeTree(TVS_HASBUTTONS | TVS_LINESATROOT);
    const RECT before = itemRect(music, true);
    // The local hides the fixture's item of the same name. The list holds no picture yet: its size
    // alone has to move the label.
    const HIMAGELIST pictures = ImageList_Create(scaled(16), scaled(16), ILC_COLOR32, 1, 1);
    // The message returns the list that was set before, and 0 here means there was none.
    EXPECT_EQ(SendMessage(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(pictures)), 0);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)), pictures);
    const RECT after = itemRect(music, true);
    EXPECT_GE(after.left - before.left, scaled(16));
    // The picture is scaled(16) wide and stands just before the label, so scaled(8) to the left is
    // its middle.
    TVHITTESTINFO info{{after.left - scaled(8), middleOf(after).y}, 0, nullptr};
    SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.hItem, music);
    EXPECT_EQ(info.flags, static_cast<UINT>(TVHT_ONITEMICON));
    // Setting null hands the old list back and detaches it, so the tree no longer refers to it
    // when the test destroys it.
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0)), pictures);
    ImageList_Destroy(pictures);
}

}  // namespace
