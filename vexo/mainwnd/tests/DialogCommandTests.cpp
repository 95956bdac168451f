// The Downloads menu's commands that run a dialog, through the real view: another thread plays the user, finding
// each dialog by its caption and answering it, while the view's handler runs the dialog on the window thread.
#include "RunningVexo.h"

#include "AboutDlg.h"
#include "AddUrlIds.h"
#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "GroupIds.h"
#include "HashDialogIds.h"
#include "PPCWizard.h"
#include "ScheduleIds.h"
#include "TestDownloads.h"

#include "plat/Controls.h"
#include "plat/Ipc.h"
#include "plat/Module.h"
#include "plat/Text.h"
#include "plat/Time.h"
#include "testsupport/DeviceFiles.h"
#include "testsupport/DialogUser.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TreeItems.h"
#include "testsupport/Wait.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Served as fox.txt in the hash tests and compared byte for byte after a restart. It is 43 bytes
// with no line end, and kFoxMd5 holds only for exactly these bytes, so the two change together.
constexpr const char* kFox = "The quick brown fox jumps over the lazy dog";
constexpr const char16_t* kFoxMd5 = u"9e107d9d372bb6826bd81d3542a419d6";

// The dialog with the caption once it is shown; null when the command came back without one.
HWND waitForDialog(const char16_t* caption, const std::atomic<bool>& returned) {
    return testsupport::waitForShownWindow(caption, testsupport::kPatience, [&] { return returned.load(); });
}

// SendMessage to a window of another thread returns only once that thread has handled the message.
// So when press comes back, the dialog has already acted on the button, and the caller can go
// straight on to look at the next wizard page or wait for the next dialog.
void press(HWND dialog, UINT id) { ::SendMessage(dialog, WM_COMMAND, id, 0); }

// Copies at most 1023 characters and the closing null; a longer text comes back cut off there.
std::string itemText(HWND dialog, int id) {
    WCHAR text[1024] = {};
    ::GetDlgItemText(dialog, id, text, 1024);
    return plat::toUtf8(text);
}

// The child window with the id anywhere below the window.
HWND findDescendant(HWND window, int id) {
    // The callback is a lambda without captures, because only such a lambda converts to a plain
    // function pointer, so the id and the answer travel through the LPARAM. The struct may live on
    // the stack since EnumChildWindows returns only after the last callback. It also visits
    // children of children, which GetDlgItem does not; this is how a control on a wizard page is
    // reached from the wizard itself.
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (::GetDlgCtrlID(child) != s->id) return TRUE;
            s->found = child;
            // Ends the enumeration at the first match; without a match, found stays null.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A task time to the minute, "2026-12-15 07:30": the proposal keeps the seconds of the clock, which moves on.
std::string minuteOf(ULONGLONG fileTime) {
    // FILETIME takes the low 32 bits first, then the high 32; the first cast drops the upper half
    // and the shift brings it down.
    const FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    SYSTEMTIME time{};
    ::FileTimeToSystemTime(&ft, &time);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute);
    return text;
}

// A missing or unreadable file gives an empty string, not an error, because the iterator of a
// failed stream equals the end iterator. Tests can therefore poll a file that is being deleted and
// fetched again.
std::string readHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Base fixture for the command tests. A test puts downloads in the list, chooses them with
// makeCurrent or mark, and calls withUser, which sends the menu command on the test's own thread
// while a second thread answers the dialogs. The helpers that build downloads work on the
// program's global list pane and manager, so TearDown has to empty the list before the program
// itself is taken down.
class DialogCommands : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
    }
    void TearDown() override {
        // Download events posted to the view hold a reference each until the view takes them.
        bool pumped = false;
        // The predicate answers false on its first call and true on its second, since exchange
        // returns the old value. So pumpUntil cannot stop at its first check, and the messages
        // already posted get their turn.
        pumpUntil([&pumped] { return std::exchange(pumped, true); });
        g_DownloadListPane.ClearList();  // the downloads go before the program's message queues
        RunningVexo::TearDown();
    }

    // Sends the command on this thread while user(returned) plays the user on another; gives what user gave.
    template <class User>
    auto withUser(UINT id, User user) {
        // Written by the window thread and read by the user's thread, hence atomic. The user's
        // thread holds it by reference, which is sound because the future of std::async waits for
        // its thread before this frame is gone.
        std::atomic<bool> returned{false};
        auto played = std::async(std::launch::async, [&] { return user(returned); });
        // The handler runs its dialog inside this call, so it comes back only when the dialog has
        // been closed. The user's thread must already be started by then, or nobody would answer.
        view->SendMessage(WM_COMMAND, id, 0);
        // Set only after the handler is back. A user still waiting for a dialog that did not open
        // learns from it that none will come and can stop early instead of using up the whole
        // patience.
        returned = true;
        EXPECT_TRUE(testsupport::ready(played)) << "the user never finished";
        return played.get();
    }

    // The download focused in the list and shown by the detail sub-panes, as opening its detail leaves it.
    static void makeCurrent(const CRefPtr& download) {
        // A null download focuses no row and is passed on as the current one; the tests use this
        // for "no current download".
        g_DownloadListPane.SetFocus(download ? g_DownloadListPane.FindDownload(download) : kFocusListNone);
        g_DownloadListPane.SetCurrentDownload(download);
    }
    // A new download that is never started, in the list.
    CRefPtr listedDownload(LPCWSTR address) {
        // The download goes into the list pane but not to the manager, and nothing starts it, so
        // its address needs no server behind it. A bad address is reported as a failed
        // expectation, yet the download is still returned.
        CRefPtr download;
        CreateNewDownload(download);
        EXPECT_EQ(JobOfDownload(download)->SetUrl(address, FALSE), INET_SUCCESS);
        g_DownloadListPane.AddDownload(download, FALSE, FALSE);
        return download;
    }
    // A download of the address into "\Downloads", run by the manager to its end, in the list.
    CRefPtr finishedDownload(const std::string& address) {
        // Unlike listedDownload, this one goes to the manager as well as the list. ProcessQueue
        // sets it going, and this thread then pumps messages until it has ended. Running out of
        // time is a failed expectation, not an abort, so the caller still gets the download back,
        // possibly unfinished.
        CRefPtr download = NewTestDownload(address);
        EntryOf(download)->m_dwWaiting.store(1);
        g_DownloadsManager.AddDownload(download, FALSE, FALSE);
        g_DownloadListPane.AddDownload(download, FALSE, FALSE);
        g_DownloadsManager.ProcessQueue();
        EXPECT_TRUE(pumpUntil([&] { return finished(download); })) << address;
        return download;
    }
    static bool finished(const CRefPtr& download) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        // Both halves are needed: a download that has not been started is not running either, and
        // one that has its bytes may still be busy.
        return handle->IsComplete() && !handle->IsRunning();
    }
    // Gives the path as the device sees it, such as "\Downloads\a.txt"; to open the file from the
    // test it must first go through testsupport::hostPath.
    static CString localPath(const CRefPtr& download) {
        CString path;
        EntryOf(download)->GetHandle()->GetLocalPath(path);
        return path;
    }
    static void mark(const std::vector<CRefPtr>& downloads) {
        // Marks replace the earlier ones, so a test can call this again for another selection.
        g_DownloadListPane.ClearMarks();
        for (const CRefPtr& download : downloads) g_DownloadListPane.MarkRow(g_DownloadListPane.FindDownload(download));
    }
};

// The About box shows the application's icon beside the name.
TEST_F(DialogCommands, AboutShowsTheApplicationsIcon) {
    // The same handshake as withUser, written out because the box is opened by DoModal directly
    // and not by a menu command.
    std::atomic<bool> returned{false};
    auto played = std::async(std::launch::async, [&returned]() -> std::string {
        HWND about = waitForDialog(u"About Vexo", returned);
        if (!about) return "no About box";
        HWND icon = ::GetDlgItem(about, IDC_ABOUT_ICON);
        // The order matters: each question makes sense only when the one before it has passed, and
        // the text names the first that failed. STM_GETICON gives 0 for a static control without
        // an icon.
        std::string state = !icon                                           ? "no icon control"
                            : !::IsWindowVisible(icon)                      ? "a hidden icon"
                            : ::SendMessage(icon, STM_GETICON, 0, 0) == 0 ? "an empty icon control"
                                                                            : "the icon";
        // Pressed whatever the icon's state, since DoModal on the other thread returns only when
        // the box is closed.
        press(about, IDCANCEL);
        return state;
    });
    // The program's own resources, as the running program has them.
    if (!AfxGetResourceHandle()) AfxSetResourceHandle(::GetModuleHandle(nullptr));
    CAboutDlg about;
    about.DoModal();
    returned = true;
    ASSERT_TRUE(testsupport::ready(played)) << "the user never finished";
    EXPECT_EQ(played.get(), "the icon");
}

TEST_F(DialogCommands, NothingOpensWithoutAMarkedOrACompleteCurrentDownload) {
    const CRefPtr unfinished = listedDownload(u"http://127.0.0.1:9/never.bin");
    g_DownloadListPane.ClearMarks();
    // The unfinished download is not marked in any case. Where current is true, it is shown in the
    // detail panes and still must not open the dialog; Add URL is tried only without a current
    // download, and Hash Check both ways.
    struct Case {
        UINT id;
        const char16_t* caption;
        bool current;  // the unfinished download is the current one
    } cases[] = {
        {ID_CHANGE_FOLDER, u"Select Folder", true},  {ID_SCHEDULE_START, u"Schedule Wizard", true},
        {ID_SCHEDULE_STOP, u"Schedule Wizard", true},         {ID_ADD_MIRROR, u"Add URL", false},
        {ID_INTEGRITY_CHECK, u"Hash Check", false},  {ID_INTEGRITY_CHECK, u"Hash Check", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << (c.current ? " with" : " without") << " a current download");
        makeCurrent(c.current ? unfinished : CRefPtr());
        const bool opened = withUser(c.id, [&c](const std::atomic<bool>& returned) {
            HWND dialog = waitForDialog(c.caption, returned);
            // Should a dialog open against expectation, it is cancelled so that the command can
            // return and the test fails instead of hanging.
            if (dialog) press(dialog, IDCANCEL);
            return dialog != nullptr;
        });
        EXPECT_FALSE(opened);
        // The command must be silent too: no message box in place of the dialog.
        EXPECT_TRUE(plat::MessageBoxResponder::calls().empty());
    }
    EXPECT_EQ(view->m_Scheduler.GetTaskCount(), 0);
    EXPECT_EQ(JobOfDownload(unfinished)->GetEngine()->GetMirrorCount(), 0);
}

// ---- Integrity Check ---------------------------------------------------------------------------------------------

class IntegrityCheck : public DialogCommands {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
        DialogCommands::SetUp();
        testsupport::NginxOptions options;
        // The server hands out /private/ only to this user, so the download in SetUp can succeed
        // only if the log-in in its address is used.
        options.basicAuth.push_back({"/private/", "ann", "secret"});
        nginx.emplace(options);
        nginx->writeFile("private/fox.txt", kFox);
        // The address carries its log-in, as a user types it.
        std::string address = nginx->url("/private/fox.txt");
        address.insert(std::string("http://").size(), "ann:secret@");
        download = finishedDownload(address);
        makeCurrent(download);
    }
    fs::path localFile() const { return testsupport::hostPath(localPath(download)); }

    // The defaults mean "no result dialog", so each early return in check reports just that.
    struct Shown {
        bool result = false;       // the result dialog came
        bool restartOffered = false;
        std::string details;
    };
    // The check with the valid id typed (or cancelled without one); on the result dialog, OK with or without
    // "Delete and Restart Download" checked.
    Shown check(const char16_t* validId, bool restart = false) {
        return withUser(ID_INTEGRITY_CHECK, [&](const std::atomic<bool>& returned) {
            Shown shown;
            HWND dialog = waitForDialog(u"Hash Check", returned);
            if (!dialog) return shown;
            if (!validId) {
                press(dialog, IDCANCEL);
                return shown;
            }
            ::SetDlgItemText(dialog, IDC_HASH_VALID_ID, validId);
            // MD5 is chosen by its text, so the order of the list does not matter. A start index
            // of -1 searches the list from the top.
            HWND functions = ::GetDlgItem(dialog, IDC_HASH_FUNCTION);
            ::SendMessage(functions, CB_SETCURSEL,
                          ::SendMessage(functions, CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(u"MD5")), 0);
            press(dialog, IDOK);
            // The second dialog belongs to the same command, so the same flag ends the wait: when
            // the result is suppressed, the command returns and this gives null.
            HWND result = waitForDialog(u"Hash Result", returned);
            if (!result) return shown;
            shown.result = true;
            // The state and the text are read before OK, because the controls are gone once the
            // dialog has closed.
            shown.restartOffered = ::IsWindowVisible(::GetDlgItem(result, IDC_HASH_RESTART));
            shown.details = itemText(result, IDC_HASH_RESULT_DETAILS);
            // BM_CLICK toggles the box as a tap does, so this checks it only because it starts out
            // unchecked.
            if (restart) ::SendMessage(::GetDlgItem(result, IDC_HASH_RESTART), BM_CLICK, 0, 0);
            press(result, IDOK);
            return shown;
        });
    }

    // Empty until SetUp has found that a server can be run, then built with the log-in options.
    std::optional<testsupport::NginxServer> nginx;
    CRefPtr download;
};

TEST_F(IntegrityCheck, TheResultComesForAFailureAndForASuccessUnlessTheUserSaidOtherwise) {
    // The setting 1 hides only a success: the matching id then gives no result dialog, while the
    // wrong id still gives one. The match column is looked at only when a result was shown.
    struct Case {
        const char* what;
        const char16_t* validId;  // null: the check is cancelled
        DWORD dontShowOnSuccess;
        bool result;
        bool match;
    } cases[] = {
        {"match", kFoxMd5, 0, true, true},
        {"match, not shown on success", kFoxMd5, 1, false, true},
        {"mismatch, not shown on success", u"00112233445566778899aabbccddeeff", 1, true, false},
        {"cancelled", nullptr, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Settings.Downloads.bDSHROS = c.dontShowOnSuccess;
        const Shown shown = check(c.validId);
        EXPECT_EQ(shown.result, c.result);
        if (shown.result) {
            EXPECT_EQ(shown.restartOffered, !c.match) << "only a failure offers the restart";
        }
        // Holds for every row, as check is called without restart; it also ensures that the next
        // row starts from a complete download.
        EXPECT_TRUE(finished(download)) << "nothing restarted";
    }
}

TEST_F(IntegrityCheck, ADamagedFileShowsTheAddressWithoutLogInAndDeleteAndRestartFetchesItWholeAgain) {
    std::string damaged = kFox;
    // Position 4 with length 5 is "quick", so the file keeps its 43 bytes and differs in a single
    // letter. Its size gives nothing away; only the hash can tell.
    damaged.replace(4, 5, "quack");
    std::ofstream(localFile(), std::ios::binary | std::ios::trunc) << damaged;
    // Counted before the check, so that a later entry in the log must come from the restart and
    // not from the first download.
    const size_t requestsBefore = nginx->accessLog().size();

    const Shown shown = check(kFoxMd5, true);

    ASSERT_TRUE(shown.result);
    EXPECT_TRUE(shown.restartOffered);
    // nginx->url gives the address without the log-in, and the line end right behind it shows that
    // nothing was added.
    EXPECT_NE(shown.details.find("URL: " + nginx->url("/private/fox.txt") + "\r\n"), std::string::npos)
        << shown.details;
    EXPECT_EQ(shown.details.find("secret"), std::string::npos) << shown.details;
    // Searches the whole text, so wording in the dialog that merely contains these letters, such
    // as "cannot", would fail here as well.
    EXPECT_EQ(shown.details.find("ann"), std::string::npos) << shown.details;
    // The download may still count as finished from before the restart, so the content is compared
    // too. While the file is missing or partly written, the comparison fails and the wait goes on.
    ASSERT_TRUE(pumpUntil([&] { return finished(download) && readHostFile(localFile()) == kFox; }))
        << readHostFile(localFile());
    // The server writes a log entry after it has sent the response, so the file can be whole
    // before its entry appears.
    const auto log = nginx->waitForAccessLog(requestsBefore + 1);
    ASSERT_GT(log.size(), requestsBefore);
    // The whole file, not a range after the damaged bytes.
    EXPECT_TRUE(log.back().range.empty() || log.back().range.starts_with("bytes=0-")) << log.back().range;
    EXPECT_EQ(log.back().bodyBytes, std::string(kFox).size());
}

// ---- Change Folder -----------------------------------------------------------------------------------------------

TEST_F(DialogCommands, ChangeFolderMovesEveryMarkedFileToTheChosenFolderAndKeepsIt) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    nginx.writeFile("a.txt", "first file");
    nginx.writeFile("b.txt", "second file");
    const CRefPtr a = finishedDownload(nginx.url("/a.txt"));
    const CRefPtr b = finishedDownload(nginx.url("/b.txt"));
    fs::create_directories(root.device() / "Moved");
    mark({a, b});

    // The rows share the two files and run in this order: the first two must leave them in
    // Downloads, so that the last still finds them there to move. Choosing the device itself is
    // answered with OK, yet has the same outcome as Cancel.
    struct Case {
        const char* what;
        const char16_t* choice;  // a top-level folder; "" the device itself; null: Cancel
        const char* folder;      // where the files are afterwards
    } cases[] = {
        {"cancelled", nullptr, "Downloads"},
        {"the device itself", u"", "Downloads"},
        {"a folder", u"Moved", "Moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back for each row, so the value checked below is the result of this row's answer.
        g_Settings.Downloads.Download = u"\\Downloads";
        const bool answered = withUser(ID_CHANGE_FOLDER, [&c](const std::atomic<bool>& returned) {
            HWND dialog = waitForDialog(u"Select Folder", returned);
            if (!dialog) return false;
            if (!c.choice) {
                press(dialog, IDCANCEL);
                return true;
            }
            HWND tree = ::GetDlgItem(dialog, IDC_FOLDER_TREE);
            HTREEITEM item = TreeNext(tree, nullptr, TVGN_ROOT);
            // The root item stands for the device. An empty choice keeps it; a name picks one of
            // its direct children.
            if (*c.choice) item = TreeChildNamed(tree, item, c.choice);
            if (!item) return false;
            ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            press(dialog, IDOK);
            return true;
        });
        ASSERT_TRUE(answered);
        EXPECT_EQ(plat::toUtf8(g_Settings.Downloads.Download.Get().GetString()), std::string("\\") + c.folder);
        for (const char* name : {"a.txt", "b.txt"}) {
            EXPECT_TRUE(fs::exists(root.device() / c.folder / name)) << name;
            const bool moved = std::string(c.folder) != "Downloads";
            // For the moved row this shows that the files were moved and not copied: "Moved" has
            // a.txt and "Downloads" no longer does.
            EXPECT_EQ(fs::exists(root.device() / "Downloads" / name), !moved) << name;
        }
        EXPECT_EQ(plat::toUtf8(localPath(a).GetString()), std::string("\\") + c.folder + "\\a.txt");
    }
}

// A folder where another listed download already owns the name: the moved file takes the next numbered name.
TEST_F(DialogCommands, ChangeFolderOntoANameAnotherDownloadOwnsNumbersTheMovedFile) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    nginx.writeFile("a.txt", "first file");
    // The same file name under another address, with other content, so that each file can be
    // recognised after the moves.
    nginx.writeFile("sub/a.txt", "second file");
    fs::create_directories(root.device() / "Moved");
    auto changeFolderToMoved = [&](const CRefPtr& download) {
        mark({download});
        g_Settings.Downloads.Download = u"\\Downloads";
        return withUser(ID_CHANGE_FOLDER, [](const std::atomic<bool>& returned) {
            HWND dialog = waitForDialog(u"Select Folder", returned);
            if (!dialog) return false;
            HWND tree = ::GetDlgItem(dialog, IDC_FOLDER_TREE);
            HTREEITEM item = TreeChildNamed(tree, TreeNext(tree, nullptr, TVGN_ROOT), u"Moved");
            if (!item) return false;
            ::SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            press(dialog, IDOK);
            return true;
        });
    };
    // The first file has to leave Downloads before the second is fetched. Otherwise the name would
    // already be taken there, and the numbering would show up in the download instead of in the
    // move.
    const CRefPtr first = finishedDownload(nginx.url("/a.txt"));
    ASSERT_TRUE(changeFolderToMoved(first));
    const CRefPtr second = finishedDownload(nginx.url("/sub/a.txt"));
    ASSERT_EQ(plat::toUtf8(localPath(second).GetString()), "\\Downloads\\a.txt") << "a name nobody owns now";
    ASSERT_TRUE(changeFolderToMoved(second));
    // The file that was there first keeps its name; only the newcomer is numbered, and the
    // contents checked below show that neither was overwritten.
    EXPECT_EQ(plat::toUtf8(localPath(first).GetString()), "\\Moved\\a.txt");
    EXPECT_EQ(plat::toUtf8(localPath(second).GetString()), "\\Moved\\a(1).txt");
    EXPECT_EQ(readHostFile(root.device() / "Moved" / "a.txt"), "first file");
    EXPECT_EQ(readHostFile(root.device() / "Moved" / "a(1).txt"), "second file");
}

// ---- Schedule Start and Schedule Stop -----------------------------------------------------------------------------

class ScheduleCommands : public DialogCommands {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
        // The zone is fixed to UTC so that the expected times do not depend on the machine; the
        // old value is kept for TearDown.
        if (const char* zone = ::getenv("TZ")) m_oldTz = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // SYSTEMTIME has the day of the week before the day, so this is Tuesday, 15 December 2026,
        // 23:40. The clock is installed before the program starts, so the program runs on it from
        // its beginning.
        plat::TestWallClock::install(SYSTEMTIME{2026, 12, 2, 15, 23, 40, 0, 0});
        DialogCommands::SetUp();
        nginx.emplace();
        nginx->writeFile("done.txt", "done");
        first = listedDownload(u"http://127.0.0.1:9/first.bin");
        done = finishedDownload(nginx->url("/done.txt"));
        second = listedDownload(u"http://127.0.0.1:9/second.bin");
        unmarked = listedDownload(u"http://127.0.0.1:9/unmarked.bin");
        DWORD id = 41;
        // Hands out 41 to first, 42 to second and 43 to unmarked, which makes the ids in a task
        // predictable.
        for (const CRefPtr* download : {&first, &second, &unmarked}) EntryOf(*download)->m_dwId.store(id++);
        // The finished download is marked between the two unfinished ones, so leaving it out must
        // not disturb its neighbours.
        mark({first, done, second});
    }
    void TearDown() override {
        // The program is taken down first, while its clock and zone are still in place; only then
        // are they put back.
        DialogCommands::TearDown();
        plat::TestWallClock::uninstall();
        // An unset variable and an empty one are different things, so a variable that was not
        // there is removed instead of being set to "".
        if (m_oldTz)
            ::setenv("TZ", m_oldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    struct Wizard {
        bool shown = false;
        SYSTEMTIME date{}, time{};  // what the time page proposed
    };
    // Through the one-time path to Finish, setting the time of day when given; or Cancel on the first page.
    Wizard schedule(UINT id, bool finish, const SYSTEMTIME* newTime = nullptr) {
        return withUser(id, [&](const std::atomic<bool>& returned) {
            Wizard seen;
            HWND wizard = waitForDialog(u"Schedule Wizard", returned);
            if (!wizard) return seen;
            seen.shown = true;
            if (!finish) {
                press(wizard, IDCANCEL);
                return seen;
            }
            press(wizard, ID_WIZARD_NEXT);
            // The pickers sit on a page below the wizard, so the date is searched for in depth;
            // its parent is that page, where the time picker is a direct child.
            HWND date = findDescendant(wizard, IDC_TASK_DATE);
            HWND time = ::GetDlgItem(::GetParent(date), IDC_TASK_TIME);
            ::SendMessage(date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&seen.date));
            ::SendMessage(time, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&seen.time));
            // Done after the proposal has been read, so seen holds what the wizard offered and not
            // what was typed.
            if (newTime) ::SendMessage(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(newTime));
            // Two more Next presses complete the wizard; its last page finishes on the same
            // command id.
            press(wizard, ID_WIZARD_NEXT);
            press(wizard, ID_WIZARD_NEXT);
            return seen;
        });
    }
    std::vector<DWORD> idsOf(const ScheduleTask& task) {
        std::vector<DWORD> ids;
        // A task without an id list gives an empty result, which then fails the comparison without
        // a crash.
        if (!task.ids) return ids;
        for (int i = 0; i < task.ids->GetCount(); ++i) ids.push_back(static_cast<DWORD>(task.ids->GetAt(i)->value));
        return ids;
    }

    std::optional<testsupport::NginxServer> nginx;
    CRefPtr first, done, second, unmarked;

private:
    std::optional<std::string> m_oldTz;
};

TEST_F(ScheduleCommands, StartAt2340ProposesMidnightOfTheSameDayForTheMarkedUnfinishedDownloads) {
    const Wizard seen = schedule(ID_SCHEDULE_START, true);
    // Must hold before the fields are looked at: without a wizard the date and time are all zeros,
    // and an hour of 0 would pass by chance.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.date.wDay, 15);
    EXPECT_EQ(seen.time.wHour, 0);
    EXPECT_EQ(seen.time.wMinute, 0);

    ASSERT_EQ(view->m_Scheduler.GetTaskCount(), 1);
    const std::shared_ptr<ScheduleTask> task = view->m_Scheduler.GetTask(0);
    EXPECT_EQ(task->dwAction, DWORD(TASK_START_DOWNLOADS));
    EXPECT_EQ(idsOf(*task), (std::vector<DWORD>{41, 42})) << "the finished and the unmarked download are left out";
    EXPECT_TRUE(task->IsActive());
    EXPECT_EQ(task->dwOccurrence, DWORD(OCCURS_ONCE));
    EXPECT_EQ(minuteOf(task->nextRun), "2026-12-15 00:00");
}

TEST_F(ScheduleCommands, TheSameDownloadsAgainEditTheirTaskAndCancelAddsNone) {
    ASSERT_TRUE(schedule(ID_SCHEDULE_START, true).shown);
    // Holding on to the task object lets the test see that the second run changed this very object
    // and did not put a new one in its place.
    const std::shared_ptr<ScheduleTask> task = view->m_Scheduler.GetTask(0);
    ASSERT_TRUE(task);

    // Only 7:30 counts. The date in this value, 1 January 2000, does not reach the task, as the
    // expected 15 December below shows.
    const SYSTEMTIME half7{2000, 1, 6, 1, 7, 30, 0, 0};
    const Wizard again = schedule(ID_SCHEDULE_START, true, &half7);
    EXPECT_EQ(again.time.wHour, 0) << "the wizard opens on the task's own time";
    ASSERT_EQ(view->m_Scheduler.GetTaskCount(), 1);
    EXPECT_EQ(view->m_Scheduler.GetTask(0), task);
    EXPECT_EQ(minuteOf(task->nextRun), "2026-12-15 07:30");

    // The two commands differ here: Start has a task to edit, Stop would have to make a new one.
    // Cancel must leave the count at 1 for both.
    for (UINT id : {ID_SCHEDULE_START, ID_SCHEDULE_STOP}) {
        EXPECT_TRUE(schedule(id, false).shown) << id;
        EXPECT_EQ(view->m_Scheduler.GetTaskCount(), 1) << id;
    }
    EXPECT_EQ(minuteOf(task->nextRun), "2026-12-15 07:30") << "Cancel left the time";

    ASSERT_TRUE(schedule(ID_SCHEDULE_STOP, true).shown);
    ASSERT_EQ(view->m_Scheduler.GetTaskCount(), 2) << "a stop task is a task of its own";
    EXPECT_EQ(view->m_Scheduler.GetTask(1)->dwAction, DWORD(TASK_STOP_DOWNLOADS));
}

// ---- Mirrors: Add ------------------------------------------------------------------------------------------------

TEST_F(DialogCommands, AddMirrorKeepsTheLogInAndTakesTheDialogsSourceOptions) {
    const CRefPtr download = listedDownload(u"http://127.0.0.1:9/file.bin");
    // The download's options are set apart from the settings below, agent "Primary/1" against
    // "Mirror/2" and cookies 0 against 1, so the mirror's values show which of the two they came
    // from.
    JobOfDownload(download)->GetSource().strUserAgent.Assign(u"Primary/1");
    JobOfDownload(download)->GetSource().bCookies = 0;
    makeCurrent(download);
    CDownloadEngine* engine = JobOfDownload(download)->GetEngine();
    // The dialog's new source starts from the defaults, which differ from the download's own options.
    g_Settings.Internet.strUserAgent = u"Mirror/2";
    g_Settings.Internet.bCookie = 1;

    // Cancel goes first, so the count must go from 0 to 1 and the mirror at index 0 can only come
    // from OK.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const bool answered = withUser(ID_ADD_MIRROR, [ok](const std::atomic<bool>& returned) {
            HWND dialog = waitForDialog(u"Add URL", returned);
            if (!dialog) return false;
            ::SetDlgItemText(dialog, IDC_ADDURL_URL, u"http://127.0.0.1:10/pub/file.bin");
            ::SendMessage(::GetDlgItem(dialog, IDC_ADDURL_LOGIN), BM_CLICK, 0, 0);
            ::SetDlgItemText(dialog, IDC_ADDURL_USER, u"ann");
            ::SetDlgItemText(dialog, IDC_ADDURL_PASSWORD, u"pw");
            press(dialog, ok ? IDOK : IDCANCEL);
            return true;
        });
        ASSERT_TRUE(answered);
        ASSERT_EQ(engine->GetMirrorCount(), ok ? 1 : 0);
    }
    MirrorInfo mirror;
    ASSERT_TRUE(engine->GetMirror(0, mirror));
    EXPECT_EQ(testsupport::utf8(mirror.strHost.GetOrEmpty()), "127.0.0.1");
    // Port 10 is the mirror's own; the download uses 9, so a port taken over from the download
    // would show.
    EXPECT_EQ(mirror.wPort, 10);
    EXPECT_EQ(testsupport::utf8(mirror.strPath.GetOrEmpty()), "/pub/file.bin");
    EXPECT_EQ(testsupport::utf8(mirror.strUser.GetOrEmpty()), "ann");
    EXPECT_EQ(testsupport::utf8(mirror.strPassword.GetOrEmpty()), "pw");
    EXPECT_EQ(testsupport::utf8(mirror.strUserAgent.GetOrEmpty()), "Mirror/2");
    EXPECT_EQ(mirror.bCookies, 1u);
    // Adding the mirror left the options of the download's own source as they were.
    EXPECT_EQ(testsupport::utf8(JobOfDownload(download)->GetSource().strUserAgent.GetOrEmpty()), "Primary/1");
}
