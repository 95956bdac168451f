// The Add Download dialog driven through its window by messages, as the user's taps and keys would.
#include "AddNewDownload.h"

#include "ClipboardText.h"
#include "DialogTestSetup.h"
#include "DownloadGroups.h"
#include "groups/GroupStoreFixture.h"
#include "groups/ModalRun.h"
#include "testsupport/TreeItems.h"
#include "GroupIds.h"
#include "IconSets.h"
#include "Sites.h"
#include "ComboTreeCtrl.h"
#include "DownloadEntry.h"
#include "Helpers.h"
#include "Settings.h"
#include "Sites.h"
#include "Texts.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Shell.h"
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
#include "testsupport/Wait.h"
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
    static void SetUpTestSuite() {
        SetUpDialogServices();
        g_IconSets.LoadAll();
    }
    void SetUp() override {
        AnswerMessageBoxesByDefault();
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
        run = std::async(std::launch::async, [this, url, fail = threadStartsToFail] {
            plat::failThreadCreationForTesting(fail);
            CAddNewDownload add(entry, url ? url->c_str() : nullptr, nullptr, nullptr, nullptr);
            const int result = static_cast<int>(add.DoModal());
            plat::failThreadCreationForTesting(0);
            return result;
        });
        // Shown only once its initialisation has ended.
        testsupport::waitUntil([&] {
            dialog = ::FindWindow(nullptr, u"Add Download");
            return dialog && ::IsWindowVisible(dialog);
        });
        ASSERT_NE(dialog, nullptr);
    }
    std::string text(int id) {
        WCHAR buffer[1024] = {};
        ::GetDlgItemText(dialog, id, buffer, 1024);
        return plat::toUtf8(buffer);
    }
    // The size label once a size query has answered (or as it stands when the wait gives up).
    std::string shownSize() {
        std::string label;
        testsupport::waitUntil([&] {
            label = text(IDC_ADD_SIZE);
            return label.find("size : ") == 0;
        });
        return label;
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
    std::string pickerText() {
        return ModalRun::textOf(::GetDlgItem(::GetDlgItem(dialog, IDC_ADD_GROUP), CComboTreeCtrl::IDC_EDIT));
    }
    void typeAddress(const char16_t* url) {
        type(IDC_ADD_URL, url);
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_URL, CBN_EDITCHANGE),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD_URL)));
    }

    testsupport::TempDeviceRoot root;
    CRefPtr entry;
    HWND dialog = nullptr;
    std::future<int> run;
    // The dialog's thread finds no thread for this many of its next starts.
    unsigned threadStartsToFail = 0;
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
        ASSERT_TRUE(testsupport::ready(run)) << "Cancel did not end the dialog";
        EXPECT_EQ(run.get(), IDCANCEL);
        dialog = nullptr;
        CreateNewDownload(entry);
    }
}

// An address with letters beyond ASCII reads as the user gave it, whether handed over or typed; a host handed over
// as Punycode reads decoded. The request carries the path escaped and the host as Punycode.
TEST_F(AddDownload, AnAddressBeyondAsciiIsShownAsGivenAndSentEncoded) {
    const struct {
        const char16_t* address;
        const char16_t* shownWhenHandedOver;
        const char* host;
        const char* path;
    } cases[] = {
        {u"http://127.0.0.1/レポート-🚀.pdf", u"http://127.0.0.1/レポート-🚀.pdf", "127.0.0.1",
         "/%E3%83%AC%E3%83%9D%E3%83%BC%E3%83%88-%F0%9F%9A%80.pdf"},
        {u"http://xn--bcher-kva.example/a.pdf", u"http://bücher.example/a.pdf", "xn--bcher-kva.example", "/a.pdf"},
        {u"http://münchen.example/ü.pdf", u"http://münchen.example/ü.pdf", "xn--mnchen-3ya.example", "/%C3%BC.pdf"},
        {u"http://MÜNCHEN.example/a.pdf", u"http://münchen.example/a.pdf", "xn--mnchen-3ya.example", "/a.pdf"},
    };
    for (const auto& c : cases) {
        for (bool typed : {false, true}) {
            SCOPED_TRACE(plat::toUtf8(c.address) + (typed ? " typed" : " handed over"));
            open(typed ? u"http://127.0.0.1/other.pdf" : c.address);
            if (typed) typeAddress(c.address);
            EXPECT_EQ(text(IDC_ADD_URL), plat::toUtf8(typed ? c.address : c.shownWhenHandedOver));
            EXPECT_EQ(pressOk(), IDOK);
            EXPECT_EQ(plat::toUtf8(download()->GetSource().strHost.GetOrEmpty()), c.host);
            EXPECT_EQ(plat::toUtf8(download()->GetSource().strPath.GetOrEmpty()), c.path);
            CreateNewDownload(entry);
        }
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
    ASSERT_TRUE(testsupport::ready(run)) << "OK did not end the dialog";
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
    ASSERT_TRUE(testsupport::ready(run)) << "Cancel did not end the dialog";
    run.get();
    CreateNewDownload(entry);
    dialog = nullptr;
    open(u"http://127.0.0.2:2/b/other.zip");
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_ADD_LOGIN), BST_UNCHECKED);
    EXPECT_EQ(text(IDC_ADD_USER), "");
}

TEST_F(AddDownload, FieldsThatFailKeepTheDialogOpenWithTheFocusOnThem) {
    const std::u16string tooLong(400, u'n');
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
        {"a name longer than a path may be", IDC_ADD_SAVEAS, tooLong.c_str(), 10043, MB_ICONSTOP},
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
    type(IDC_ADD_FOLDER, u"\\My Documents");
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
    EXPECT_EQ(shownSize(), "size : 500 KB");
}

// With no thread for the query the user is told at once, and Get Size is not left waiting for a query that never
// ran: the next press asks the server.
TEST_F(AddDownload, GetSizeWithoutAThreadTellsTheUserAndCanBeTriedAgain) {
    testsupport::FaultServer server;
    server.route(testsupport::FaultServer::Route("/known").withBody(std::string(512000, 'x')));
    threadStartsToFail = 1;
    open(wide(server.url("/known")));
    ::SendMessage(dialog, WM_COMMAND, ID_ADD_GET_SIZE, 0);
    const auto calls = plat::MessageBoxResponder::calls();
    ASSERT_EQ(calls.size(), 1u) << "the user is not told";
    EXPECT_EQ(plat::toUtf8(calls[0].text), "Error: Not enough memory");
    plat::MessageBoxResponder::clearCalls();
    ::SendMessage(dialog, WM_COMMAND, ID_ADD_GET_SIZE, 0);
    EXPECT_EQ(shownSize(), "size : 500 KB");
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
    testsupport::waitUntil([&] { return !download()->IsQueryingInfo(); });
    EXPECT_FALSE(download()->IsQueryingInfo());
    Sleep(0);
    EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
}

TEST(AddDownloadTask, IsFirstDueAtTheNextFullHour) {
    const struct {
        WORD hour, minute, second;
        WORD dueHour, dueSecond;
    } cases[] = {{10, 37, 15, 11, 15}, {23, 59, 5, 0, 5}, {0, 0, 0, 1, 0}};
    for (const auto& c : cases) {
        SYSTEMTIME now{2026, 12, 2, 15, c.hour, c.minute, c.second, 250};
        const ULONGLONG due = NewDownloadTaskDueTime(now);
        FILETIME time{static_cast<DWORD>(due), static_cast<DWORD>(due >> 32)};
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &back));
        EXPECT_EQ(back.wDay, 15) << "the same date, also after hour 23";
        EXPECT_EQ(back.wHour, c.dueHour);
        EXPECT_EQ(back.wMinute, 0);
        EXPECT_EQ(back.wSecond, c.dueSecond);
    }
}

class AddDownloadGroups : public AddDownload {
protected:
    void SetUp() override {
        AddDownload::SetUp();
        g_Settings.Downloads.dwNewGroupID = 0;
        g_Settings.Downloads.dwDefaultGroupOption = 0;
    }
    TestGroups groups;
};

TEST_F(AddDownloadGroups, TheFileTypeChoosesTheGroupAndItsFolder) {
    const struct {
        const char16_t* url;
        const char* group;
        const char* folder;
    } cases[] = {
        {u"http://127.0.0.1/a/song.MP3", "Audio", "\\Downloads\\Audio"},
        {u"http://127.0.0.1/a/readme", "Other", "\\Downloads"},
        {u"http://127.0.0.1/a/trailing.", "Other", "\\Downloads"},
        {u"http://127.0.0.1/a/notes.txt", "Docs", "\\Storage Card\\Projects\\Docs"},
        {u"ftp://127.0.0.1/pub/odd%3Fname.wav", "Audio", "\\Downloads\\Audio"},
    };
    open(u"http://127.0.0.1/a/readme");
    for (const auto& c : cases) {
        typeAddress(c.url);
        EXPECT_EQ(pickerText(), c.group) << plat::toUtf8(c.url);
        EXPECT_EQ(text(IDC_ADD_FOLDER), c.folder) << plat::toUtf8(c.url);
    }
}

TEST_F(AddDownloadGroups, TheSitesGroupWinsOverTheFileType) {
    CSiteRecord site;
    site.m_strAddressMask = u"files.example.net";
    site.m_dwProtocols = 1;
    site.m_group = groups.projects;
    const int index = g_SiteList.AddSite(site);
    open(u"http://files.example.net/a/song.mp3");
    EXPECT_EQ(pickerText(), "Projects");
    EXPECT_EQ(text(IDC_ADD_FOLDER), "\\Storage Card\\Projects");
    g_SiteList.RemoveSite(*g_SiteList.GetSite(index));
}

TEST_F(AddDownloadGroups, OkFilesTheDownloadUnderTheChosenGroupAndRemembersIt) {
    const struct {
        DWORD option;
        const char* audioFolder;
    } cases[] = {{0, "\\Downloads\\Audio"}, {2, "\\Music"}};
    for (const auto& c : cases) {
        groups.audio.As<CDownloadGroup>()->m_strFolder = u"\\Downloads\\Audio";
        g_Settings.Downloads.dwNewGroupID = 3;
        g_Settings.Downloads.dwDefaultGroupOption = c.option;
        CreateNewDownload(entry);
        dialog = nullptr;
        open(u"http://127.0.0.1/a/song.mp3");
        type(IDC_ADD_FOLDER, u"\\Music");
        ASSERT_EQ(pressOk(), IDOK);
        EXPECT_EQ(EntryOf(entry)->GetGroupId(), 1u);
        EXPECT_EQ(g_Settings.Downloads.dwNewGroupID.load(), 1u);
        EXPECT_EQ(plat::toUtf8(groups.audio.As<CDownloadGroup>()->m_strFolder.GetString()), c.audioFolder)
            << "option " << c.option;
        EXPECT_EQ(plat::toUtf8(groups.docs.As<CDownloadGroup>()->m_strFolder.GetString()),
                  "\\Storage Card\\Projects\\Docs") << "the group chosen last time keeps its folder";
    }
}

TEST_F(AddDownloadGroups, AllGroupsChosenFilesUnderTheDefaultGroupAndRemembersTheLastGroupShown) {
    open(u"http://127.0.0.1/a/song.mp3");
    EXPECT_EQ(pickerText(), "Audio");
    HWND tree = ::GetDlgItem(dialog, CComboTreeCtrl::IDC_TREE);
    ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(TreeNext(tree, nullptr, TVGN_ROOT)));
    ::SendMessage(tree, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(pickerText(), "All Groups");
    ASSERT_EQ(pressOk(), IDOK);
    EXPECT_EQ(EntryOf(entry)->GetGroupId(), 0u);
    EXPECT_EQ(g_Settings.Downloads.dwNewGroupID.load(), 1u);
}

TEST_F(AddDownloadGroups, PlusGroupMakesAGroupAndChoosesIt) {
    const DWORD next = g_GroupStore.GetNextId();
    open(u"http://127.0.0.1/a/readme");
    ::PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_NEW_GROUP, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD_NEW_GROUP)));
    HWND properties = ModalRun::waitForWindow(u"Group Properties");
    ASSERT_NE(properties, nullptr);
    ::SetDlgItemText(properties, IDC_GROUP_NAME, u"Books");
    ::SetDlgItemText(properties, IDC_GROUP_EXTENSIONS, u"epub");
    ::PostMessage(properties, WM_COMMAND, IDOK, 0);
    testsupport::waitUntil([&] { return !::IsWindow(properties); });
    EXPECT_EQ(pickerText(), "Books");
    EXPECT_EQ(text(IDC_ADD_FOLDER), "\\Downloads\\Books") << "under the default group's folder";
    CRefPtr books = g_GroupStore.FindGroupById(next);
    ASSERT_TRUE(books);
    EXPECT_EQ(plat::toUtf8(books.As<CDownloadGroup>()->m_strName.GetString()), "Books");
}

TEST_F(AddDownloadGroups, TheFolderButtonChoosesAFolderOfTheDevice) {
    std::filesystem::create_directories(root.device() / "Temp");
    open(u"http://127.0.0.1/a/readme");
    for (const char* pick : {"Temp", "My Device"}) {
        ::PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD_CHOOSE_FOLDER, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD_CHOOSE_FOLDER)));
        HWND chooser = ModalRun::waitForWindow(u"Select Folder");
        ASSERT_NE(chooser, nullptr);
        HWND tree = ::GetDlgItem(chooser, IDC_FOLDER_TREE);
        HTREEITEM item = TreeNext(tree, nullptr, TVGN_ROOT);
        if (std::string(pick) == "Temp") item = TreeChildNamed(tree, item, u"Temp");
        ASSERT_NE(item, nullptr);
        ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        ::PostMessage(chooser, WM_COMMAND, IDOK, 0);
        testsupport::waitUntil([&] { return !::IsWindow(chooser); });
        EXPECT_EQ(text(IDC_ADD_FOLDER), std::string(pick) == "Temp" ? "\\Temp" : "\\") << pick;
    }
}

TEST_F(AddDownload, Looks) {
    open(u"http://www.example.com/files/holiday-video.mp4");
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, shot));
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(DIALOGS_GOLDEN_DIR) / ("add-download-" + size + ".png"));
}

// On a landscape screen the dialog is lower than its lines: the Size line lies below it until its bar reaches it.
TEST_F(AddDownload, LooksOnALandscapeScreenWithTheSizeLineInReachOfTheBar) {
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    struct TurnedBack {
        ~TurnedBack() { plat::turnScreen(plat::gfx::Orientation::Portrait); }
    } turnedBack;
    open(u"http://www.example.com/files/holiday-video.mp4");
    auto sizeLine = [&] {
        RECT r;
        ::GetWindowRect(::GetDlgItem(dialog, IDC_ADD_SIZE), &r);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    RECT client;
    ::GetClientRect(dialog, &client);
    EXPECT_GT(sizeLine().bottom, client.bottom) << "below the dialog at first";
    ASSERT_TRUE(::GetWindowLong(dialog, GWL_STYLE) & WS_VSCROLL);
    ::SendMessage(dialog, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_LE(sizeLine().bottom, client.bottom) << "the bar's end shows it";
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, shot));
    const std::string size = std::to_string(::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(DIALOGS_GOLDEN_DIR) /
                                         ("add-download-landscape-" + size + ".png"));
}

}  // namespace
