// The group picker and the Group Properties dialog, driven through their windows by messages.
#include "GroupDlg.h"

#include "../DialogTestSetup.h"
#include "ComboTreeCtrl.h"
#include "GroupStoreFixture.h"
#include "IconSets.h"
#include "ModalRun.h"
#include "SelectFolder.h"
#include "testsupport/TreeItems.h"
#include "Settings.h"

#include "plat/Controls.h"
#include "plat/Files.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

CDownloadGroup* groupOf(const CRefPtr& group) { return group.As<CDownloadGroup>(); }

// The picker's drop-down tree: "All Groups(Audio,Other,...)".
std::string treeText(HWND tree, HTREEITEM first) {
    std::string out;
    // Walks the siblings and recurses into children, so Audio, Other and a Projects that holds
    // Docs become "Audio,Other,Projects(Docs)". A null first item gives an empty string.
    for (HTREEITEM item = first; item; item = TreeNext(tree, item, TVGN_NEXT)) {
        if (!out.empty()) out += ",";
        out += plat::toUtf8(TreeItemText(tree, item));
        if (HTREEITEM child = TreeNext(tree, item, TVGN_CHILD)) out += "(" + treeText(tree, child) + ")";
    }
    return out;
}

class GroupProperties : public ::testing::Test {
protected:
    // Runs once for the whole suite, while SetUp puts the message box answers and the download
    // folder back before each test.
    static void SetUpTestSuite() {
        SetUpDialogServices();
        g_IconSets.LoadAll();
    }
    void SetUp() override {
        AnswerMessageBoxesByDefault();
        g_Settings.Downloads.Download = u"\\Downloads";
    }
    void TearDown() override { plat::MessageBoxResponder::uninstall(); }

    // The lambda captures both references by value, so they stay valid for as long as the dialog
    // needs them, after this function has returned. An empty group makes the dialog create a new
    // one; the window title is the same in both cases.
    std::unique_ptr<ModalRun> open(CRefPtr group, CRefPtr parent) {
        return std::make_unique<ModalRun>(
            [group, parent] {
                CGroupDlg dialog(group, parent, nullptr);
                return static_cast<int>(dialog.DoModal());
            },
            u"Group Properties");
    }
    // The drop-down tree is looked up from the dialog itself, whereas the edit with the chosen
    // name is a child of the picker control.
    static HWND pickerTree(ModalRun& run) { return run.item(CComboTreeCtrl::IDC_TREE); }
    static std::string pickerText(ModalRun& run) {
        return ModalRun::textOf(::GetDlgItem(run.item(IDC_GROUP_PARENT), CComboTreeCtrl::IDC_EDIT));
    }
    // A double tap on the picker's item, as the user chooses in the drop-down.
    static void pickParent(ModalRun& run, const std::u16string& name) {
        // The double click carries position 0,0, so the item to choose has to be the selected one
        // beforehand. The helper returns void because ASSERT_NE needs that, and a failure there
        // ends the helper, not the calling test.
        HWND tree = pickerTree(run);
        HTREEITEM item = FindTreeItem(tree, TreeNext(tree, nullptr, TVGN_ROOT), name);
        ASSERT_NE(item, nullptr);
        ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        ::SendMessage(tree, WM_LBUTTONDBLCLK, 0, 0);
    }

    // Declared before the groups, so the temporary device root is in place before they are built
    // and outlives them.
    testsupport::TempDeviceRoot root;
    TestGroups groups;
};

TEST_F(GroupProperties, ThePickerShowsTheTreeWithTheDefaultGroupAsOther) {
    auto run = open(CRefPtr(), CRefPtr());
    ASSERT_NE(run->window(), nullptr);
    HWND tree = pickerTree(*run);
    // The default group is stored under the name "Misc", as the chooser test checks, but the
    // picker shows it as "Other".
    EXPECT_EQ(treeText(tree, TreeNext(tree, nullptr, TVGN_ROOT)),
              "All Groups(Audio,Other,Projects(Docs))");
    EXPECT_EQ(pickerText(*run), "All Groups") << "no parent: the id -1 selects All Groups";
}

TEST_F(GroupProperties, ANewGroupsFolderFollowsItsNameAndParent) {
    // Read before the dialog opens: it is the id the new group will get, and the way to find it
    // after OK.
    const DWORD next = g_GroupStore.GetNextId();
    auto run = open(CRefPtr(), groups.projects);
    ASSERT_NE(run->window(), nullptr);
    EXPECT_EQ(pickerText(*run), "Projects");
    EXPECT_EQ(run->text(IDC_GROUP_HEADING), "New Group Information");
    ::SetDlgItemText(run->window(), IDC_GROUP_NAME, u"Specs");
    // The folder is the parent's folder, a backslash and the name, updated as soon as the name
    // changes and without any typing in the folder field.
    EXPECT_EQ(run->text(IDC_GROUP_FOLDER), "\\Storage Card\\Projects\\Specs");

    // "All Groups" as the parent: a top-level group whose folder starts from the default group's.
    pickParent(*run, u"All Groups");
    EXPECT_EQ(run->text(IDC_GROUP_FOLDER), "\\Downloads\\Specs");
    ::SetDlgItemText(run->window(), IDC_GROUP_EXTENSIONS, u"pdf");
    ::PostMessage(run->window(), WM_COMMAND, IDOK, 0);
    // OK was posted, so the result has to be waited for; the group store is looked at after the
    // dialog has ended.
    ASSERT_EQ(run->result(), IDOK);

    CRefPtr added = g_GroupStore.FindGroupById(next);
    ASSERT_TRUE(added);
    EXPECT_EQ(plat::toUtf8(groupOf(added)->m_strName.GetString()), "Specs");
    EXPECT_EQ(plat::toUtf8(groupOf(added)->m_strFolder.GetString()), "\\Downloads\\Specs");
    // A top-level group hangs directly under the store's root; "All Groups" is the picker's item
    // for that and no group of its own.
    EXPECT_EQ(g_GroupStore.FindNode(groupOf(added))->m_pParent, g_GroupStore.GetRoot());
    bool saved = false;
    // Looks for the file by name anywhere below the device root, so the test does not depend on
    // its folder.
    for (const auto& file : std::filesystem::recursive_directory_iterator(root.device()))
        saved = saved || file.path().filename() == "grps.dat";
    EXPECT_TRUE(saved) << "the tree was saved";
}

// A key typed as the device sends it; it lands in the field that has the dialog thread's focus.
void typeKey(HWND dialog, UINT vk) {
    // Injected keys go to the foreground window and whichever control has the focus there, not to
    // a given handle, so the dialog has to be in front.
    if (::GetForegroundWindow() != dialog) ::SetForegroundWindow(dialog);
    plat::injectKeyDown(vk);
    plat::injectKeyUp(vk);
}

// The field whose text the character typed replaced (a refused field's text is selected for retyping), once one
// holds just that character.
int fieldThatTook(HWND dialog, char typed, std::initializer_list<int> fields) {
    // Returns 0 if no field took the character before the wait ran out. The whole text must equal
    // the character: with "a/b" selected, typing q leaves "q", but without the selection it would
    // give something like "a/bq" and not count. Polling is needed because the dialog handles the
    // key in its own time.
    int took = 0;
    testsupport::waitUntil([&] {
        for (int id : fields)
            if (ModalRun::textOf(::GetDlgItem(dialog, id)) == std::string(1, typed)) took = id;
        return took != 0;
    });
    return took;
}

// The form filled in and OK pressed; the dialog answers with a message box or by ending.
void submit(HWND dialog, const char16_t* name, const char16_t* folder, const char16_t* extensions) {
    ::SetDlgItemText(dialog, IDC_GROUP_NAME, name);
    ::SetDlgItemText(dialog, IDC_GROUP_FOLDER, folder);
    ::SetDlgItemText(dialog, IDC_GROUP_EXTENSIONS, extensions);
    ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(GroupProperties, BadFieldsAreRefusedAndNothingIsWritten) {
    // Each row spoils one field of an otherwise acceptable form, so the message can come from that
    // field alone. The message is a string resource id, and focus is the control that must take
    // the next key. A reserved device name such as nul is refused even with an extension.
    const struct {
        const char* what;
        const char16_t* name;
        const char16_t* folder;
        const char16_t* extensions;
        UINT message;
        int focus;
    } cases[] = {
        {"no name", u"", u"\\Downloads\\x", u"pdf", 6217, IDC_GROUP_NAME},
        {"no folder", u"Specs", u"", u"pdf", 6217, IDC_GROUP_FOLDER},
        {"no extensions", u"Specs", u"\\Downloads\\x", u"", 6217, IDC_GROUP_EXTENSIONS},
        {"name with a slash", u"a/b", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"name with a backslash", u"..\\b", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"parent folder", u"..", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"dots and blanks", u". .", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"device name", u"nul.txt", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"control character", u"a\tb", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"name with a colon", u"a:b", u"\\Downloads\\x", u"pdf", 6218, IDC_GROUP_NAME},
        {"folder with an asterisk", u"Specs", u"\\Down*loads", u"pdf", 6219, IDC_GROUP_FOLDER},
    };
    // One dialog serves all the rows, since a refusal leaves it open. Submit overwrites all three
    // fields, so the q typed after one row does not reach the next.
    auto run = open(CRefPtr(), CRefPtr());
    ASSERT_NE(run->window(), nullptr);
    // The store's next id moves on when a group is made, so an unchanged value after all the rows
    // shows that none was.
    const DWORD nextId = g_GroupStore.GetNextId();
    for (const auto& c : cases) {
        plat::MessageBoxResponder::clearCalls();
        submit(run->window(), c.name, c.folder, c.extensions);
        // Submit sends OK rather than posting it, so the box has been shown and answered by the
        // time the calls are read.
        const auto calls = plat::MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), 1u) << c.what;
        CString expected;
        expected.LoadString(c.message);
        // Compares just the length of the loaded text, because the box may go on after it, for
        // example with the name of the empty field.
        EXPECT_EQ(plat::toUtf8(calls[0].text).substr(0, expected.GetLength()), plat::toUtf8(expected.GetString()))
            << c.what;
        // The type also holds the button flags, so the icon bits are masked out first.
        EXPECT_EQ(calls[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP)) << c.what;
        EXPECT_FALSE(run->ended()) << c.what;
        // The key code is the capital letter; with no Shift held it types a small q, which is what
        // the next check looks for.
        typeKey(run->window(), 'Q');
        EXPECT_EQ(fieldThatTook(run->window(), 'q', {IDC_GROUP_NAME, IDC_GROUP_FOLDER, IDC_GROUP_EXTENSIONS}), c.focus)
            << c.what << ": typing goes on in the field refused";
    }
    EXPECT_EQ(g_GroupStore.GetNextId(), nextId) << "no group was made";
}

// The box covers the form, so it says which field is missing, by the name the form gives it.
TEST_F(GroupProperties, DataIncompleteNamesTheEmptyField) {
    // The rows also fix the order of the checks: with all three fields empty the box names Name,
    // then Folder once a name is given, and Extensions last.
    const struct {
        const char16_t* name;
        const char16_t* folder;
        const char16_t* extensions;
        const char* message;
    } cases[] = {
        {u"", u"", u"", "Data Incomplete!\nPlease fill in Name."},
        {u"Specs", u"", u"", "Data Incomplete!\nPlease fill in Folder."},
        {u"Specs", u"\\Downloads\\x", u"", "Data Incomplete!\nPlease fill in Extensions."},
    };
    auto run = open(CRefPtr(), CRefPtr());
    ASSERT_NE(run->window(), nullptr);
    for (const auto& c : cases) {
        plat::MessageBoxResponder::clearCalls();
        submit(run->window(), c.name, c.folder, c.extensions);
        const auto calls = plat::MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), 1u) << c.message;
        EXPECT_EQ(plat::toUtf8(calls[0].text), c.message);
    }
}

TEST_F(GroupProperties, AFolderIsStoredWithoutItsLastSeparatorAndWithBackslashes) {
    // A closing backslash is dropped, forward slashes become backslashes, and the colon of a drive
    // is accepted here although a group name may not contain one.
    const struct {
        const char16_t* typed;
        const char* stored;
    } cases[] = {
        {u"\\My Documents\\Games\\", "\\My Documents\\Games"},
        {u"/Temp/Files", "\\Temp\\Files"},
        {u"C:\\Games", "C:\\Games"},
    };
    for (const auto& c : cases) {
        // All the rows edit the same group, so the folder stored by the row before is reset; the
        // check of the shown folder relies on it.
        groupOf(groups.audio)->m_strFolder = u"\\Downloads\\Audio";
        auto run = open(groups.audio, CRefPtr());
        ASSERT_NE(run->window(), nullptr);
        EXPECT_EQ(run->text(IDC_GROUP_HEADING), "Group Properties");
        EXPECT_EQ(run->text(IDC_GROUP_NAME), "Audio");
        EXPECT_EQ(run->text(IDC_GROUP_FOLDER), "\\Downloads\\Audio");
        ::SetDlgItemText(run->window(), IDC_GROUP_FOLDER, c.typed);
        ::PostMessage(run->window(), WM_COMMAND, IDOK, 0);
        ASSERT_EQ(run->result(), IDOK);
        EXPECT_EQ(plat::toUtf8(groupOf(groups.audio)->m_strFolder.GetString()), c.stored);
        EXPECT_EQ(plat::toUtf8(groupOf(groups.audio)->m_strName.GetString()), "Audio");
    }
}

TEST_F(GroupProperties, TheDefaultGroupKeepsItsNameAndTakesAFolderFromTheChooser) {
    // The folders must exist before the chooser opens, because its tree is searched for them.
    std::filesystem::create_directories(root.device() / "Storage Card" / "Inbox");
    auto run = open(groups.other, CRefPtr());
    ASSERT_NE(run->window(), nullptr);
    EXPECT_TRUE(::GetWindowLong(run->item(IDC_GROUP_NAME), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::GetWindowLong(run->item(IDC_GROUP_EXTENSIONS), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(::IsWindowEnabled(run->item(IDC_GROUP_PARENT)));
    // With the field disabled, the folder of this group is changed through the chooser button.
    // That click is posted, since the chooser is modal and a sent click would not return until it
    // closed.
    EXPECT_FALSE(::IsWindowEnabled(run->item(IDC_GROUP_FOLDER)));

    ::PostMessage(run->window(), WM_COMMAND, MAKEWPARAM(IDC_GROUP_CHOOSE_FOLDER, BN_CLICKED),
                  reinterpret_cast<LPARAM>(run->item(IDC_GROUP_CHOOSE_FOLDER)));
    HWND chooser = ModalRun::waitForWindow(u"Select Folder");
    ASSERT_NE(chooser, nullptr);
    HWND tree = ::GetDlgItem(chooser, IDC_FOLDER_TREE);
    // From here on root means the tree's root item and hides the fixture's device root of the same
    // name.
    HTREEITEM root = TreeNext(tree, nullptr, TVGN_ROOT);
    HTREEITEM card = FindTreeItem(tree, root, u"Storage Card");
    ASSERT_NE(card, nullptr);
    ::SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(card));
    // Looked up after Storage Card has been expanded, since a folder tree may add children only at
    // that moment.
    HTREEITEM inbox = FindTreeItem(tree, root, u"Inbox");
    ASSERT_NE(inbox, nullptr);
    ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(inbox));
    ::PostMessage(chooser, WM_COMMAND, IDOK, 0);
    // OK was only posted to the chooser, so the folder field is read once its window is gone.
    testsupport::waitUntil([&] { return !::IsWindow(chooser); });
    EXPECT_EQ(run->text(IDC_GROUP_FOLDER), "\\Storage Card\\Inbox");

    ::PostMessage(run->window(), WM_COMMAND, IDOK, 0);
    // An empty extension list is refused for a new group but must pass for the default one, whose
    // list is read-only here.
    ASSERT_EQ(run->result(), IDOK) << "its empty extension list is no missing field";
    EXPECT_EQ(plat::toUtf8(groupOf(groups.other)->m_strFolder.GetString()), "\\Storage Card\\Inbox");
    // The stored name is still "Misc"; the "Other" seen in the picker must not be written back.
    EXPECT_EQ(plat::toUtf8(groupOf(groups.other)->m_strName.GetString()), "Misc");
}

TEST_F(GroupProperties, Looks) {
    auto run = open(CRefPtr(), groups.projects);
    ASSERT_NE(run->window(), nullptr);
    ::SetDlgItemText(run->window(), IDC_GROUP_NAME, u"Specs");
    ::SetDlgItemText(run->window(), IDC_GROUP_EXTENSIONS, u"pdf doc");
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(run->window(), shot));
    // The reference picture is picked by screen width, so a 480 pixel wide screen uses
    // group-properties-480.png. A new width needs its own picture.
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(GROUPS_GOLDEN_DIR) / ("group-properties-" + size + ".png"));
}

}  // namespace
