// The drop-down tree on its own: paths, items by data, and the check boxes that parents follow.
#include "ComboTreeCtrl.h"
#include "WidgetTestSupport.h"

#include <string>

using namespace widgettest;

namespace {

// Exercises the tree inside a combo tree control through its paths, item data and check states,
// mostly without opening it. Each test calls create first, which opens the dialog and builds the
// combo with or without check boxes, then adds items by path and compares the handles, states or
// printed paths. The tests that tap or press keys also open the drop-down, and the notices the
// dialog received are counted to show what the control reported.
constexpr UINT kComboId = 2000;

struct DropListTest : WidgetTest {
    CComboTreeCtrl combo;
    // The combo's own tree, bound before the control has a window; items can be added only after
    // create.
    vxComboTreeDropList& tree = combo.GetDropList();

    void create(bool checkBoxes) {
        openDialog();
        // Has to come before Create, since a control that exists refuses to turn its check boxes
        // on.
        ASSERT_EQ(combo.SetCheckBoxes(checkBoxes), 1);
        ASSERT_TRUE(combo.Create(CRect(scaled(7), scaled(150), scaled(113), scaled(170)), scaled(100), scaled(100),
                                 &dialog, kComboId));
        pump();
    }
    std::string paths() const {
        std::string all;
        walk(nullptr, all);
        return all;
    }
    // Prints each item before its children and ends each path with a semicolon, so the string
    // shows both nesting and sibling order. A null parent starts at the top level.
    void walk(HTREEITEM parent, std::string& out) const {
        for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
             item = tree.GetNextSiblingItem(item)) {
            out += plat::toUtf8(plat::wstring(tree.GetItemPath(item).GetString())) + ";";
            walk(item, out);
        }
    }
    int state(HTREEITEM item) const { return tree.GetCheckState(item); }
    // Counts the check notices since the dialog opened, so a test compares totals and not single
    // steps.
    int checkNotices() const {
        int count = 0;
        for (int code : dialog.codesOf(kComboId)) count += code == CTN_CHECKCHANGED;
        return count;
    }
};

TEST_F(DropListTest, PathsAddOnlyTheLevelsThatAreMissing) {
    create(false);
    // The rows build on one another: the tree is not emptied between them, and treeAfter lists all
    // that has been added so far.
    struct Case {
        LPCTSTR path;
        bool adds;
        const char* treeAfter;
    } const cases[] = {
        {u"Video/Clips", true, "Video;Video/Clips;"},
        {u"Video/Clips", false, "Video;Video/Clips;"},
        {u"Video/Films", true, "Video;Video/Clips;Video/Films;"},
        {u"", false, "Video;Video/Clips;Video/Films;"},
        {u"Video/", false, "Video;Video/Clips;Video/Films;"},
        {u"video", true, "Video;Video/Clips;Video/Films;video;"},
        {u"/Music", true, ";/Music;Video;Video/Clips;Video/Films;video;"},
    };
    // Null comes back both for a path that exists already and for one that is empty or ends in a
    // slash. Case matters, so "video" becomes a second item. "/Music" has an empty first level,
    // which prints as the lone semicolon at the front.
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(plat::wstring(c.path)));
        HTREEITEM added = tree.AddItemByPath(c.path);
        EXPECT_EQ(added != nullptr, c.adds);
        EXPECT_EQ(paths(), c.treeAfter);
    }
    EXPECT_EQ(tree.AddItemByPath(nullptr), nullptr);
    HTREEITEM clips = tree.FindItemByPath(u"Video/Clips");
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(tree.GetItemText(clips), u"Clips");
    EXPECT_EQ(tree.FindItemByPath(u"Video/clips"), nullptr);
    HTREEITEM films = tree.SelectPath(u"Video/Films");
    EXPECT_EQ(films, tree.GetSelectedItem());
    EXPECT_EQ(tree.GetSelectedPath(), u"Video/Films");
}

TEST_F(DropListTest, ItemsAreFoundByDataDepthFirst) {
    create(false);
    HTREEITEM clips = tree.AddItemByPath(u"Video/Clips");
    HTREEITEM music = tree.AddItemByPath(u"Music");
    EXPECT_EQ(tree.FindItemByData(7), nullptr);
    ASSERT_EQ(combo.SetItemData(clips, 7), 0);
    ASSERT_EQ(combo.SetItemData(music, 7), 0);
    // "Music" sorts before "Video", so it comes first.
    EXPECT_EQ(combo.FindItemByData(7), music);
    combo.SetItemData(music, 8);
    EXPECT_EQ(combo.FindItemByData(7), clips);
    // The second argument limits the search to that item and what lies below it. Clips is found
    // under its parent, while a search from Music finds nothing, although Clips comes later in the
    // tree.
    EXPECT_EQ(combo.FindItemByData(7, tree.GetParentItem(clips)), clips);
    EXPECT_EQ(combo.FindItemByData(7, music), nullptr);
    EXPECT_EQ(combo.GetItemData(clips), 7u);
}

TEST_F(DropListTest, ParentsFollowTheirChildrensChecks) {
    create(true);
    HTREEITEM a = tree.AddItemByPath(u"Root/A");
    HTREEITEM b = tree.AddItemByPath(u"Root/B");
    HTREEITEM c = tree.AddItemByPath(u"Root/C/Deep");
    HTREEITEM root = tree.FindItemByPath(u"Root");
    HTREEITEM cParent = tree.GetParentItem(c);
    ASSERT_NE(tree.GetImageList(TVSIL_STATE), nullptr);
    EXPECT_EQ(state(a), vxComboTreeDropList::CHECK_UNCHECKED);

    // Only the leaves are set. C follows its single child Deep, and Root then follows A, B and C.
    for (HTREEITEM item : {a, b, c}) tree.SetCheck(item, vxComboTreeDropList::CHECK_SET);
    EXPECT_EQ(state(cParent), vxComboTreeDropList::CHECK_CHECKED);
    EXPECT_EQ(state(root), vxComboTreeDropList::CHECK_CHECKED);

    // B and C are still checked, so Root can be neither checked nor unchecked.
    tree.SetCheck(a, vxComboTreeDropList::CHECK_CLEAR);
    EXPECT_EQ(state(root), vxComboTreeDropList::CHECK_PARTIAL);
    for (HTREEITEM item : {b, c}) tree.SetCheck(item, vxComboTreeDropList::CHECK_CLEAR);
    EXPECT_EQ(state(root), vxComboTreeDropList::CHECK_UNCHECKED);

    // A partly checked child makes every ancestor partly checked; toggling the top clears the whole subtree.
    HTREEITEM deeper = tree.AddItemByPath(u"Root/C/Other");
    tree.SetCheck(c, vxComboTreeDropList::CHECK_SET);
    EXPECT_EQ(state(cParent), vxComboTreeDropList::CHECK_PARTIAL);
    EXPECT_EQ(state(root), vxComboTreeDropList::CHECK_PARTIAL);
    tree.SetCheck(root, vxComboTreeDropList::CHECK_TOGGLE);
    for (HTREEITEM item : {root, a, b, cParent, c, deeper}) EXPECT_EQ(state(item), vxComboTreeDropList::CHECK_UNCHECKED);
    tree.SetCheck(root, vxComboTreeDropList::CHECK_TOGGLE);
    for (HTREEITEM item : {root, a, b, cParent, c, deeper}) EXPECT_EQ(state(item), vxComboTreeDropList::CHECK_CHECKED);

    // Every change but the re-apply told the dialog.
    const int told = checkNotices();
    // One notice for each SetCheck call, however many items it changes: three sets, one clear, two
    // clears, one set and two toggles make nine. Adding Root/C/Other sends none.
    EXPECT_EQ(told, 9);
    tree.SetCheck(a, vxComboTreeDropList::CHECK_REAPPLY);
    EXPECT_EQ(checkNotices(), told);
}

// Music is selected and Video is tapped on its box, so a tap that also moved the selection would
// show.
TEST_F(DropListTest, StylusAndSpaceToggleChecksWithoutChoosing) {
    create(true);
    HTREEITEM video = tree.AddItemByPath(u"Video");
    HTREEITEM music = tree.AddItemByPath(u"Music");
    tree.SelectItem(music);
    combo.SetFocus();
    key(VK_F4);
    ASSERT_TRUE(combo.IsDropped());

    CRect label;
    tree.GetItemRect(video, &label, TRUE);
    // The check box sits left of the label.
    POINT box{label.left, (label.top + label.bottom) / 2};
    UINT flags = 0;
    // Steps left one pixel at a time until the hit test reports the state icon, so the test does
    // not depend on the size of the box. At x = 0 it gives up and the assertion below fails.
    while (box.x > 0 && !(flags & TVHT_ONITEMSTATEICON)) {
        --box.x;
        tree.HitTest(box, &flags);
    }
    ASSERT_TRUE(flags & TVHT_ONITEMSTATEICON);
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.x, box.y));
    tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(box.x, box.y));
    pump();
    EXPECT_EQ(state(video), vxComboTreeDropList::CHECK_CHECKED);
    EXPECT_EQ(tree.GetSelectedItem(), music);
    EXPECT_TRUE(combo.IsDropped());

    // Space acts on the selected item, which is still Music after the tap on Video's box.
    key(VK_SPACE);
    EXPECT_EQ(state(music), vxComboTreeDropList::CHECK_CHECKED);
    EXPECT_TRUE(combo.IsDropped());
    EXPECT_EQ(checkNotices(), 2);
}

TEST_F(DropListTest, WithoutCheckBoxesATapChoosesAndClosesAndChecksAreRefused) {
    create(false);
    HTREEITEM video = tree.AddItemByPath(u"Video");
    // Refused with 0, and the state reads CHECK_NONE, which is distinct from an unchecked box.
    EXPECT_EQ(tree.SetCheck(video, vxComboTreeDropList::CHECK_SET), 0);
    EXPECT_EQ(state(video), vxComboTreeDropList::CHECK_NONE);
    combo.SetFocus();
    key(VK_F4);
    CRect label;
    tree.GetItemRect(video, &label, TRUE);
    tapAt(tree, {label.left + 2, (label.top + label.bottom) / 2});
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_EQ(tree.GetSelectedItem(), video);
}

// The tree exists only as part of a combo: its own Create fails, and adding a path without a
// window returns null.
TEST_F(DropListTest, AStandAloneTreeRefusesToBeCreated) {
    openDialog();
    vxComboTreeDropList alone;
    EXPECT_FALSE(alone.Create(WS_CHILD, CRect(0, 0, 50, 50), &dialog, 3000));
    EXPECT_EQ(alone.AddItemByPath(u"Video"), nullptr);
}

}  // namespace
