// The History, Miscellaneous and Site Manager option dialogs: each key shown, written back on OK and left alone
// on Cancel, and "Delete all Passwords" acting at once.
#include "OptionDialogs.h"
#include "ModalDialog.h"

#include "History.h"
#include "Settings.h"
#include "Sites.h"

namespace {

class OptionDialog : public MoreDialogTest {
protected:
    template <class Dialog>
    bool open(const char16_t* caption) {
        return dialog.open(caption, [] {
            Dialog options(nullptr);
            return static_cast<int>(options.DoModal());
        });
    }
    bool checked(int id) { return ::IsDlgButtonChecked(dialog.window(), id) == BST_CHECKED; }
    bool visible(int id) { return ::IsWindowVisible(dialog.item(id)) != FALSE; }
};

TEST_F(OptionDialog, HistoryKeepsItsLimitOnlyWhileSaving) {
    struct Case {
        const char* what;
        bool save, limit;
        const char16_t* days;
        DWORD bDRUse, dwDRKeep;
    } cases[] = {
        {"limited", true, true, u"30", 1, 30},
        {"unlimited", true, false, u"30", 1, 0xFFFFFFFF},
        {"not saved keeps the limit", false, true, u"30", 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Settings.DRecords.bDRUse = 1;
        g_Settings.DRecords.dwDRKeep = 15;
        ASSERT_TRUE(open<CHistorySettingsDlg>(u"History"));
        EXPECT_TRUE(checked(IDC_HS_SAVE));
        EXPECT_TRUE(checked(IDC_HS_LIMIT));
        EXPECT_EQ(dialog.text(IDC_HS_DAYS), "15");
        if (!c.limit) dialog.click(IDC_HS_LIMIT);
        dialog.type(IDC_HS_DAYS, c.days);
        if (!c.save) dialog.click(IDC_HS_SAVE);
        EXPECT_EQ(visible(IDC_HS_LIMIT), c.save);
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(g_Settings.DRecords.bDRUse.load(), c.bDRUse);
        EXPECT_EQ(g_Settings.DRecords.dwDRKeep.load(), c.dwDRKeep);
    }
}

TEST_F(OptionDialog, HistoryClearsBothHistoriesOnlyOnOk) {
    g_UrlHistory.Add(u"http://example.com/a.zip");
    g_FolderHistory.Add(u"\\My Documents");
    for (UINT key : {IDCANCEL, IDOK}) {
        ASSERT_TRUE(open<CHistorySettingsDlg>(u"History"));
        EXPECT_TRUE(::IsWindowEnabled(dialog.item(IDC_HS_CLEAR)));
        dialog.click(IDC_HS_CLEAR);
        dialog.command(key);
        dialog.result();
        EXPECT_EQ(g_UrlHistory.GetCount() == 0, key == IDOK);
        EXPECT_EQ(g_FolderHistory.GetCount() == 0, key == IDOK);
    }
    ASSERT_TRUE(open<CHistorySettingsDlg>(u"History"));
    EXPECT_FALSE(::IsWindowEnabled(dialog.item(IDC_HS_CLEAR))) << "nothing left to clear";
}

TEST_F(OptionDialog, BrowserSettingsRoundTrip) {
    struct Case {
        const char16_t* minutes;
        DWORD dwAI;
    } cases[] = {{u"1", 3 * 60000}, {u"20", 20 * 60000}};
    for (const Case& c : cases) {
        g_Settings.Internet.bInterceptIE = 1;
        g_Settings.General.bAllowScheduledWakeup = 0;
        g_Settings.Internet.strExcExt = u"jpg gif";
        g_Settings.Downloads.dwAI = 600000;
        ASSERT_TRUE(open<CPocketIESettingsDlg>(u"Pocket IE Settings"));
        EXPECT_TRUE(checked(IDC_IE_INTERCEPT));
        EXPECT_FALSE(checked(IDC_IE_WAKE_UP));
        EXPECT_EQ(dialog.text(IDC_IE_EXCLUDE), "jpg gif");
        EXPECT_EQ(dialog.text(IDC_IE_AUTO_SAVE), "10");
        dialog.click(IDC_IE_INTERCEPT);
        dialog.click(IDC_IE_WAKE_UP);
        dialog.type(IDC_IE_EXCLUDE, u"png");
        dialog.type(IDC_IE_AUTO_SAVE, c.minutes);
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(g_Settings.Internet.bInterceptIE.load(), 0u);
        EXPECT_EQ(g_Settings.General.bAllowScheduledWakeup.load(), 1u);
        EXPECT_EQ(plat::toUtf8(g_Settings.Internet.strExcExt.Get().GetString()), "png");
        EXPECT_EQ(g_Settings.Downloads.dwAI.load(), c.dwAI);
    }
}

TEST_F(OptionDialog, SiteManagerWritesItsSwitchesOnlyWhileManaging) {
    struct Case {
        const char* what;
        bool manage;
        int answer;
        bool clearOnExit;
        DWORD keep, manual, save;
    } cases[] = {
        {"ask and clear", true, IDC_SM_ASK, true, 1, 0, 0},
        {"don't ask, keep", true, IDC_SM_DONT_ASK, false, 1, 1, 1},
        {"not managed keeps the others", false, IDC_SM_ASK, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Settings.Sr.bKeepPassword = 1;
        g_Settings.Sr.bManual = 1;
        g_Settings.Sr.bSavePassword = 1;
        ASSERT_TRUE(open<CSiteMgrSettingsDlg>(u"Site Manager"));
        EXPECT_TRUE(checked(IDC_SM_DONT_ASK));
        EXPECT_FALSE(checked(IDC_SM_CLEAR_ON_EXIT));
        ::CheckRadioButton(dialog.window(), IDC_SM_ASK, IDC_SM_DONT_ASK, c.answer);
        if (c.clearOnExit) dialog.click(IDC_SM_CLEAR_ON_EXIT);
        if (!c.manage) dialog.click(IDC_SM_MANAGE);
        EXPECT_EQ(visible(IDC_SM_ASK), c.manage);
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(g_Settings.Sr.bKeepPassword.load(), c.keep);
        EXPECT_EQ(g_Settings.Sr.bManual.load(), c.manual);
        EXPECT_EQ(g_Settings.Sr.bSavePassword.load(), c.save);
    }
}

TEST_F(OptionDialog, DeleteAllPasswordsActsAtOnceWhenConfirmed) {
    CSiteRecord site;
    site.m_strAddressMask = u"files.example.com";
    site.m_dwProtocols = kSiteHttp;
    site.m_strUser = u"ann";
    site.m_strPassword = u"secret";
    const int index = g_SiteList.AddSite(site);
    struct Case {
        int answer;
        const char* user;
    } cases[] = {{IDNO, "ann"}, {IDYES, ""}};
    for (const Case& c : cases) {
        plat::MessageBoxResponder::queueAnswers({c.answer});
        ASSERT_TRUE(open<CSiteMgrSettingsDlg>(u"Site Manager"));
        dialog.command(ID_DELETE_ALL_PASSWORDS);
        EXPECT_EQ(boxes(), std::vector<std::string>{"Are you sure?"});
        dialog.command(IDCANCEL);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(plat::toUtf8(g_SiteList.GetSite(index)->m_strUser.GetString()), c.user);
    }
    g_SiteList.RemoveSite(*g_SiteList.GetSite(index));
}

TEST_F(OptionDialog, Looks) {
    g_Settings.Internet.bInterceptIE = 1;
    g_Settings.General.bAllowScheduledWakeup = 0;
    g_Settings.Internet.strExcExt = u"jpg gif png";
    g_Settings.Downloads.dwAI = 600000;
    g_Settings.DRecords.bDRUse = 1;
    g_Settings.DRecords.dwDRKeep = 15;
    g_UrlHistory.Clear();
    g_FolderHistory.Clear();
    g_Settings.Sr.bManual = 1;
    g_Settings.Sr.bSavePassword = 1;
    ASSERT_TRUE(open<CPocketIESettingsDlg>(u"Pocket IE Settings"));
    dialog.expectLooks("browser-settings");
    dialog.close();
    ASSERT_TRUE(open<CHistorySettingsDlg>(u"History"));
    dialog.expectLooks("history-settings");
    dialog.close();
    g_Settings.Sr.bKeepPassword = 1;
    ASSERT_TRUE(open<CSiteMgrSettingsDlg>(u"Site Manager"));
    dialog.expectLooks("site-manager-settings");
}

}  // namespace
