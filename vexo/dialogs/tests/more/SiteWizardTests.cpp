// The site wizard through its soft keys: an address reduced to its host with its log-in, the protocols taken from
// it, the refusals that keep it open, and that the site list changes only on Finish.
#include "SiteWizard.h"
#include "ModalDialog.h"

#include "testsupport/TreeItems.h"
#include "testsupport/Wait.h"
#include "DownloadGroups.h"
#include "GroupIds.h"
#include "Settings.h"

namespace {

class SiteWizardTest : public MoreDialogTest {
public:
    void SetUp() override {
        MoreDialogTest::SetUp();
        while (g_SiteList.GetCount() > 0) g_SiteList.RemoveSite(*g_SiteList.GetSite(0));
        if (g_GroupStore.GetIndexCount() == 0) g_GroupStore.CreateDefaultGroups();
        g_Settings.Downloads.dwNewGroupID = 0;
    }
    void TearDown() override {
        MoreDialogTest::TearDown();
        while (g_SiteList.GetCount() > 0) g_SiteList.RemoveSite(*g_SiteList.GetSite(0));
    }
    bool openAdd() {
        return dialog.open(u"Site Wizard", [] { return RunAddSiteWizard(nullptr) ? IDOK : IDCANCEL; });
    }
    bool openProperties(int index) {
        return dialog.open(u"Site Wizard", [index] { return RunSitePropertiesWizard(index, nullptr) ? IDOK : IDCANCEL; });
    }
    HWND page(const char16_t* caption) const {
        for (HWND child = ::GetWindow(dialog.window(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            WCHAR text[64] = {};
            ::GetWindowText(child, text, 64);
            if (std::u16string_view(text) == caption) return child;
        }
        return nullptr;
    }
    HWND general() const { return page(u"Site - General"); }
    HWND advanced() const { return page(u"Site - Advanced"); }
    std::string text(HWND where, int id) const {
        WCHAR buffer[256] = {};
        ::GetDlgItemText(where, id, buffer, 256);
        return plat::toUtf8(buffer);
    }
    void click(HWND where, int id) { ::SendMessage(::GetDlgItem(where, id), BM_CLICK, 0, 0); }
    bool checked(HWND where, int id) { return ::IsDlgButtonChecked(where, id) == BST_CHECKED; }
    void next() { dialog.command(ID_WIZARD_NEXT); }
    void previous() { dialog.command(ID_WIZARD_PREVIOUS); }
    int addSite(const char16_t* mask, DWORD protocols, const char16_t* user = u"") {
        CSiteRecord record;
        record.m_strAddressMask = mask;
        record.m_dwProtocols = protocols;
        record.m_strUser = user;
        record.m_strPassword = *user ? u"old" : u"";
        return g_SiteList.AddSite(record);
    }
    HWND picker() const { return ::GetDlgItem(general(), IDC_SITE_GROUP); }
    std::string pickerText() const {
        WCHAR buffer[128] = {};
        ::GetWindowText(::GetDlgItem(picker(), CComboTreeCtrl::IDC_EDIT), buffer, 128);
        return plat::toUtf8(buffer);
    }
    // A double tap on the picker's item, as the user chooses in the drop-down.
    void pick(const std::u16string& name) {
        HWND tree = ::GetDlgItem(general(), CComboTreeCtrl::IDC_TREE);
        HTREEITEM found = FindTreeItem(tree, TreeNext(tree, nullptr, TVGN_ROOT), name);
        ASSERT_NE(found, nullptr) << plat::toUtf8(name);
        ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
        ::SendMessage(tree, WM_LBUTTONDBLCLK, 0, 0);
    }
    static CDownloadGroup* groupNamed(const char16_t* name) {
        for (int i = 0; i < g_GroupStore.GetIndexCount(); ++i) {
            CDownloadGroup* group = g_GroupStore.GetIndexAt(i)->GetGroup();
            if (group->m_strName == name) return group;
        }
        return nullptr;
    }
};

TEST_F(SiteWizardTest, AnAddressGivesItsHostLogInAndProtocol) {
    ASSERT_TRUE(openAdd());
    EXPECT_EQ(dialog.softKey(0).first, "Cancel");
    EXPECT_EQ(dialog.softKey(1).first, "Next");
    ::SetDlgItemText(general(), IDC_SITE_URL, u"ftp://joe:pw@ftp.example.com/pub/file.zip");
    next();
    EXPECT_TRUE(::IsWindowVisible(advanced()));
    EXPECT_EQ(text(general(), IDC_SITE_URL), "ftp.example.com");
    EXPECT_TRUE(checked(general(), IDC_SITE_LOGIN));
    EXPECT_EQ(text(general(), IDC_SITE_USER), "joe");
    EXPECT_EQ(text(general(), IDC_SITE_PASSWORD), "pw");
    EXPECT_FALSE(checked(advanced(), IDC_SITE_HTTP));
    EXPECT_FALSE(checked(advanced(), IDC_SITE_HTTPS));
    EXPECT_TRUE(checked(advanced(), IDC_SITE_FTP));
    EXPECT_TRUE(checked(advanced(), IDC_SITE_SUBDOMAINS));
    EXPECT_EQ(g_SiteList.GetCount(), 0) << "nothing is added before Finish";
    EXPECT_EQ(dialog.softKey(1).first, "Finish");
    next();
    EXPECT_EQ(dialog.result(), IDOK);
    ASSERT_EQ(g_SiteList.GetCount(), 1);
    const CSiteRecord* site = g_SiteList.GetSite(0);
    EXPECT_EQ(plat::toUtf8(site->m_strAddressMask.GetString()), "ftp.example.com");
    EXPECT_EQ(plat::toUtf8(site->m_strUser.GetString()), "joe");
    EXPECT_EQ(plat::toUtf8(site->m_strPassword.GetString()), "pw");
    EXPECT_EQ(site->m_dwProtocols, kSiteFtp | kSiteSubdomains);
    EXPECT_EQ(site->m_nMaxConnections, kSiteNoLimit);
    EXPECT_FALSE(site->m_group) << "no default group unless asked";
}

TEST_F(SiteWizardTest, AMaskThatIsNoAddressStaysAsTyped) {
    ASSERT_TRUE(openAdd());
    ::SetDlgItemText(general(), IDC_SITE_URL, u"*.example.com");
    next();
    next();
    EXPECT_EQ(dialog.result(), IDOK);
    ASSERT_EQ(g_SiteList.GetCount(), 1);
    EXPECT_EQ(plat::toUtf8(g_SiteList.GetSite(0)->m_strAddressMask.GetString()), "*.example.com");
    EXPECT_EQ(g_SiteList.GetSite(0)->m_dwProtocols, kSiteHttp | kSiteHttps | kSiteFtp | kSiteSubdomains);
}

TEST_F(SiteWizardTest, RefusalsKeepTheWizardOpen) {
    addSite(u"taken.example.com", kSiteHttp);
    struct Case {
        const char* what;
        const char16_t* mask;
        std::function<void(SiteWizardTest&)> onAdvanced;
        const char* message;
        int page;
    } cases[] = {
        {"empty mask", u"", nullptr, "Invalid URL", 0},
        {"taken mask", u"http://taken.example.com/", nullptr, "Site exists.", 0},
        {"no protocol", u"free.example.com",
         [](SiteWizardTest& t) {
             for (int id : {IDC_SITE_HTTP, IDC_SITE_HTTPS, IDC_SITE_FTP})
                 if (t.checked(t.advanced(), id)) t.click(t.advanced(), id);
         },
         "Select at least one protocol.", 1},
        {"no connections", u"free.example.com",
         [](SiteWizardTest& t) {
             t.click(t.advanced(), IDC_SITE_MAX_CONNECTIONS);
             ::SetDlgItemText(t.advanced(), IDC_SITE_CONNECTIONS, u"0");
         },
         "Max. Connections Error", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(openAdd());
        ::SetDlgItemText(general(), IDC_SITE_URL, c.mask);
        next();
        if (c.onAdvanced) {
            ASSERT_TRUE(::IsWindowVisible(advanced()));
            boxes();
            c.onAdvanced(*this);
            next();
        }
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        EXPECT_FALSE(dialog.ended());
        EXPECT_TRUE(::IsWindowVisible(c.page ? advanced() : general()));
        dialog.close();
        EXPECT_EQ(g_SiteList.GetCount(), 1);
    }
}

TEST_F(SiteWizardTest, PropertiesChangeTheSiteOnlyOnFinish) {
    const int index = addSite(u"files.example.com", kSiteHttp, u"ann");
    addSite(u"other.example.com", kSiteHttp);
    ASSERT_TRUE(openProperties(index));
    EXPECT_EQ(text(general(), IDC_SITE_URL), "files.example.com");
    EXPECT_TRUE(checked(general(), IDC_SITE_LOGIN));
    EXPECT_EQ(text(general(), IDC_SITE_USER), "ann");
    ::SetDlgItemText(general(), IDC_SITE_USER, u"bob");
    next();  // its own mask is no duplicate
    ASSERT_TRUE(::IsWindowVisible(advanced()));
    click(advanced(), IDC_SITE_FTP);
    previous();
    previous();  // Cancel on the first page
    EXPECT_EQ(dialog.result(), IDCANCEL);
    const CSiteRecord* site = g_SiteList.GetSite(index);
    EXPECT_EQ(plat::toUtf8(site->m_strUser.GetString()), "ann");
    EXPECT_EQ(site->m_dwProtocols, kSiteHttp);

    ASSERT_TRUE(openProperties(index));
    ::SetDlgItemText(general(), IDC_SITE_USER, u"bob");
    click(general(), IDC_SITE_SET_GROUP);
    next();
    click(advanced(), IDC_SITE_FTP);
    click(advanced(), IDC_SITE_PASSIVE);
    next();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(plat::toUtf8(site->m_strUser.GetString()), "bob");
    EXPECT_EQ(site->m_dwProtocols, kSiteHttp | kSiteFtp);
    EXPECT_EQ(site->m_dwSourceSwitches, kSitePassiveMode);
    ASSERT_TRUE(site->m_group);
    EXPECT_EQ(site->m_group.As<CDownloadGroup>()->m_dwId, 0u) << "the group of Downloads.dwNewGroupID";
}

TEST_F(SiteWizardTest, TheGroupChosenInThePickerBecomesTheSitesGroup) {
    const struct {
        const char16_t* picked;
        const char16_t* group;  // null: none
    } cases[] = {{u"Audio", u"Audio"}, {u"All Groups", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.picked));
        while (g_SiteList.GetCount() > 0) g_SiteList.RemoveSite(*g_SiteList.GetSite(0));
        ASSERT_TRUE(openAdd());
        EXPECT_FALSE(::IsWindowVisible(picker()));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(general(), IDC_SITE_NEW_GROUP)));
        EXPECT_EQ(pickerText(), "Other") << "the group of Downloads.dwNewGroupID";
        click(general(), IDC_SITE_SET_GROUP);
        EXPECT_TRUE(::IsWindowVisible(picker()));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(general(), IDC_SITE_NEW_GROUP)));
        ::SetDlgItemText(general(), IDC_SITE_URL, u"music.example.com");
        pick(c.picked);
        next();
        next();
        ASSERT_EQ(dialog.result(), IDOK);
        ASSERT_EQ(g_SiteList.GetCount(), 1);
        const CRefPtr& group = g_SiteList.GetSite(0)->m_group;
        if (!c.group) {
            EXPECT_FALSE(group);
            continue;
        }
        ASSERT_TRUE(group);
        EXPECT_EQ(group.As<CDownloadGroup>()->m_dwId, groupNamed(c.group)->m_dwId);
    }
}

TEST_F(SiteWizardTest, PlusGroupAddsUnderTheChosenGroupAndChoosesTheNewOne) {
    ASSERT_TRUE(openAdd());
    click(general(), IDC_SITE_SET_GROUP);
    pick(u"Audio");
    HWND button = ::GetDlgItem(general(), IDC_SITE_NEW_GROUP);
    // Posted: the Group Properties dialog runs modally inside the click, on the wizard's thread.
    ::PostMessage(general(), WM_COMMAND, MAKEWPARAM(IDC_SITE_NEW_GROUP, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    HWND properties = nullptr;
    // Its soft keys come last in its set-up: then it is ready for the user.
    testsupport::waitUntil([&] {
        properties = ::FindWindow(nullptr, u"Group Properties");
        return properties && ::SHFindMenuBar(properties);
    });
    ASSERT_NE(properties, nullptr);
    ::SendMessage(properties, WM_NULL, 0, 0);  // answered once its thread waits for the user
    // The parent picker's text is the dialog thread's to write: read until it shows or the time is up.
    HWND parentText = ::GetDlgItem(::GetDlgItem(properties, IDC_GROUP_PARENT), CComboTreeCtrl::IDC_EDIT);
    WCHAR parent[64] = {};
    testsupport::waitUntil([&] {
        ::GetWindowText(parentText, parent, 64);
        return plat::toUtf8(parent) == "Audio";
    });
    EXPECT_EQ(plat::toUtf8(parent), "Audio");
    ::SetDlgItemText(properties, IDC_GROUP_NAME, u"Live");
    ::SetDlgItemText(properties, IDC_GROUP_EXTENSIONS, u"flac");
    ::PostMessage(properties, WM_COMMAND, IDOK, 0);
    testsupport::waitUntil([&] { return !::IsWindow(properties); });
    if (::IsWindow(properties)) ::PostMessage(properties, WM_COMMAND, IDCANCEL, 0);  // lets the wizard close
    ASSERT_FALSE(::IsWindow(properties)) << ::testing::PrintToString(boxes());

    EXPECT_EQ(pickerText(), "Live");
    HWND tree = ::GetDlgItem(general(), CComboTreeCtrl::IDC_TREE);
    EXPECT_NE(TreeChildNamed(tree, FindTreeItem(tree, TreeNext(tree, nullptr, TVGN_ROOT), u"Audio"), u"Live"), nullptr);
    CDownloadGroup* live = groupNamed(u"Live");
    ASSERT_NE(live, nullptr);
    const CGroupNode* node = g_GroupStore.FindNode(live);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_pParent->GetGroup(), groupNamed(u"Audio"));

    ::SetDlgItemText(general(), IDC_SITE_URL, u"live.example.com");
    next();
    next();
    ASSERT_EQ(dialog.result(), IDOK);
    ASSERT_TRUE(g_SiteList.GetSite(0)->m_group);
    EXPECT_EQ(g_SiteList.GetSite(0)->m_group.As<CDownloadGroup>()->m_dwId, live->m_dwId);
    g_GroupStore.RemoveGroup(live);
}

TEST_F(SiteWizardTest, ThePasswordIsMasked) {
    ASSERT_TRUE(openAdd());
    EXPECT_TRUE(::GetWindowLong(::GetDlgItem(general(), IDC_SITE_PASSWORD), GWL_STYLE) & ES_PASSWORD);
}

TEST_F(SiteWizardTest, Looks) {
    addSite(u"files.example.com", kSiteHttp | kSiteHttps, u"ann");
    ASSERT_TRUE(openProperties(0));
    click(general(), IDC_SITE_SET_GROUP);
    dialog.expectLooks("site-general");
    next();
    click(advanced(), IDC_SITE_MAX_CONNECTIONS);
    dialog.expectLooks("site-advanced");
}

}  // namespace
