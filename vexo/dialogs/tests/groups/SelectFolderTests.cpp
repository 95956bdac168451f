// The folder chooser on a device root of known folders, driven through its window by messages.
#include "SelectFolder.h"

#include "../DialogTestSetup.h"
#include "ModalRun.h"
#include "testsupport/TreeItems.h"

#include "plat/Controls.h"
#include "plat/MessageBox.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The chooser runs on a ModalRun thread and writes its answer into path, while the test thread
// sends messages to its window. Both threads use path, so a test reads it through chosen() only
// after result() has returned. The ModalRun is a local of each test body and is destroyed before
// the fixture's members, so the buffer outlives the dialog.
class SelectFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpDialogServices(); }
    void SetUp() override {
        AnswerMessageBoxesByDefault();
        for (const char* folder : {"Storage Card/Downloads/Music", "My Documents/Games", "Temp"})
            fs::create_directories(root.device() / folder);
        // The file makes Games a folder that is not empty: listing must leave it out, deleting
        // must refuse the folder, and a rename must carry it along.
        std::ofstream(root.device() / "My Documents" / "Games" / "save.dat") << "state";
    }
    // By now the test body's ModalRun is gone and its thread has ended, so no dialog is left to
    // ask a question.
    void TearDown() override { plat::MessageBoxResponder::uninstall(); }

    // Fills the buffer anew, starts the chooser on it and waits for its window. A previous run
    // must have ended first, since assign() overwrites memory that a running chooser still points
    // to. When no window came, tree is null too, so callers check run->window() before anything
    // else.
    std::unique_ptr<ModalRun> open(const char16_t* start) {
        path.assign(kSelectFolderPathChars, 0);
        CopyToFolderBuffer(path.data(), start);
        auto run = std::make_unique<ModalRun>(
            [this] {
                // Built inside the lambda, so the dialog object is created, run and destroyed on
                // the run's own thread.
                CSelectFolder chooser(path.data(), nullptr);
                return static_cast<int>(chooser.DoModal());
            },
            u"Select Folder");
        // Each run has a new tree control. Handles and items kept from an earlier run mean nothing
        // here.
        tree = run->item(IDC_FOLDER_TREE);
        return run;
    }
    HTREEITEM next(HTREEITEM item, UINT relation) const { return TreeNext(tree, item, relation); }
    std::string itemText(HTREEITEM item) const { return plat::toUtf8(TreeItemText(tree, item)); }
    // The children's labels of an item, in order.
    std::vector<std::string> children(HTREEITEM item) const {
        std::vector<std::string> labels;
        // Sees just the items that are in the tree at this moment. A closed folder gives an empty
        // list even when it has subfolders on disk.
        for (HTREEITEM child = next(item, TVGN_CHILD); child; child = next(child, TVGN_NEXT))
            labels.push_back(itemText(child));
        return labels;
    }
    HTREEITEM child(HTREEITEM parent, const std::string& label) const {
        return TreeChildNamed(tree, parent, plat::fromUtf8(label));
    }
    HTREEITEM rootItem() const { return next(nullptr, TVGN_ROOT); }
    HTREEITEM selected() const { return next(nullptr, TVGN_CARET); }
    // SendMessage returns only after the dialog's thread has handled the selection, so the next
    // line can rely on it.
    void select(HTREEITEM item) { ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)); }
    // The label editor of the selected item: typed text and Enter.
    void editLabel(ModalRun& run, const char16_t* text) {
        ::SendMessage(run.window(), WM_COMMAND, ID_FOLDER_RENAME, 0);
        // The edit control exists only while a label is being edited, so null means the rename
        // command did not start. A failing ASSERT leaves just this helper: the test is marked
        // failed, but its body goes on.
        HWND edit = reinterpret_cast<HWND>(::SendMessage(tree, TVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        ::SetWindowText(edit, text);
        ::SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
    }
    std::string chosen() const { return plat::toUtf8(path.data()); }

    testsupport::TempDeviceRoot root;
    std::vector<WCHAR> path;
    HWND tree = nullptr;
};

// Walks the start path one name at a time from the device root and stops at the last folder that
// matches. For "\Storage Card\Nowhere\Deeper" the first name is found and the second is not, so OK
// answers "\Storage Card". With the wrong case, "..", or foreign separators nothing matches, the
// root stays selected, and its path is the empty string.
TEST_F(SelectFolder, OpensOnTheStartFolderMatchedByExactNames) {
    const struct {
        const char16_t* start;
        const char* selected;
    } cases[] = {
        {u"\\Storage Card\\Downloads", "\\Storage Card\\Downloads"},
        {u"\\storage card\\downloads", ""},
        {u"\\Storage Card\\Nowhere\\Deeper", "\\Storage Card"},
        {u"\\..\\..\\etc", ""},
        {u"/etc/passwd", ""},
        {u"", ""},
    };
    for (const auto& c : cases) {
        // The run ends with the loop's body, before the next open() refills the buffer.
        auto run = open(c.start);
        ASSERT_NE(run->window(), nullptr);
        ::SendMessage(run->window(), WM_COMMAND, IDOK, 0);
        ASSERT_EQ(run->result(), IDOK);
        EXPECT_EQ(chosen(), c.selected) << plat::toUtf8(c.start);
    }
}

TEST_F(SelectFolder, ListsFoldersOnlyAndReadsThemAsItemsOpen) {
    auto run = open(u"\\Storage Card\\Downloads");
    ASSERT_NE(run->window(), nullptr);
    EXPECT_EQ(itemText(rootItem()), "My Device");
    // SetUp creates Storage Card first, so this order is by name and not by creation.
    EXPECT_EQ(children(rootItem()), (std::vector<std::string>{"My Documents", "Storage Card", "Temp"}));
    HTREEITEM documents = child(rootItem(), "My Documents");
    ::SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    EXPECT_EQ(children(documents), std::vector<std::string>{"Games"}) << "files are not listed";

    // Closed items drop their children; opening reads the folder again.
    fs::create_directories(root.device() / "My Documents" / "Photos");
    ::SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(documents));
    // Closing removes the child items, so an HTREEITEM taken below a folder must not be used after
    // the folder was closed.
    EXPECT_TRUE(children(documents).empty());
    ::SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    // Photos was made on disk while the folder was open in the tree. It can appear here only
    // because opening read the folder again.
    EXPECT_EQ(children(documents), (std::vector<std::string>{"Games", "Photos"}));
}

TEST_F(SelectFolder, ArrowsCloseAndOpenTheSelectedFolderAndEnterChoosesIt) {
    auto run = open(u"\\Storage Card\\Downloads");
    ASSERT_NE(run->window(), nullptr);
    HTREEITEM downloads = selected();
    // The start folder has to come up already open, otherwise the empty list after the left arrow
    // would prove nothing.
    ASSERT_EQ(children(downloads), std::vector<std::string>{"Music"});
    ::SendMessage(tree, WM_KEYDOWN, VK_LEFT, 0);
    ::SendMessage(tree, WM_KEYUP, VK_LEFT, 0);
    EXPECT_TRUE(children(downloads).empty());
    EXPECT_EQ(selected(), downloads) << "the left arrow closes, it does not move up";
    ::SendMessage(tree, WM_KEYDOWN, VK_RIGHT, 0);
    ::SendMessage(tree, WM_KEYUP, VK_RIGHT, 0);
    EXPECT_EQ(children(downloads), std::vector<std::string>{"Music"});
    EXPECT_EQ(selected(), downloads);
    ::SendMessage(tree, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(run->result(), IDOK);
    EXPECT_EQ(chosen(), "\\Storage Card\\Downloads");
}

TEST_F(SelectFolder, CancelLeavesTheBufferAsItWas) {
    auto run = open(u"\\Temp");
    ASSERT_NE(run->window(), nullptr);
    // Moves the selection away from the start folder. OK on the root would store an empty path, so
    // finding "\Temp" afterwards shows that Cancel wrote nothing.
    select(rootItem());
    ::SendMessage(run->window(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(run->result(), IDCANCEL);
    EXPECT_EQ(chosen(), "\\Temp");
}

TEST_F(SelectFolder, NewFoldersGetFreeNamesInTheSelectedFolder) {
    auto run = open(u"\\Temp");
    ASSERT_NE(run->window(), nullptr);
    for (int i = 0; i < 2; ++i) {
        // Selected again in each round so that the second folder is made beside the first and not
        // inside it. The first round takes "New Folder"; the second finds that name in use and
        // appends 1 without a space.
        select(child(rootItem(), "Temp"));
        ::SendMessage(run->window(), WM_COMMAND, ID_FOLDER_NEW, 0);
        // The new folder's label is being edited; leave it as it is.
        if (HWND edit = reinterpret_cast<HWND>(::SendMessage(tree, TVM_GETEDITCONTROL, 0, 0)))
            ::SendMessage(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    EXPECT_TRUE(fs::is_directory(root.device() / "Temp" / "New Folder"));
    EXPECT_TRUE(fs::is_directory(root.device() / "Temp" / "New Folder1"));
    EXPECT_EQ(children(child(rootItem(), "Temp")), (std::vector<std::string>{"New Folder", "New Folder1"}));
}

// Each row renames Games and looks at both the label and the disk. A name in use gets a number, so
// Photos becomes Photos1, while typing the folder's own name again changes nothing. Names with a
// colon, a separator or ".." are refused and the old label comes back.
TEST_F(SelectFolder, RenamingKeepsNamesFreeAndPlainAndInsideTheDevice) {
    const struct {
        const char16_t* typed;
        const char* label;  // the item's label afterwards
        const char* folder;  // the folder that then exists below "My Documents"
    } cases[] = {
        {u"Games", "Games", "Games"},
        {u"Photos", "Photos1", "Photos1"},
        {u"bad:name", "Games", "Games"},
        {u"..", "Games", "Games"},
        {u"..\\..\\..\\outside", "Games", "Games"},
        {u"../outside", "Games", "Games"},
    };
    // Made before the loop so that the name Photos is in use when its row runs.
    fs::create_directories(root.device() / "My Documents" / "Photos");
    for (const auto& c : cases) {
        auto run = open(u"\\My Documents\\Games");
        ASSERT_NE(run->window(), nullptr);
        // Also confirms that the previous row's rename was undone; otherwise the start folder
        // would not be found.
        ASSERT_EQ(itemText(selected()), "Games");
        editLabel(*run, c.typed);
        EXPECT_EQ(itemText(selected()), c.label) << plat::toUtf8(c.typed);
        // Looks for the file and not just the folder, which tells a real rename from a new empty
        // folder with the right name.
        EXPECT_TRUE(fs::exists(root.device() / "My Documents" / c.folder / "save.dat")) << plat::toUtf8(c.typed);
        // Back to the first name for the next case.
        if (std::string(c.folder) != "Games")
            fs::rename(root.device() / "My Documents" / c.folder, root.device() / "My Documents" / "Games");
    }
    EXPECT_FALSE(fs::exists(root.device().parent_path() / "outside"));
}

TEST_F(SelectFolder, OnlyEmptyFoldersAreDeletedAfterYes) {
    // One answer for each of the three delete commands below, in order: Yes for Games, Yes for
    // Temp, No for Storage Card.
    plat::MessageBoxResponder::queueAnswers({IDYES, IDYES, IDNO});
    auto run = open(u"\\My Documents\\Games");
    ASSERT_NE(run->window(), nullptr);
    ::SendMessage(run->window(), WM_COMMAND, ID_FOLDER_DELETE, 0);
    EXPECT_TRUE(fs::exists(root.device() / "My Documents" / "Games" / "save.dat")) << "it holds a file";
    EXPECT_EQ(itemText(selected()), "Games");

    select(child(rootItem(), "Temp"));
    ::SendMessage(run->window(), WM_COMMAND, ID_FOLDER_DELETE, 0);
    EXPECT_FALSE(fs::exists(root.device() / "Temp"));
    // The deleted item held the selection, which passes to its parent, here the root.
    EXPECT_EQ(itemText(selected()), "My Device");

    select(child(rootItem(), "Storage Card"));
    ::SendMessage(run->window(), WM_COMMAND, ID_FOLDER_DELETE, 0);
    EXPECT_TRUE(fs::exists(root.device() / "Storage Card")) << "No keeps it";
    const auto calls = plat::MessageBoxResponder::calls();
    // Must hold before calls[0] is read. Three deletes give three boxes, so the refusal for Games
    // brings no box beyond its question.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(plat::toUtf8(calls[0].text), "Are you sure?");
    EXPECT_EQ(calls[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
}

TEST_F(SelectFolder, Looks) {
    auto run = open(u"\\Storage Card\\Downloads");
    ASSERT_NE(run->window(), nullptr);
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(run->window(), shot));
    // There is one reference picture per screen width: on a screen 240 wide the name is
    // select-folder-240.png.
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, fs::path(GROUPS_GOLDEN_DIR) / ("select-folder-" + size + ".png"));
}

}  // namespace
