// The option dialogs: each key shown, checked and written back on OK and left alone on Cancel, except what acts
// at once (a speed selection, a usage radio, "Suggest" and "Delete all Passwords"); the manager takes what the
// Speed and Mirror dialogs wrote.
#include "OptionDialogs.h"
#include "ModalDialog.h"

#include "FakeJob.h"

#include "DownloadsManager.h"
#include "History.h"
#include "Scaling.h"
#include "Settings.h"
#include "Sites.h"

#include <array>
#include <atomic>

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

// 0 days would purge every record at once: a limit is a number of days from 1 up, and a refused OK changes nothing.
TEST_F(OptionDialog, HistoryRefusesALimitOutsideItsRange) {
    struct Case {
        const char16_t* days;
        const char* message;
    } cases[] = {
        {u"", "Enter a number greater than 0"},
        {u"0", "Enter a number greater than 0"},
        {u"-3", "Enter a number greater than 0"},
        {u"4294967297", "Enter a number less than 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.days));
        g_Settings.DRecords.bDRUse = 1;
        g_Settings.DRecords.dwDRKeep = 15;
        g_UrlHistory.Clear();
        g_UrlHistory.Add(u"http://example.com/a.zip");
        ASSERT_TRUE(open<CHistorySettingsDlg>(u"History"));
        dialog.click(IDC_HS_CLEAR);
        dialog.type(IDC_HS_DAYS, c.days);
        dialog.command(IDOK);
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        EXPECT_FALSE(dialog.ended());
        dialog.close();
        EXPECT_EQ(g_Settings.DRecords.dwDRKeep.load(), 15u);
        EXPECT_EQ(g_UrlHistory.GetCount(), 1) << "a refused OK clears nothing";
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

// The minutes are checked before they are turned into milliseconds, so that a large number never wraps.
TEST_F(OptionDialog, BrowserAutoSaveIsCheckedBeforeItIsMultiplied) {
    struct Case {
        const char16_t* minutes;
        const char* message;  // null: accepted
        DWORD dwAI;
    } cases[] = {
        {u"71582", nullptr, 71582u * 60000u},
        {u"-5", nullptr, 3 * 60000},
        {u"71583", "Enter a number less than 71582", 0},
        {u"4294967297", "Enter a number less than 71582", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.minutes));
        g_Settings.Downloads.dwAI = 600000;
        g_Settings.Internet.bInterceptIE = 1;
        ASSERT_TRUE(open<CPocketIESettingsDlg>(u"Pocket IE Settings"));
        dialog.click(IDC_IE_INTERCEPT);
        dialog.type(IDC_IE_AUTO_SAVE, c.minutes);
        dialog.command(IDOK);
        if (c.message) {
            EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
            EXPECT_FALSE(dialog.ended());
            dialog.close();
            EXPECT_EQ(g_Settings.Downloads.dwAI.load(), 600000u);
            EXPECT_EQ(g_Settings.Internet.bInterceptIE.load(), 1u) << "a refused OK writes nothing";
            continue;
        }
        EXPECT_EQ(dialog.result(), IDOK);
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

// ---- Speed and Mirror

// The dialog notes, on its own thread, which control has the focus once an OK was handled.
template <class Dialog>
class NotingFocus : public Dialog {
public:
    explicit NotingFocus(std::atomic<HWND>& focus) : Dialog(nullptr), m_focus(focus) {}

protected:
    void OnOK() override {
        Dialog::OnOK();
        m_focus = ::GetFocus();
    }

private:
    std::atomic<HWND>& m_focus;
};

using Limits = std::array<DWORD, 4>;  // connections, per server, downloads, speed limit

Limits limitsOf(const TrafficProfile& profile) {
    return {profile.dwConnections, profile.dwConnectionsPerSite, profile.dwDownloads, profile.dwSpeedLimit};
}

Limits storedLimits(int usage) {
    const auto& c = g_Settings.Connections;
    return {c.dwMC[usage].load(), c.dwMCS[usage].load(), c.dwMD[usage].load(), c.dwT[usage].load()};
}

class SpeedAndMirror : public OptionDialog {
protected:
    void SetUp() override {
        OptionDialog::SetUp();
        TrafficProfile* profiles = g_DownloadsManager.GetProfiles();
        profiles[0] = {2, 1, 1, 2048};
        profiles[1] = {kNoTrafficLimit, 3, 2, 20480};
        profiles[2] = {8, 4, 2, kNoTrafficLimit};
        g_Settings.Connections.dwCurType = 4;
        g_Settings.Connections.dwCT = 0;
        g_DownloadsManager.SetTrafficMode(0);
        g_Settings.General.bConnectionManager = 0;

        g_Settings.Downloads.dwSMirrorS = 0;
        g_Settings.Downloads.strMirrorServer1 = u"http://first.example/?q=%s";
        g_Settings.Downloads.strMirrorServer2 = u"http://second.example/?q=%s";
        g_Settings.Mirrors.bAutoSearch = 1;
        g_Settings.Mirrors.dwFileSize = 1048576;
        g_Settings.Mirrors.dwMirrCount = kNoTrafficLimit;
        g_Settings.Mirrors.bSpeed = 0;
        g_Settings.Mirrors.dwTime = 0;
    }

    bool openSpeed() { return openNotingFocus<CConnectionTypeDlg>(u"Connection Type Selection"); }
    bool openMirror() { return openNotingFocus<CMirrorSettingsDlg>(u"Mirror Settings"); }
    template <class Dialog>
    bool openNotingFocus(const char16_t* caption) {
        focus = nullptr;
        return dialog.open(caption, [this] {
            NotingFocus<Dialog> options(focus);
            return static_cast<int>(options.DoModal());
        });
    }
    void selectSpeed(int speed) {
        ::SendMessage(dialog.item(IDC_CT_SPEED), CB_SETCURSEL, speed, 0);
        ::SendMessage(dialog.window(), WM_COMMAND, MAKEWPARAM(IDC_CT_SPEED, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(dialog.item(IDC_CT_SPEED)));
    }
    int selection(int combo) { return static_cast<int>(::SendMessage(dialog.item(combo), CB_GETCURSEL, 0, 0)); }
    // An OK that must be refused: the one message, the dialog still open, the field focused with its whole text
    // selected.
    void expectRefused(const char* message, int field) {
        dialog.command(IDOK);
        EXPECT_EQ(boxes(), std::vector<std::string>{message});
        EXPECT_FALSE(dialog.ended());
        EXPECT_EQ(focus.load(), dialog.item(field));
        const auto selected = static_cast<DWORD>(::SendMessage(dialog.item(field), EM_GETSEL, 0, 0));
        EXPECT_EQ(selected, static_cast<DWORD>(dialog.text(field).size()) << 16);
    }

    std::atomic<HWND> focus{nullptr};
};

TEST_F(SpeedAndMirror, SpeedShowsTheUsageProfileAndTheUsageActsAtOnce) {
    struct Case {
        int radio;
        bool connectionsShown;
        std::string connections, perServer, downloads, speedLimit;
        int unit;  // -1: the row is hidden
    } cases[] = {
        {IDC_CT_MIN, true, "2", "1", "1", "2048", 0},
        {IDC_CT_MEDIUM, false, "2", "3", "2", "20", 1},
        {IDC_CT_MAX, true, "8", "4", "2", "No Limit", -1},
    };
    ASSERT_TRUE(openSpeed());
    EXPECT_EQ(selection(IDC_CT_SPEED), 4);
    EXPECT_EQ(dialog.text(IDC_CT_SPEED), "128 Kb/s");
    EXPECT_FALSE(checked(IDC_CT_CONNECTION_MANAGER));
    EXPECT_EQ(::SendMessage(dialog.item(IDC_CT_SPEED), CB_GETCOUNT, 0, 0), 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        dialog.click(c.radio);
        EXPECT_EQ(g_Settings.Connections.dwCT.load(), DWORD(c.radio - IDC_CT_MIN));
        EXPECT_EQ(g_DownloadsManager.GetTrafficMode(), DWORD(c.radio - IDC_CT_MIN));
        EXPECT_TRUE(checked(c.radio));
        EXPECT_EQ(checked(IDC_CT_MAX_CONNECTIONS), c.connectionsShown);
        EXPECT_EQ(visible(IDC_CT_CONNECTIONS), c.connectionsShown);
        EXPECT_EQ(visible(IDC_CT_CONNECTIONS_SPIN), c.connectionsShown);
        EXPECT_EQ(dialog.text(IDC_CT_CONNECTIONS), c.connections) << "an unlimited field keeps its last number";
        EXPECT_EQ(dialog.text(IDC_CT_PER_SERVER), c.perServer);
        EXPECT_EQ(dialog.text(IDC_CT_DOWNLOADS), c.downloads);
        EXPECT_EQ(dialog.text(IDC_CT_SPEED_LIMIT), c.speedLimit);
        for (int id : {IDC_CT_SPEED_LIMIT_LABEL, IDC_CT_SPEED_LIMIT, IDC_CT_SPEED_UNIT})
            EXPECT_EQ(visible(id), c.unit >= 0) << id;
        if (c.unit >= 0) {
            EXPECT_EQ(selection(IDC_CT_SPEED_UNIT), c.unit);
        }
    }
    dialog.click(IDC_CT_MAX_CONNECTIONS);
    EXPECT_FALSE(visible(IDC_CT_CONNECTIONS)) << "the field follows its check box";
    dialog.command(IDCANCEL);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_EQ(g_Settings.Connections.dwCT.load(), 2u) << "the usage acted at once";
    EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[2]), (Limits{8, 4, 2, kNoTrafficLimit}));
}

TEST_F(SpeedAndMirror, SpeedOkChecksEveryNumberBeforeItChangesAnything) {
    struct Case {
        const char* what;
        int field;
        const char16_t* text;
        const char* message;  // null: accepted
        Limits stored;
        int unit = 0;  // of the speed limit
    } cases[] = {
        {"20 per server", IDC_CT_PER_SERVER, u"20", nullptr, {2, 20, 1, 2048}},
        {"21 per server", IDC_CT_PER_SERVER, u"21", "Enter a number less than 20", {}},
        {"no connection", IDC_CT_CONNECTIONS, u"0", "Enter a number greater than 0", {}},
        {"a negative count", IDC_CT_CONNECTIONS, u"-1", "Enter a number greater than 0", {}},
        {"a count past 32 bits", IDC_CT_CONNECTIONS, u"4294967298", "Enter a number less than 32767", {}},
        {"no number", IDC_CT_DOWNLOADS, u"many", "Enter a number greater than 0", {}},
        {"no speed", IDC_CT_SPEED_LIMIT, u"0", "Enter a number greater than 0", {}},
        {"an empty speed", IDC_CT_SPEED_LIMIT, u"", "Enter a number greater than 0", {}},
        {"a speed past 32 bits", IDC_CT_SPEED_LIMIT, u"4294967296", "Enter a number less than 4294967294", {}},
        {"a negative speed", IDC_CT_SPEED_LIMIT, u"-5", "Enter a number greater than -1", {}, 1},
        {"a speed in KB/s", IDC_CT_SPEED_LIMIT, u"3", nullptr, {2, 1, 1, 3072}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_DownloadsManager.GetProfiles()[0] = {2, 1, 1, 2048};
        g_Settings.Connections.dwMC[0] = 0;
        ASSERT_TRUE(openSpeed());
        dialog.type(c.field, c.text);
        ::SendMessage(dialog.item(IDC_CT_SPEED_UNIT), CB_SETCURSEL, c.unit, 0);
        if (c.message) {
            expectRefused(c.message, c.field);
            EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[0]), (Limits{2, 1, 1, 2048}));
            EXPECT_EQ(g_Settings.Connections.dwMC[0].load(), 0u) << "nothing is stored";
            dialog.close();
            continue;
        }
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[0]), c.stored);
        EXPECT_EQ(storedLimits(0), c.stored);
    }
}

// The speed limit and the mirror's smallest size: an OK that touched them stores what they held; a typed decimal
// is read as one.
TEST_F(SpeedAndMirror, ValuesWithAUnitKeepTheirBytesAndTakeTypedDecimals) {
    const struct {
        DWORD given;
        const char16_t* typed;  // null: untouched
        int unit;
        DWORD stored;
    } cases[] = {
        {10000, nullptr, 0, 10000},     {1536, nullptr, 0, 1536},         {1048577, nullptr, 0, 1048577},
        {150000, nullptr, 0, 150000},   {2048, u"1.5", 2, 1572864},       {2048, u"0.75", 1, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        g_DownloadsManager.GetProfiles()[0].dwSpeedLimit = c.given;
        g_Settings.Mirrors.dwFileSize = std::max<DWORD>(c.given, 102400);
        for (int ok = 0; ok < 2; ++ok) {
            ASSERT_TRUE(openSpeed());
            if (c.typed) {
                dialog.type(IDC_CT_SPEED_LIMIT, c.typed);
                ::SendMessage(dialog.item(IDC_CT_SPEED_UNIT), CB_SETCURSEL, c.unit, 0);
            }
            dialog.command(IDOK);
            ASSERT_EQ(dialog.result(), IDOK) << (boxes().empty() ? "" : boxes()[0]);
            ASSERT_TRUE(openMirror());
            dialog.command(IDOK);
            ASSERT_EQ(dialog.result(), IDOK);
        }
        EXPECT_EQ(g_DownloadsManager.GetProfiles()[0].dwSpeedLimit, c.stored);
        EXPECT_EQ(storedLimits(0)[3], c.stored);
        EXPECT_EQ(g_Settings.Mirrors.dwFileSize.load(), std::max<DWORD>(c.given, 102400));
    }
}

TEST_F(SpeedAndMirror, SpeedOkStoresAllThreeProfilesAndMaxKeepsNoSpeedLimit) {
    g_Settings.Connections.dwCT = 2;
    g_DownloadsManager.SetTrafficMode(2);
    ASSERT_TRUE(openSpeed());
    EXPECT_FALSE(visible(IDC_CT_SPEED_LIMIT));
    EXPECT_EQ(dialog.text(IDC_CT_SPEED_LIMIT), "No Limit");
    dialog.type(IDC_CT_CONNECTIONS, u"12");
    dialog.click(IDC_CT_MAX_DOWNLOADS);
    dialog.click(IDC_CT_CONNECTION_MANAGER);
    dialog.command(IDOK);
    ASSERT_EQ(dialog.result(), IDOK);
    const Limits expected[] = {{2, 1, 1, 2048}, {kNoTrafficLimit, 3, 2, 20480}, {12, 4, kNoTrafficLimit, kNoTrafficLimit}};
    for (int usage = 0; usage < 3; ++usage) {
        EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[usage]), expected[usage]) << usage;
        EXPECT_EQ(storedLimits(usage), expected[usage]) << usage;
    }
    EXPECT_EQ(g_Settings.General.bConnectionManager.load(), 1u);
    EXPECT_EQ(g_Settings.Connections.dwCurType.load(), 4u);
}

TEST_F(SpeedAndMirror, SpeedSelectionAppliesItsPresetAtOnceAndCancelKeepsIt) {
    ASSERT_TRUE(openSpeed());
    selectSpeed(10);
    EXPECT_EQ(g_Settings.Connections.dwCurType.load(), 10u);
    EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[0]), (Limits{20, 5, 4, 204800}));
    EXPECT_EQ(dialog.text(IDC_CT_CONNECTIONS), "20");
    EXPECT_EQ(dialog.text(IDC_CT_SPEED_LIMIT), "200");
    EXPECT_EQ(selection(IDC_CT_SPEED_UNIT), 1);
    dialog.type(IDC_CT_CONNECTIONS, u"7");
    dialog.click(IDC_CT_CONNECTION_MANAGER);
    dialog.command(IDCANCEL);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_EQ(g_Settings.Connections.dwCurType.load(), 10u);
    EXPECT_EQ(limitsOf(g_DownloadsManager.GetProfiles()[0]), (Limits{20, 5, 4, 204800})) << "7 was not taken";
    EXPECT_EQ(g_Settings.General.bConnectionManager.load(), 0u);
}

TEST_F(SpeedAndMirror, MirrorShowsItsKeys) {
    g_Settings.Downloads.dwSMirrorS = 1;
    g_Settings.Mirrors.dwMirrCount = 4;
    g_Settings.Mirrors.bSpeed = 1;
    g_Settings.Mirrors.dwTime = 0;
    ASSERT_TRUE(openMirror());
    EXPECT_EQ(dialog.text(IDC_MS_TEMPLATE), "http://second.example/?q=%s");
    EXPECT_TRUE(checked(IDC_MS_AUTO_SEARCH));
    EXPECT_EQ(dialog.text(IDC_MS_FILE_SIZE), "1024");
    EXPECT_EQ(selection(IDC_MS_FILE_SIZE_UNIT), 1);
    EXPECT_TRUE(checked(IDC_MS_MAX_MIRRORS));
    EXPECT_EQ(dialog.text(IDC_MS_MIRRORS), "4");
    EXPECT_EQ(dialog.text(IDC_MS_MINUTES), "60") << "0 minutes are shown as 60";
    struct Switch {
        int check;
        std::vector<int> dependents;
    } switches[] = {
        {IDC_MS_AUTO_SEARCH, {IDC_MS_FILE_SIZE_LABEL, IDC_MS_FILE_SIZE, IDC_MS_FILE_SIZE_UNIT}},
        {IDC_MS_MAX_MIRRORS, {IDC_MS_MIRRORS, IDC_MS_MIRRORS_SPIN}},
        {IDC_MS_CHECK_SPEED, {IDC_MS_MINUTES, IDC_MS_EVERY_LABEL, IDC_MS_MINUTES_SPIN, IDC_MS_MINUTES_LABEL}},
    };
    for (const Switch& s : switches) {
        for (int id : s.dependents) EXPECT_TRUE(visible(id)) << id;
        dialog.click(s.check);
        for (int id : s.dependents) EXPECT_FALSE(visible(id)) << id;
    }
    dialog.close();
    g_Settings.Mirrors.dwMirrCount = kNoTrafficLimit;
    ASSERT_TRUE(openMirror());
    EXPECT_FALSE(checked(IDC_MS_MAX_MIRRORS));
    EXPECT_EQ(dialog.text(IDC_MS_MIRRORS), "10");
}

TEST_F(SpeedAndMirror, SuggestSwapsTheTemplatesAtOnceAndCancelKeepsOnlyThat) {
    struct Case {
        int suggestions;
        std::string shown;
        DWORD choice;
    } cases[] = {{1, "http://second.example/?q=%s", 1}, {2, "http://first.example/?q=%s", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggestions);
        g_Settings.Downloads.dwSMirrorS = 0;
        ASSERT_TRUE(openMirror());
        EXPECT_EQ(dialog.text(IDC_MS_TEMPLATE), "http://first.example/?q=%s");
        for (int i = 0; i < c.suggestions; ++i) {
            dialog.type(IDC_MS_TEMPLATE, u"typed over");
            dialog.click(IDC_MS_SUGGEST);
        }
        EXPECT_EQ(dialog.text(IDC_MS_TEMPLATE), c.shown);
        EXPECT_EQ(g_Settings.Downloads.dwSMirrorS.load(), c.choice);
        dialog.type(IDC_MS_FILE_SIZE, u"1");
        dialog.click(IDC_MS_AUTO_SEARCH);
        dialog.command(IDCANCEL);
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(g_Settings.Downloads.dwSMirrorS.load(), c.choice);
        EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.strMirrorServer1.Get().GetString()), "http://first.example/?q=%s");
        EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.strMirrorServer2.Get().GetString()), "http://second.example/?q=%s");
        EXPECT_EQ(g_Settings.Mirrors.dwFileSize.load(), 1048576u);
        EXPECT_EQ(g_Settings.Mirrors.bAutoSearch.load(), 1u);
    }
}

TEST_F(SpeedAndMirror, MirrorOkChecksItsNumbersBeforeItWritesAny) {
    struct Case {
        const char* what;
        const char16_t* size;
        int unit;
        bool limitMirrors;
        const char16_t* mirrors;
        const char* message;  // null: accepted or, with an empty size, silently refused
        int field;
        DWORD fileSize, mirrorCount;
    } cases[] = {
        {"10 KB is raised", u"10", 1, true, u"3", nullptr, 0, 102400, 3},
        {"200 KB", u"200", 1, false, u"3", nullptr, 0, 204800, kNoTrafficLimit},
        {"5 MB", u"5", 2, true, u"32767", nullptr, 0, 5242880, 32767},
        {"no mirror", u"200", 1, true, u"0", "Enter a number greater than 0", IDC_MS_MIRRORS, 0, 0},
        {"mirrors past 32 bits", u"200", 1, true, u"4294967297", "Enter a number less than 32767", IDC_MS_MIRRORS, 0, 0},
        {"a size past 32 bits", u"4096", 2, true, u"3", "Enter a number less than 4095", IDC_MS_FILE_SIZE, 0, 0},
        {"no unit", u"200", -1, true, u"3", "Unit selection error", IDC_MS_FILE_SIZE_UNIT, 0, 0},
        {"an empty size", u"", 1, true, u"3", nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Settings.Mirrors.dwFileSize = 1048576;
        g_Settings.Mirrors.dwMirrCount = 9;
        ASSERT_TRUE(openMirror());
        dialog.type(IDC_MS_FILE_SIZE, c.size);
        ::SendMessage(dialog.item(IDC_MS_FILE_SIZE_UNIT), CB_SETCURSEL, c.unit, 0);
        if (!c.limitMirrors) dialog.click(IDC_MS_MAX_MIRRORS);
        dialog.type(IDC_MS_MIRRORS, c.mirrors);
        const bool accepted = !c.message && c.fileSize != 0;
        if (c.message && c.field != IDC_MS_FILE_SIZE_UNIT) {
            expectRefused(c.message, c.field);
        } else {
            dialog.command(IDOK);
            EXPECT_EQ(boxes(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        }
        if (!accepted) {
            EXPECT_FALSE(dialog.ended());
            EXPECT_EQ(g_Settings.Mirrors.dwFileSize.load(), 1048576u) << "nothing is written";
            EXPECT_EQ(g_Settings.Mirrors.dwMirrCount.load(), 9u);
            dialog.close();
            continue;
        }
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(g_Settings.Mirrors.dwFileSize.load(), c.fileSize);
        EXPECT_EQ(g_Settings.Mirrors.dwMirrCount.load(), c.mirrorCount);
    }
}

TEST_F(SpeedAndMirror, MirrorOkWritesTheShownTemplateAndReachesEveryDownload) {
    SetDownloadJobFactory(&FakeJob::Create);
    CRefPtr download;
    CreateNewDownload(download);
    g_DownloadsManager.AppendDownload(download);
    FakeJob* job = FakeJob::Of(download);
    g_Settings.Downloads.dwSMirrorS = 1;
    ASSERT_TRUE(openMirror());
    dialog.type(IDC_MS_TEMPLATE, u"http://mine.example/?f=%s");
    dialog.type(IDC_MS_FILE_SIZE, u"300");
    dialog.click(IDC_MS_MAX_MIRRORS);
    dialog.type(IDC_MS_MIRRORS, u"5");
    dialog.click(IDC_MS_CHECK_SPEED);
    dialog.type(IDC_MS_MINUTES, u"15");
    dialog.command(IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(g_Settings.Downloads.dwSMirrorS.load(), 1u);
    EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.strMirrorServer2.Get().GetString()), "http://mine.example/?f=%s");
    EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.strMirrorServer1.Get().GetString()), "http://first.example/?q=%s");
    EXPECT_EQ(g_Settings.Mirrors.bSpeed.load(), 1u);
    EXPECT_EQ(g_Settings.Mirrors.dwTime.load(), 15u);
    EXPECT_EQ(job->mirrorMinFileSize.load(), 300u * 1024);
    EXPECT_EQ(job->maxMirrors.load(), 5u);
    EXPECT_NE(job->measureMirrors.load(), 0);
    EXPECT_EQ(job->mirrorCheckInterval.load(), 15u);
    g_DownloadsManager.EraseAt(0);
    InstallDownloadJobFactory();
}

// The search address takes the dialog's width on a landscape screen too, and again when the screen turns; its
// Suggest button keeps to its right end.
TEST_F(SpeedAndMirror, TheMirrorSearchAddressSpansTheDialogOnEveryScreen) {
    auto rightOf = [&](int id) {
        RECT r;
        ::GetWindowRect(dialog.item(id), &r);
        ::MapWindowPoints(nullptr, dialog.window(), reinterpret_cast<POINT*>(&r), 2);
        return r.right;
    };
    auto expectSpanning = [&](const char* when) {
        RECT client;
        ::GetClientRect(dialog.window(), &client);
        EXPECT_GE(rightOf(IDC_MS_TEMPLATE), client.right - 2 * DlgMargin()) << when;
        EXPECT_LE(rightOf(IDC_MS_TEMPLATE), client.right) << when;
        EXPECT_EQ(rightOf(IDC_MS_SUGGEST), rightOf(IDC_MS_TEMPLATE)) << when;
    };
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    struct TurnedBack {
        ~TurnedBack() { plat::turnScreen(plat::gfx::Orientation::Portrait); }
    } turnedBack;
    ASSERT_TRUE(openMirror());
    expectSpanning("opened on a landscape screen");
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Portrait));
    expectSpanning("turned to portrait");
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    expectSpanning("and back");
    dialog.close();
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
    dialog.close();

    TrafficProfile* profiles = g_DownloadsManager.GetProfiles();
    profiles[0] = {3, 2, 1, 20480};
    g_Settings.Connections.dwCurType = 7;
    g_Settings.Connections.dwCT = 0;
    g_Settings.General.bConnectionManager = 1;
    ASSERT_TRUE(open<CConnectionTypeDlg>(u"Connection Type Selection"));
    dialog.expectLooks("connection-type");
    dialog.close();
    g_Settings.Downloads.dwSMirrorS = 0;
    g_Settings.Downloads.strMirrorServer1 = u"http://mirrors.example/find?file=%s";
    g_Settings.Mirrors.bAutoSearch = 1;
    g_Settings.Mirrors.dwFileSize = 1048576;
    g_Settings.Mirrors.dwMirrCount = 10;
    g_Settings.Mirrors.bSpeed = 1;
    g_Settings.Mirrors.dwTime = 30;
    ASSERT_TRUE(open<CMirrorSettingsDlg>(u"Mirror Settings"));
    dialog.expectLooks("mirror-settings");
}

}  // namespace
