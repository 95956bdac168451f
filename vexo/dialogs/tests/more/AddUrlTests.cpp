// The Add URL dialog: the checks of OK, the log-in handed over only when asked for, and the options set through
// the Protocol and Proxy pages reaching the new source whatever its protocol.
#include "AddUrlDlg.h"
#include "ModalDialog.h"

#include "SettingsIds.h"
#include "vxD.h"
#include "testsupport/Wait.h"

namespace {

// Stands in for the settings pages: sets options on the scratch source the way the Protocol page would.
class AddUrlWithPages : public CAddUrlDlg {
public:
    using CAddUrlDlg::CAddUrlDlg;
    // Filled on the dialog's thread in the order the commands arrive, and copied to the outcome
    // once DoModal has returned.
    std::vector<UINT> pagesRun;

protected:
    // Takes the place of opening a settings window, so ID_ADDURL_PROTOCOL and ID_ADDURL_PROXY
    // return at once and the test can send them one after the other.
    void RunSourcePage(UINT command, HandleVector& downloads) override {
        pagesRun.push_back(command);
        // A reference into the download the dialog passed in: the writes below go straight to that
        // source, which is how the dialog gets them back. at() throws if the dialog passed no
        // download.
        SourceInfo& source = selection::sourceOf(downloads.at(0));
        source.dwFtpType = FTP_TYPE_TEXT;
        source.bCookies = 1;
        source.wRollback = 4096;
        source.strUserAgent.Assign(u"Agent/1");
        // Only the Proxy command sets a proxy, so a proxy in the outcome shows that this command
        // ran and that its change survived OK.
        if (command == ID_ADDURL_PROXY) {
            source.dwAccessType = ACCESS_PROXY;
            source.strProxy.Assign(u"127.0.0.1:3128");
        }
    }
};

// Copies of what the dialog held when it ended. The dialog object dies with the lambda that ran
// it, so the tests look at these instead, and only after dialog.result() has returned.
struct Outcome {
    std::string url, user, password;
    DWORD protocol = 0, ftpType = 0, cookies = 0, access = 0;
    std::string agent, proxy;
    std::vector<UINT> pagesRun;
};

class AddUrl : public MoreDialogTest {
protected:
    bool open() {
        return dialog.open(u"Add URL", [this] {
            AddUrlWithPages add(nullptr);
            // The fields are read after DoModal has returned and before add goes out of scope.
            // They are copied on Cancel as well as on OK.
            const int result = static_cast<int>(add.DoModal());
            outcome.url = plat::toUtf8(add.m_strUrl.GetString());
            outcome.user = plat::toUtf8(add.m_strUser.GetString());
            outcome.password = plat::toUtf8(add.m_strPassword.GetString());
            outcome.protocol = add.m_source.dwProtocol;
            outcome.ftpType = add.m_source.dwFtpType;
            outcome.cookies = add.m_source.bCookies;
            outcome.access = add.m_source.dwAccessType;
            outcome.agent = plat::toUtf8(add.m_source.strUserAgent.GetOrEmpty());
            outcome.proxy = plat::toUtf8(add.m_source.strProxy.GetOrEmpty());
            outcome.pagesRun = add.pagesRun;
            return result;
        });
    }
    // A member and not a local of the test, because the lambda on the dialog's thread may still
    // write to it after an assertion has left the test's body early.
    Outcome outcome;
};

// Rows with a message expect one box and a dialog that stays open. The accepted rows expect the
// address unchanged, and the user and password only if the log-in box was ticked.
TEST_F(AddUrl, OkChecksTheAddressAndTheLogIn) {
    struct Case {
        const char* what;
        const char16_t* url;
        bool login;
        const char16_t* user;
        const char* message;  // null: accepted
        int focus;
    } cases[] = {
        {"no path", u"http://mirror.example.com", false, u"", "Invalid URL", IDC_ADDURL_URL},
        {"no address", u"mirror", false, u"", "Invalid URL", IDC_ADDURL_URL},
        {"log-in without user", u"http://mirror.example.com/f.zip", true, u"", "User Name Empty", IDC_ADDURL_USER},
        {"log-in off", u"http://mirror.example.com/f.zip", false, u"ann", nullptr, 0},
        {"log-in on", u"ftp://mirror.example.com/f.zip", true, u"ann", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open());
        dialog.type(IDC_ADDURL_URL, c.url);
        if (c.login) dialog.click(IDC_ADDURL_LOGIN);
        // Typed even in the row where the log-in is off: "ann" and "pw" are then in the fields,
        // and the outcome must still be empty.
        dialog.type(IDC_ADDURL_USER, c.user);
        dialog.type(IDC_ADDURL_PASSWORD, u"pw");
        dialog.command(IDOK);
        if (c.message) {
            EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
            EXPECT_FALSE(dialog.ended());
            // The fixture has a single dialog, so a refused one is closed before the next row
            // opens its own.
            dialog.close();
            continue;
        }
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(outcome.url, plat::toUtf8(c.url));
        EXPECT_EQ(outcome.user, c.login ? "ann" : "");
        EXPECT_EQ(outcome.password, c.login ? "pw" : "");
    }
}

// The options are set before OK works out the final source, so they must not be lost when the
// protocol is filled in from the address. Even the http row expects FTP_TYPE_TEXT, and the ftp row
// expects cookies and the agent.
TEST_F(AddUrl, TheOptionsOfThePagesReachTheSourceOfEveryProtocol) {
    struct Case {
        const char16_t* url;
        DWORD protocol;
    } cases[] = {{u"http://mirror.example.com/f.zip", PROTOCOL_HTTP},
                 {u"https://mirror.example.com/f.zip", PROTOCOL_HTTPS},
                 {u"ftp://mirror.example.com/pub/f.zip", PROTOCOL_FTP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.url));
        ASSERT_TRUE(open());
        dialog.type(IDC_ADDURL_URL, c.url);
        dialog.command(ID_ADDURL_PROTOCOL);
        dialog.command(ID_ADDURL_PROXY);
        dialog.command(IDOK);
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(outcome.pagesRun, (std::vector<UINT>{ID_ADDURL_PROTOCOL, ID_ADDURL_PROXY}));
        EXPECT_EQ(outcome.protocol, c.protocol);
        EXPECT_EQ(outcome.ftpType, DWORD(FTP_TYPE_TEXT));
        EXPECT_EQ(outcome.cookies, 1u);
        EXPECT_EQ(outcome.agent, "Agent/1");
        EXPECT_EQ(outcome.access, DWORD(ACCESS_PROXY));
        EXPECT_EQ(outcome.proxy, "127.0.0.1:3128");
    }
}

TEST_F(AddUrl, AProxySetOnTheProxyPageBecomesTheSourcesProxy) {
    ASSERT_TRUE(dialog.open(u"Add URL", [this] {
        // The plain dialog and not AddUrlWithPages, so that the Proxy command opens the real
        // settings page.
        CAddUrlDlg add(nullptr);
        const int result = static_cast<int>(add.DoModal());
        outcome.protocol = add.m_source.dwProtocol;
        outcome.access = add.m_source.dwAccessType;
        outcome.proxy = plat::toUtf8(add.m_source.strProxy.GetOrEmpty());
        return result;
    }));
    dialog.type(IDC_ADDURL_URL, u"http://mirror.example.com/f.zip");
    // Posted: the page runs modally inside the command, on the dialog's thread.
    ::PostMessage(dialog.window(), WM_COMMAND, ID_ADDURL_PROXY, 0);
    HWND page = nullptr;
    testsupport::waitUntil([&] {
        page = ::FindWindow(nullptr, u"Proxy Settings");
        return page && ::IsWindowVisible(page);
    });
    ASSERT_NE(page, nullptr);
    ::SendMessage(page, WM_NULL, 0, 0);  // answered once its thread waits for the user, after its set-up
    ::SendMessage(::GetDlgItem(page, IDC_PRX_PROXY), BM_CLICK, 0, 0);
    ::SetDlgItemText(page, IDC_PRX_ADDRESS, u"proxy.example");
    ::SetDlgItemText(page, IDC_PRX_PORT, u"3128");
    ::SendMessage(page, WM_COMMAND, IDOK, 0);
    // The address dialog is still inside its Proxy command until the page has closed. Sending it
    // OK before that would reach it in the middle of the command.
    testsupport::waitUntil([&] { return !::IsWindow(page); });
    // If the page refused its input it is still open, and the text of its message box becomes the
    // failure's explanation.
    ASSERT_FALSE(::IsWindow(page)) << (boxes().empty() ? "" : boxes()[0]);

    dialog.command(IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(outcome.protocol, DWORD(PROTOCOL_HTTP));
    EXPECT_EQ(outcome.access, DWORD(ACCESS_PROXY));
    // Address and port are typed into two fields and stored as one string: "proxy.example" and
    // "3128" become "proxy.example:3128".
    EXPECT_EQ(outcome.proxy, "proxy.example:3128");
}

// The address is checked before a page runs: the command shows the message and RunSourcePage is
// not reached. The dialog stays open and can still be cancelled.
TEST_F(AddUrl, APageNeedsAnAddressFirst) {
    ASSERT_TRUE(open());
    dialog.type(IDC_ADDURL_URL, u"not an address");
    dialog.command(ID_ADDURL_PROTOCOL);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid URL"});
    dialog.command(IDCANCEL);
    // Waited for before pagesRun is read, since the outcome is filled only when the dialog ends.
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_TRUE(outcome.pagesRun.empty());
}

TEST_F(AddUrl, Looks) {
    ASSERT_TRUE(open());
    dialog.type(IDC_ADDURL_URL, u"http://mirror.example.com/files/holiday-video.mp4");
    dialog.click(IDC_ADDURL_LOGIN);
    dialog.type(IDC_ADDURL_USER, u"ann");
    dialog.type(IDC_ADDURL_PASSWORD, u"secret");
    dialog.expectLooks("add-url");
}

}  // namespace
