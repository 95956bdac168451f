// Device folders opened without following links: a link anywhere on the way is refused, never walked through.
#include "plat/LinkFreeFolder.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Sync.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks how plat::LinkFreeFolder opens device folders and deletes files in them, using real
// folders and symbolic links in a temporary device root. SetUp lays out a folder with one file, an
// ordinary folder beside it and two links to the first. The tests open by device path and then
// look at the result through host file calls, so both views of the tree must agree. The delete
// tests also open the file with CreateFileW, because the sharing mode given there decides whether
// a delete is let through. A folder has to be opened before its descriptor or its delete calls are
// used.
class LinkFreeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root.device() / "Windows");
        fs::create_directories(root.device() / "Program Files" / "Real");
        std::ofstream(root.device() / "Windows" / "a.txt") << "system";
        // One link is made from the device root's own path, the other climbs with "..", which is
        // resolved from "Program Files"; both lead to the same "Windows".
        fs::create_directory_symlink(root.device() / "Windows", root.device() / "Program Files" / "Linked");
        fs::create_directory_symlink("../Windows", root.device() / "Program Files" / "Relative");
    }

    testsupport::TempDeviceRoot root;
};

}  // namespace

TEST_F(LinkFreeFolderTest, ALinkOnTheWayIsRefusedAndNothingIsMadeBeyondIt) {
    // The error is the one expected of a plain open. The first row also needs a lookup that
    // ignores case, since the disk has "Program Files/Real".
    struct Case {
        const char16_t* folder;
        DWORD error;
    } cases[] = {
        {u"\\program files\\REAL", ERROR_SUCCESS},
        {u"\\Program Files\\Linked", ERROR_ACCESS_DENIED},
        {u"\\Program Files\\linked\\Sub", ERROR_ACCESS_DENIED},
        {u"\\Program Files\\Relative", ERROR_ACCESS_DENIED},
        {u"\\Program Files\\Missing", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.folder));
        plat::LinkFreeFolder folder;
        EXPECT_EQ(plat::LinkFreeFolder::open(c.folder, folder), c.error);
        // A descriptor is there exactly when the open succeeded, so a refused open leaves nothing
        // usable behind.
        EXPECT_EQ(folder.fd() >= 0, c.error == ERROR_SUCCESS);
        std::vector<std::u16string> made;
        // Passing a list asks for missing folders to be made. The "Missing" row therefore turns
        // from ERROR_PATH_NOT_FOUND into success, while the link rows stay refused.
        EXPECT_EQ(plat::LinkFreeFolder::open(std::u16string(c.folder) + u"\\New", folder, &made),
                  c.error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : c.error);
    }
    // Both links end in "Windows", so a folder made through either of them would show up here.
    EXPECT_FALSE(fs::exists(root.device() / "Windows" / "New"));
}

TEST_F(LinkFreeFolderTest, MissingFoldersAreMadeOutermostFirst) {
    plat::LinkFreeFolder folder;
    std::vector<std::u16string> made;
    ASSERT_EQ(plat::LinkFreeFolder::open(u"\\Program Files\\real\\One\\Two", folder, &made), ERROR_SUCCESS);
    // The list leaves out folders that were already there and uses the spelling on disk: "real"
    // was asked for, "Real" is reported.
    EXPECT_EQ(made, (std::vector<std::u16string>{u"\\Program Files\\Real\\One", u"\\Program Files\\Real\\One\\Two"}));
    struct stat opened {}, atPath {};
    ASSERT_EQ(::fstat(folder.fd(), &opened), 0);
    ASSERT_EQ(::stat((root.device() / "Program Files" / "Real" / "One" / "Two").c_str(), &atPath), 0);
    // Equal inode numbers show that the descriptor belongs to the innermost folder, "Two", and not
    // to a parent.
    EXPECT_EQ(opened.st_ino, atPath.st_ino);
}

// A file of the folder goes as DeleteFile lets it go, and a link there goes without what it points at being touched.
TEST_F(LinkFreeFolderTest, AFileGoesAsDeleteFileLetsIt) {
    const fs::path real = root.device() / "Program Files" / "Real";
    // Shared by the rows that open the file and the loop, which closes it after the checks of each
    // round.
    HANDLE held = INVALID_HANDLE_VALUE;
    struct Case {
        const char* what;
        // Runs once a plain f.txt is in place and before the delete, so a row only has to change
        // or replace that file.
        std::function<void()> arrange;
        DWORD error;
        bool stays;
    } cases[] = {
        {"a plain file", [] {}, ERROR_SUCCESS, false},
        {"a read-only file", [&] { fs::permissions(real / "f.txt", fs::perms::owner_write, fs::perm_options::remove); },
         ERROR_ACCESS_DENIED, true},
        {"a file open without delete sharing",
         [&] {
             held = CreateFileW(u"\\Program Files\\Real\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
         },
         ERROR_SHARING_VIOLATION, true},
        {"a file open with delete sharing",
         [&] {
             held = CreateFileW(u"\\Program Files\\Real\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
         },
         ERROR_SUCCESS, false},
        {"a link to a file",
         [&] {
             fs::remove(real / "f.txt");
             fs::create_symlink(root.device() / "Windows" / "a.txt", real / "f.txt");
         },
         ERROR_ACCESS_DENIED, true},
        {"a folder", [&] { fs::remove(real / "f.txt"), fs::create_directory(real / "f.txt"); }, ERROR_ACCESS_DENIED,
         true},
        {"a pipe", [&] { fs::remove(real / "f.txt"), ::mkfifo((real / "f.txt").c_str(), 0644); }, ERROR_ACCESS_DENIED,
         true},
    };
    // By name, and through an open of the caller's (which reaches no link: its open refuses one).
    const std::pair<const char*, std::function<DWORD(const plat::LinkFreeFolder&)>> ways[] = {
        {"by name", [](const plat::LinkFreeFolder& folder) { return folder.deleteFile("f.txt"); }},
        {"opened",
         [](const plat::LinkFreeFolder& folder) {
             // O_NOFOLLOW makes the open of a link fail, and O_NONBLOCK keeps the open of the pipe
             // from waiting for a writer.
             const int file = ::openat(folder.fd(), "f.txt", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
             // Reported as access denied so that the link row can expect the same error in both
             // ways.
             if (file < 0) return DWORD(ERROR_ACCESS_DENIED);
             struct stat st {};
             // The descriptor stays the caller's: it is closed here after the delete, whatever the
             // delete answered.
             const DWORD error =
                 ::fstat(file, &st) == 0 ? folder.deleteOpenedFile("f.txt", file, st) : DWORD(ERROR_GEN_FAILURE);
             ::close(file);
             return error;
         }},
    };
    for (const auto& [way, remove] : ways)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way) + ": " + c.what);
            std::ofstream(real / "f.txt") << "file";
            c.arrange();
            plat::LinkFreeFolder folder;
            ASSERT_EQ(plat::LinkFreeFolder::open(u"\\Program Files\\Real", folder), ERROR_SUCCESS);
            EXPECT_EQ(remove(folder), c.error);
            // symlink_status looks at the name itself; a plain exists would follow the link and
            // answer for a.txt.
            EXPECT_EQ(fs::exists(fs::symlink_status(real / "f.txt")), c.stays);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
            // The name must be free for the next round: writing through a leftover link would
            // overwrite a.txt, and opening a leftover pipe would block.
            fs::remove_all(real / "f.txt");
        }
    std::ifstream system(root.device() / "Windows" / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(system), {}), "system");
}

// The check of a delete through the caller's open holds other opens of the file off until that open closes, and
// no longer: a refused delete leaves the file free to everyone once the caller lets go.
TEST_F(LinkFreeFolderTest, AnOpenedFileIsFreeAgainOnceTheDeletersOpenCloses) {
    const fs::path real = root.device() / "Program Files" / "Real";
    std::ofstream(real / "f.txt") << "file";
    // Leaves out FILE_SHARE_DELETE, which is what makes the delete below fail with a sharing
    // violation.
    const HANDLE held = CreateFileW(u"\\Program Files\\Real\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    plat::LinkFreeFolder folder;
    ASSERT_EQ(plat::LinkFreeFolder::open(u"\\Program Files\\Real", folder), ERROR_SUCCESS);
    const int file = ::openat(folder.fd(), "f.txt", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(file, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(file, &st), 0);
    EXPECT_EQ(folder.deleteOpenedFile("f.txt", file, st), DWORD(ERROR_SHARING_VIOLATION));
    ::close(file);
    // Opened on a thread of its own: an open that waited for ever would stop only that thread.
    const HANDLE opened = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The handle is captured by value because the detached thread may outlive this test's stack
    // frame.
    std::thread([opened] {
        const HANDLE again = CreateFileW(u"\\Program Files\\Real\\f.txt", GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr);
        if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
        // Set whether or not the open worked: the test asks only that the open returns.
        SetEvent(opened);
    }).detach();
    const bool free = WaitForSingleObject(opened, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(free) << "the file stays held after the deleter closed";
    // After a timeout the event stays open, since the thread may still set it.
    if (free) CloseHandle(opened);
    CloseHandle(held);
    // With the last open that forbids deletion gone, the same file can be deleted.
    EXPECT_EQ(folder.deleteFile("f.txt"), DWORD(ERROR_SUCCESS));
}
