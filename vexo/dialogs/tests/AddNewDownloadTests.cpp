// The Add Download dialog driven through its window by messages, as the user's taps and keys would.
#include "AddNewDownload.h"

#include "ClipboardText.h"
#include "DialogTestSetup.h"
#include "DownloadEntry.h"
#include "Helpers.h"
#include "Settings.h"
#include "Sites.h"
#include "Texts.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Clipboard.h"
#include "plat/Format.h"
#include "plat/Ipc.h"
#include "plat/Text.h"
#include "plat/MessageBox.h"
#include "plat/Threads.h"
#include "testsupport/FaultServer.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>
#include <thread>

namespace {

void putClipboard(const char16_t* text) {
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
    std::memcpy(block, text, bytes);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

class AddDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpDialogServices(); }
    void SetUp() override {
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
            return plat::messageBoxDefaultButton(call.type);
        });
        plat::MessageBoxResponder::clearCalls();
        g_Settings.Downloads.LastDownload = u"\\My Documents";
        CreateNewDownload(entry);
    }
    void TearDown() override {
        if (run.valid()) {
            if (dialog) ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
            run.wait();
        }
        plat::MessageBoxResponder::uninstall();
    }

    // Opens the dialog on a thread of its own; the test thread plays the user.
    void open(const char16_t* url) { open(url ? std::optional<std::u16string>(url) : std::nullopt); }
    void open(std::optional<std::u16string> url) {
        run = std::async(std::launch::async, [this, url] {
            CAddNewDownload add(entry, url ? url->c_str() : nullptr, nullptr, nullptr, nullptr);
            return static_cast<int>(add.DoModal());
        });
        // Shown only once its initialisation has ended.
        for (int i = 0; i < 4000 && !(dialog && ::IsWindowVisible(dialog)); ++i) {
            dialog = ::FindWindow(nullptr, u"Add Download");
            Sleep(5);
        }
        ASSERT_NE(dialog, nullptr);
    }
    std::string text(int id) {
        WCHAR buffer[1024] = {};
        ::GetDlgItemText(dialog, id, buffer, 1024);
        return plat::toUtf8(buffer);
    }
    void type(int id, const char16_t* value) { ::SetDlgItemText(dialog, id, value); }
    // OK pressed; the result when the dialog ended, 0 while it stays open.
    int pressOk() {
        ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
        // A refusal answers inside the send (the box is answered at once); an ending leaves the modal loop soon.
        if (!plat::MessageBoxResponder::calls().empty()) return 0;
        if (run.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            dialog = nullptr;
            return run.get();
        }
        return 0;
    }
    vxD* download() { return EntryOf(entry)->GetHandle()->GetDownload(); }

    testsupport::TempDeviceRoot root;
    CRefPtr entry;
    HWND dialog = nullptr;
    std::future<int> run;
};

TEST_F(AddDownload, AnAddressFromTheClipboardNeedsAHost) {
    const struct {
        const char16_t* clipboard;
        const char16_t* shown;
    } cases[] = {
        {u"ftp://127.0.0.1/pub/file.bin", u"ftp://127.0.0.1/pub/file.bin"},
        {u"plain words", u"http://"},
    };
    for (const auto& c : cases) {
        putClipboard(c.clipboard);
        open(nullptr);
        EXPECT_EQ(text(IDC_ADD_URL), plat::toUtf8(c.shown)) << plat::toUtf8(c.clipboard);
        ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(run.get(), IDCANCEL);
        dialog = nullptr;
        CreateNewDownload(entry);
    }
}

TEST_F(AddDownload, TheAddressLogInGoesToTheCheckBoxNotTheField) {
    open(u"http://joe:secret@127.0.0.1/a/file.zip");
    EXPECT_EQ(text(IDC_ADD_URL), plat::toUtf8(u"http://127.0.0.1/a/file.zip"));
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_ADD_LOGIN), BST_CHECKED);
    EXPECT_EQ(text(IDC_ADD_USER), plat::toUtf8(u"joe"));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, IDC_ADD_USER))) << "hidden until the box is clicked";
    EXPECT_EQ(pressOk(), IDOK);
    EXPECT_EQ(plat::toUtf8(download()->GetSource().strUser.GetOrEmpty()), plat::toUtf8(u"joe"));
    EXPECT_TRUE(g_Settings.Internet.strUserName.Get().IsEmpty()) << "not the default log-in of others";
}

TEST_F(AddDownload, ALogInKeptForItsSiteOnly) {
    g_Settings.Sr.bKeepPassword = 1;
    g_Settings.Sr.bManual = 0;
    plat::MessageBoxResponder::queueAnswers({IDYES});
    open(u"http://127.0.0.1:2/a/file.zip");
    ::SendDlgItemMessage(dialog, IDC_ADD_LOGIN, BM_CLICK, 0, 0);
    type(IDC_ADD_USER, u"ann");
    type(IDC_ADD_PASSWORD, u"pw");
    ::SendMessage(dialog, WM_COMMAND, IDOK, 0);  // asks whether to keep the log-in for the site: Yes
    ASSERT_EQ(run.get(), IDOK);
    ASSERT_EQ(plat::MessageBoxResponder::calls().size(), 1u);
    const CSiteRecord* site = g_SiteList.FindSite(u"127.0.0.1", ProtocolToFlag(0), TRUE);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(plat::toUtf8(site->m_strUser.GetString()), "ann");
    EXPECT_EQ(plat::toUtf8(download()->GetSource().strUser.GetOrEmpty()), "ann");
    EXPECT_TRUE(g_Settings.Internet.strUserName.Get().IsEmpty()) << "not the default log-in of others";
    EXPECT_EQ(g_SiteList.FindSite(u"127.0.0.2", ProtocolToFlag(0), TRUE), nullptr);

    // The next download on that host offers the site's log-in; another host none.
    CreateNewDownload(entry);
    dialog = nullptr;
    open(u"http://127.0.0.1:2/b/other.zip");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_ADD_LOGIN), BST_CHECKED);
    EXPECT_EQ(text(IDC_ADD_USER), "ann");
    ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    run.get();
    CreateNewDownload(entry);
    dialog = nullptr;
    open(u"http://127.0.0.2:2/b/other.zip");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_ADD_LOGIN), BST_UNCHECKED);
    EXPECT_EQ(text(IDC_ADD_USER), "");
}

TEST_F(AddDownload, FieldsThatFailKeepTheDialogOpenWithTheFocusOnThem) {
    const struct {
        const char* what;
        int field;
        const char16_t* value;
        UINT message;
        UINT icon;
    } cases[] = {
        {"address without host", IDC_ADD_URL, u"nonsense", 6248, MB_ICONEXCLAMATION},
        {"folder with '?'", IDC_ADD_FOLDER, u"\\a?b", 6219, MB_ICONSTOP},
        {"name with '..'", IDC_ADD_SAVEAS, u"..", 6218, MB_ICONSTOP},
        {"name with a separator", IDC_ADD_SAVEAS, u"..\\..\\x.exe", 6218, MB_ICONSTOP},
        {"device name", IDC_ADD_SAVEAS, u"nul.txt", 6218, MB_ICONSTOP},
    };
    open(u"http://127.0.0.1/a/file.zip");
    for (const auto& c : cases) {
        plat::MessageBoxResponder::clearCalls();
        type(IDC_ADD_URL, u"http://127.0.0.1/a/file.zip");
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_URL, CBN_EDITCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD_URL)));
        type(IDC_ADD_FOLDER, u"\\My Documents");
        type(IDC_ADD_SAVEAS, u"");
        type(c.field, c.value);
        if (c.field == IDC_ADD_URL)
            ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_URL, CBN_EDITCHANGE),
                          reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD_URL)));
        ASSERT_EQ(pressOk(), 0) << c.what;
        const auto calls = plat::MessageBoxResponder::calls();
        ASSERT_EQ(calls.size(), 1u) << c.what;
        CString expected;
        expected.LoadString(c.message);
        EXPECT_EQ(plat::toUtf8(calls[0].text), plat::toUtf8(expected.GetString())) << c.what;
        EXPECT_EQ(calls[0].type & MB_ICONMASK, c.icon) << c.what;
        // The focus is the dialog thread's own; what shows here is the text selected for retyping.
        const HWND field = ::GetDlgItem(dialog, c.field);
        DWORD from = 1, to = 0;
        ::SendMessage(field, c.field == IDC_ADD_SAVEAS ? EM_GETSEL : CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from),
                      reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u) << c.what;
        EXPECT_EQ(to, static_cast<DWORD>(text(c.field).size())) << c.what;
    }
}

TEST_F(AddDownload, AnAddressThatClimbsOutOfTheFolderStaysInIt) {
    open(u"http://127.0.0.1/d/..%5C..%5Cx.exe");
    EXPECT_EQ(pressOk(), IDOK);
    EXPECT_EQ(plat::toUtf8(download()->GetOptions().strLocalPath.GetOrEmpty()), plat::toUtf8(u"\\My Documents\\x.exe"));
}

TEST_F(AddDownload, AFolderOfABackslashGivesARootPath) {
    open(u"http://127.0.0.1/d/file.zip");
    type(IDC_ADD_FOLDER, u"\\");
    type(IDC_ADD_SAVEAS, u"out.zip");
    EXPECT_EQ(pressOk(), IDOK);
    EXPECT_EQ(plat::toUtf8(download()->GetOptions().strLocalPath.GetOrEmpty()), plat::toUtf8(u"\\out.zip"));
}

std::u16string wide(const std::string& text) { return plat::fromUtf8(text); }

TEST_F(AddDownload, GetSizeShowsTheServersSize) {
    testsupport::FaultServer server;
    server.route(testsupport::FaultServer::Route("/known").withBody(std::string(512000, 'x')));
    open(wide(server.url("/known")));
    ::SendMessage(dialog, WM_COMMAND, ID_ADD_GET_SIZE, 0);
    std::string label;
    for (int i = 0; i < 3000 && label.find("size : ") != 0; ++i) {
        Sleep(10);
        label = text(IDC_ADD_SIZE);
    }
    EXPECT_EQ(label, "size : 500 KB");
}

TEST_F(AddDownload, ASizeQueryThatOutlivesCancelTouchesNothing) {
    auto server = std::make_unique<testsupport::FaultServer>();
    server->route(testsupport::FaultServer::Route("/stall", testsupport::FaultServer::Fault::StallBeforeHead));
    open(wide(server->url("/stall")));
    ::SendMessage(dialog, WM_COMMAND, ID_ADD_GET_SIZE, 0);
    ASSERT_TRUE(server->waitForRequests(1));
    ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "Cancel does not wait";
    EXPECT_EQ(run.get(), IDCANCEL);
    dialog = nullptr;
    // The query ends after the dialog has gone; its thread must leave the freed window alone.
    server.reset();
    for (int i = 0; i < 3000 && download()->IsQueryingInfo(); ++i) Sleep(10);
    EXPECT_FALSE(download()->IsQueryingInfo());
    Sleep(0);
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
}

TEST_F(AddDownload, Looks) {
    open(u"http://www.example.com/files/holiday-video.mp4");
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, shot));
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(DIALOGS_GOLDEN_DIR) / ("add-download-" + size + ".png"));
}

}  // namespace
