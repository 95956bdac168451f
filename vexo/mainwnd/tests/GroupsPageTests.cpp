// The Groups page: its rows from the group store, the counts after real downloads and a deletion, the hold menu
// by row, the key rings with and without the top bar, the commands' effects, and the page as the user sees it.
#include "ManagerPageFixture.h"

#include "AppServices.h"
#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "EngineJobView.h"
#include "ManagerUi.h"
#include "MessagePump.h"
#include "PageHost.h"
#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/Ipc.h"
#include "plat/Text.h"
#include "testsupport/DialogUser.h"
#include "testsupport/NginxServer.h"
#include "testsupport/RecordingCanvas.h"
#include "testsupport/Wait.h"

#include <chrono>
#include <map>
#include <future>
#include <thread>

namespace page_test {
namespace {

// Drives the Groups page over the process-wide group store and settings, and checks row labels,
// focus, menus, drawn texts and whole pictures. Store and rows are separate: after changing the
// groups, the tests call g_GroupsPane.Rebuild() before they look at the rows, and paint() before
// they read new counts. Row 0 is "All Groups" and has no group; groups start at row 1, and
// negative focus values are places outside the rows. The function here empties the store by
// removing the root's first child until none is left.
void resetGroupStore() {
    CGroupNode* root = g_GroupStore.GetRoot();
    while (root->m_children.GetCount() > 0) g_GroupStore.RemoveGroup(root->m_children.GetAt(0)->value->GetGroup());
}

class GroupsPage : public ManagerPageTest {
protected:
    // The order matters: the default groups must be in the store before Rebuild makes rows of
    // them, and the rows are there before the page is shown.
    void SetUp() override {
        ManagerPageTest::SetUp();
        g_Settings.Downloads.Download = u"\\Downloads";
        g_Settings.Downloads.dwCurrentGroupID.store(kAllGroups);
        g_GroupStore.CreateDefaultGroups();
        g_GroupsPane.Rebuild();
        showPage(kPageGroups);
    }
    // Reads the labels from the rows themselves, not from what was drawn, so rows scrolled out of
    // the page are included.
    std::vector<std::string> labels() {
        std::vector<std::string> texts;
        for (int i = 0; i < g_GroupsPane.GetRowCount(); ++i) texts.push_back(utf8(g_GroupsPane.GetRow(i)->label));
        return texts;
    }
    // Null for row 0, so callers that use the result without a check must pass the row of a group.
    CDownloadGroup* groupAt(int row) { return g_GroupsPane.GetRow(row)->GetGroup(); }
};

TEST_F(GroupsPage, DefaultGroupsGiveSixRows) {
    // "All Groups" and the five default groups. Other tests rely on this order when they take row
    // 1 for Other, row 2 for Audio and row 3 for Video.
    EXPECT_EQ(labels(), (std::vector<std::string>{"All Groups", "Other", "Audio", "Video", "Applications", "Archives"}));
    EXPECT_EQ(g_GroupsPane.GetRow(0)->GetGroup(), nullptr);
    EXPECT_EQ(utf8(groupAt(2)->m_strExtensions), "mp3 wav au ogg aif aiff snd voc aac mid wma");
}

TEST_F(GroupsPage, SubgroupFollowsItsParent) {
    CRefPtr child;
    child.CreateGroup();
    child.As<CDownloadGroup>()->m_strName = u"Podcasts";
    CRefPtr audio(groupAt(2));
    // Added under Audio, which is row 2, the new group must become row 3 and push Video from 3 to
    // 4.
    g_GroupStore.AddGroup(child, audio, FALSE);
    g_GroupsPane.Rebuild();
    EXPECT_EQ(labels(), (std::vector<std::string>{"All Groups", "Other", "Audio", "Podcasts", "Video", "Applications",
                                                  "Archives"}));
}

// Work > Reports > "2024 Quarterly", then Home: each level stands one step further in than its parent, and the
// next group at the top of the tree goes back to the first step.
class NestedGroupsPage : public GroupsPage {
protected:
    void SetUp() override {
        GroupsPage::SetUp();
        // The base SetUp has put the default groups in the store and made rows of them. They are
        // removed so that only the four groups below remain, which is why the rows are rebuilt at
        // the end.
        resetGroupStore();
        CRefPtr parent;
        // Each group made becomes the parent of the next. The first gets an empty pointer, which
        // puts it at the top of the tree, as it does for Home.
        for (const char16_t* name : {u"Work", u"Reports", u"2024 Quarterly"}) parent = addGroup(name, parent);
        addGroup(u"Home", CRefPtr());
        g_GroupsPane.Rebuild();
    }
    static CRefPtr addGroup(const char16_t* name, const CRefPtr& parent) {
        CRefPtr group;
        group.CreateGroup();
        group.As<CDownloadGroup>()->m_strName = name;
        g_GroupStore.AddGroup(group, parent, FALSE);
        return group;
    }
    // Where each label's first line was drawn, by label.
    std::map<std::string, int> labelLefts() {
        const auto canvas = paintRecorded();
        std::map<std::string, int> lefts;
        // emplace keeps the entry already there, so a text drawn more than once keeps the x of its
        // first drawing.
        for (const auto& call : canvas->calls()) lefts.emplace(plat::toUtf8(call.text), call.x);
        return lefts;
    }
};

TEST_F(NestedGroupsPage, EachLevelStandsOneStepIn) {
    const auto lefts = labelLefts();
    for (const char* label : {"Work", "Reports", "2024 Quarterly", "Home"})
        ASSERT_TRUE(lefts.count(label)) << label << " not drawn";
    EXPECT_EQ(lefts.at("Home"), lefts.at("Work")) << "both at the top of the tree";
    // The step is measured on the page and not fixed, so the test holds for any screen size. With
    // Work at 10 and Reports at 22 the step is 12, and "2024 Quarterly" must stand at 34.
    const int step = lefts.at("Reports") - lefts.at("Work");
    EXPECT_GT(step, 0) << "a subgroup stands in from its parent";
    EXPECT_EQ(lefts.at("2024 Quarterly") - lefts.at("Reports"), step) << "one step per level";
}

TEST_F(NestedGroupsPage, NestedGroupsLookRight) {
    const auto picture = paint();
    EXPECT_SURFACE_MATCHES_PNG(picture->surface(), kGoldenDir / ("groups_nested_" + screenName() + ".png"));
}

TEST_F(GroupsPage, CountsFollowRealDownloadsAndADeletion) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    InstallDownloadJobFactory();
    InstallEngineJobView();
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Data\\") + name; };
    SetAppServices(services);
    std::filesystem::path data;
    // mapPath gives the host's path for the device folder, which std::filesystem can then create.
    plat::mapPath(u"\\Data", data);
    std::filesystem::create_directories(data);
    g_Settings.Mirrors.bAutoSearch.store(0);
    g_Settings.Mirrors.bSpeed.store(0);
    g_Settings.Downloads.bADC.store(0);
    g_Settings.Downloads.bConfirmDel.store(0);
    // The manager's deletion asks for the counts from its own thread; the page reads them when it paints.
    std::atomic<int> refreshes{0};
    ManagerUi ui;
    // Called from the manager's thread while the test thread reads the number, so the counter is
    // atomic.
    ui.refreshGroupCounts = [&] { refreshes.fetch_add(1); };
    ui.confirmDelete = [](LPCTSTR) { return DeleteAnswer{kDialogConfirmed, 1, TRUE, TRUE}; };
    SetManagerUi(ui);

    testsupport::NginxServer nginx;
    // A manager of the test's own, but working on the same group store the page shows, so its
    // counts reach the labels.
    CDownloadsManager manager;
    manager.SetCatalogue(&g_SiteList, &g_GroupStore);
    manager.LoadSettings();
    std::vector<CRefPtr> downloads;
    for (const char* name : {"song.mp3", "notes.xyz", "README"}) {
        nginx.writeFile(name, std::string(20000, 'g'));
        CRefPtr download;
        CreateNewDownload(download);
        vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
        ASSERT_EQ(job->SetUrl(CString(plat::fromUtf8(nginx.url(std::string("/") + name)).c_str()), FALSE),
                  INET_SUCCESS);
        job->GetSource().dwAccessType = ACCESS_DIRECT;
        job->GetOptions().strLocalPath.Assign(u"\\Downloads\\");
        job->GetOptions().dwIfExists = IF_EXISTS_OVERWRITE;
        // As the Add Download dialog files a new download: by the extension after the last point.
        const std::string file = name;
        const size_t dot = file.rfind('.');
        // README has no point, so no group is looked up and it goes to the group with id 0, which
        // is Other. "mp3" is in Audio's extensions, so song.mp3 goes there; no default group is
        // expected to take "xyz".
        CRefPtr group = dot == std::string::npos
                            ? CRefPtr()
                            : g_GroupStore.FindGroupForFile(CString(plat::fromUtf8(file.substr(dot + 1)).c_str()));
        EntryOf(download)->SetGroup(group ? group : g_GroupStore.FindGroupById(0));
        EntryOf(download)->m_dwWaiting.store(1);
        manager.AddDownload(download, FALSE, FALSE);
        downloads.push_back(download);
    }
    // The queue runs once, after all three downloads are in the list and marked as waiting.
    manager.ProcessQueue();
    // Complete alone is not enough: a job must also have stopped running before the counts are
    // read and one download is deleted.
    auto allComplete = [&] {
        for (const CRefPtr& d : downloads)
            if (!EntryOf(d)->GetHandle()->IsComplete() || EntryOf(d)->GetHandle()->IsRunning()) return false;
        return true;
    };
    // The wait handles this thread's messages between its looks, so work that reaches it as a
    // message is not held up.
    ASSERT_TRUE(testsupport::waitUntil(allComplete, testsupport::kPatience, DispatchPendingMessages));

    paint();
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"All Groups (3)", "Other (2)", "Audio (1)", "Video", "Applications", "Archives"}));

    // downloads[0] is song.mp3, so "All Groups" goes from 3 to 2 and Audio from 1 to 0, where the
    // label shows no number at all.
    manager.DeleteDownloads({downloads[0]}, FALSE, FALSE);
    // Both are needed: the manager is done with the deletion, and it has asked for new counts at
    // least once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !manager.IsBusy() && refreshes.load() > 0; },
                                       testsupport::kPatience, DispatchPendingMessages))
        << refreshes.load() << " refreshes";
    paint();
    EXPECT_EQ(labels(), (std::vector<std::string>{"All Groups (2)", "Other (2)", "Audio", "Video", "Applications",
                                                  "Archives"}));
    // The manager is shut down before its callbacks are replaced, since its thread may still call
    // refreshGroupCounts, which refers to a local of this test.
    manager.Shutdown();
    SetManagerUi(ManagerUi());
    SetAppServices(AppServices());
}

TEST_F(GroupsPage, HoldMenuByRow) {
    const CRowWalk& rows = g_GroupsPane.GetRowWalk();
    // Only row 2, a group other than "Other", has 32815 in its menu. Command 32814 is in all three
    // menus, but its text for "All Groups" differs, because there it changes the root folder.
    const struct {
        int row;
        std::vector<UINT> commands;
        const char* editText;
    } cases[] = {
        {0, {32813, 32814, 0, 32821, 32816}, "Change Root Folder"},
        {1, {32813, 32814, 0, 32821, 32816}, "Properties"},
        {2, {32813, 32815, 32814, 0, 32821, 32816}, "Properties"},
    };
    for (const auto& c : cases) {
        const POINT at = centre(rows.GetRowRect(c.row));
        const auto menu = menuOf([&] { g_GroupsPane.ShowContextMenu(at.x, at.y); });
        EXPECT_EQ(commandsOf(menu), c.commands) << "row " << c.row;
        // Opening the menu also moves the focus to the row under the point and marks it, so the
        // commands act on the row that was held.
        EXPECT_EQ(g_GroupsPane.GetFocus(), c.row);
        EXPECT_EQ(g_GroupsPane.GetRow(c.row)->mark, 1);
        for (const MenuEntry& entry : menu) {
            if (entry.command == 32814) {
                EXPECT_EQ(entry.text, c.editText) << "row " << c.row;
            }
        }
    }
}

TEST_F(GroupsPage, KeysRingWithAndWithoutTheTopBar) {
    // Each ring begins with the focus set by hand, followed by the focus expected after each key
    // press. The rows are 0 to 5. With the top bar, Up from row 0 passes -2, -3 and -1 before it
    // reaches row 5; without it -2 is left out, so 0 is followed by -3.
    const struct {
        DWORD topBar;
        UINT key;
        std::vector<int> ring;
    } cases[] = {
        {1, VK_UP, {0, -2, -3, -1, 5, 4}},
        {1, VK_DOWN, {-1, -3, -2, 0, 1}},
        {1, VK_DOWN, {4, 5, -1, -3}},
        {0, VK_UP, {0, -3, -1, 5}},
        {0, VK_DOWN, {4, 5, -1, -3, 0}},
    };
    for (const auto& c : cases) {
        g_Settings.General.bShowTopBar.store(c.topBar);
        g_GroupsPane.SetFocus(c.ring.front());
        std::vector<int> ring{c.ring.front()};
        // Starts at 1 because the first entry is the starting place and not the result of a key.
        for (size_t step = 1; step < c.ring.size(); ++step) {
            EXPECT_EQ(g_GroupsPane.OnKeyDown(c.key), 1);
            ring.push_back(g_GroupsPane.GetFocus());
        }
        EXPECT_EQ(ring, c.ring) << "top bar " << c.topBar << " key " << c.key;
    }
    // At -1 the Left key is not taken and gives 0. On a row the Right key is taken and gives 1,
    // but the focus stays where it is.
    g_GroupsPane.SetFocus(-1);
    EXPECT_EQ(g_GroupsPane.OnKeyDown(VK_LEFT), 0);
    g_GroupsPane.SetFocus(3);
    EXPECT_EQ(g_GroupsPane.OnKeyDown(VK_RIGHT), 1);
    EXPECT_EQ(g_GroupsPane.GetFocus(), 3);
}

TEST_F(GroupsPage, CommandsChooseTheGroupAndItsFolder) {
    // The command works on the focused row: row 2 stores the id of its group, and row 0, which has
    // no group, stores kAllGroups.
    g_GroupsPane.SetFocus(2);
    g_GroupsPane.SetCurrentGroup();
    EXPECT_EQ(g_Settings.Downloads.dwCurrentGroupID.load(), groupAt(2)->m_dwId);
    g_GroupsPane.SetFocus(0);
    g_GroupsPane.SetCurrentGroup();
    EXPECT_EQ(g_Settings.Downloads.dwCurrentGroupID.load(), kAllGroups);

    // "All Groups" edits the root folder through the view's Set Storage.
    g_GroupsPane.EditGroup();
    EXPECT_EQ(m_menuView.commands, (std::vector<UINT>{32887}));
    // A group row's edit and Add open Group Properties; cancelled, they leave the rows as they were.
    const int rows = g_GroupsPane.GetRowCount();
    // 3 is the Video row and is edited; -1 is outside the rows and is used for Add.
    for (const int focus : {3, -1}) {
        // The cancelling user is set up first, because the dialog is opened from this same thread
        // further down.
        auto cancel = testsupport::answerDialog(u"Group Properties", IDCANCEL);
        g_GroupsPane.SetFocus(focus);
        focus < 0 ? g_GroupsPane.AddGroup() : g_GroupsPane.EditGroup();
        ASSERT_TRUE(testsupport::ready(cancel)) << "the user never finished";
        EXPECT_TRUE(cancel.get()) << "no Group Properties for focus " << focus;
    }
    // The last pass set the focus to -1, so 0 here shows that the cancelled Add moved it to the
    // first row.
    EXPECT_EQ(g_GroupsPane.GetFocus(), 0);
    EXPECT_EQ(g_GroupsPane.GetRowCount(), rows);

    // A focus past the last row selects nothing.
    g_GroupsPane.SetFocus(40);
    g_GroupsPane.SetCurrentGroup();
    g_GroupsPane.DeleteGroup();
    EXPECT_EQ(g_Settings.Downloads.dwCurrentGroupID.load(), kAllGroups);
}

// The current tab's icon stands up into the bottom of the page: however many rows, with the top bar or without, the
// last row shown (its texts and the white boxes behind them) ends above the icon.
TEST_F(GroupsPage, RowsKeepClearOfTheRaisedTab) {
    // Twelve groups on top of the six default rows make 18, meant to be more than the page can
    // show. The extensions give each new row a second text, which has to clear the icon as well.
    for (int i = 0; i < 12; ++i) {
        CRefPtr group;
        group.CreateGroup();
        group.As<CDownloadGroup>()->m_strName = plat::fromUtf8("Group " + std::to_string(i)).c_str();
        group.As<CDownloadGroup>()->m_strExtensions = u"abc def";
        g_GroupStore.AddGroup(group, CRefPtr(), FALSE);
    }
    g_GroupsPane.Rebuild();
    // The row texts drawn (label, extensions), each checked against the icon.
    auto rowTexts = [&] {
        const auto canvas = paintRecorded();
        const RECT& page = m_host->GetPageRect();
        // The icon reaches up from the bottom of the page. With a page bottom of 300 and a reach
        // of 12 the limit is 288: a text ending at 287 passes, one ending at 288 fails.
        const int iconTop = page.bottom - RaisedTabReach();
        std::vector<std::string> texts;
        for (const auto& call : canvas->calls()) {
            // Leaves out texts without a rectangle and those that begin outside the page.
            if (!call.hasRect || call.rect.top < page.top || call.rect.top >= page.bottom) continue;
            texts.push_back(plat::toUtf8(call.text));
            EXPECT_LT(call.rect.bottom, iconTop) << texts.back();
        }
        return texts;
    };
    for (const int bar : {0, 1}) {
        SCOPED_TRACE(bar ? "with the top bar" : "without the top bar");
        g_Settings.General.bShowTopBar.store(bar);
        // The host is made anew after the setting is stored, so it has never been laid out with
        // the other value.
        m_host = std::make_unique<CPageHost>();
        showPage(kPageGroups);
        const std::vector<std::string> first = rowTexts();
        EXPECT_GT(first.size(), 0u);
        // A row draws up to two texts, label and extensions, so half the number of texts stands
        // for the rows shown. It must stay below 18, or nothing would need scrolling and the
        // second half would prove little.
        EXPECT_LT(first.size() / 2, size_t(g_GroupsPane.GetRowCount())) << "more rows than the page shows";
        // Down to the last row: it is scrolled into view, above the icon too.
        m_host->SetKeyboardMode(true);
        // With 18 rows the focus starts on 16, and one Down through the host moves it to 17, the
        // row of "Group 11".
        g_GroupsPane.SetFocus(g_GroupsPane.GetRowCount() - 2);
        m_host->OnKeyDown(VK_DOWN, 1, 0);
        paint();
        const std::vector<std::string> last = rowTexts();
        EXPECT_NE(std::find(last.begin(), last.end(), "Group 11"), last.end());
    }
}

TEST_F(GroupsPage, GroupsPageLooksRight) {
    // The counts are written straight into the groups, so the labels show numbers without any
    // download being made.
    groupAt(2)->m_nDownloadCount.store(3);
    groupAt(1)->m_nDownloadCount.store(1);
    g_Settings.Downloads.dwCurrentGroupID.store(groupAt(2)->m_dwId);
    // The tap goes to Video while Audio is the current group, so the picture shows the two states
    // on different rows.
    const POINT at = centre(g_GroupsPane.GetRowWalk().GetRowRect(3));
    g_GroupsPane.OnTap(at.x, at.y);
    const auto plain = paint();
    EXPECT_SURFACE_MATCHES_PNG(plain->surface(), kGoldenDir / ("groups_" + screenName() + ".png"));

    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    showPage(kPageGroups);
    m_host->SetKeyboardMode(true);
    // -2 is a place the keys reach only with the top bar on, so this second picture shows the
    // focus there.
    g_GroupsPane.SetFocus(-2);
    const auto large = paint();
    EXPECT_SURFACE_MATCHES_PNG(large->surface(), kGoldenDir / ("groups_large_" + screenName() + ".png"));
}

}  // namespace
}  // namespace page_test
