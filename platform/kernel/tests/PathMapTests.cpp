// How program paths map to host files: the device and desktop roots, Windows name rules, and no way out.
#include "plat/DevicePath.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// A refused name carries nullptr in hostBelowRoot, so error has to be checked before that pointer
// is read. An empty string there means the root itself.
struct PathCase {
    std::u16string input;
    DWORD error;
    const char* hostBelowRoot;  // expected host path relative to the root when error is 0
};

class PathMapTest : public ::testing::Test {
protected:
    // The names on disk mix capitals and small letters on purpose, so a look-up in another case
    // shows whether the result takes the spelling from disk. Below the desktop root each drive is
    // a plain folder named by its letter, here C.
    void SetUp() override {
        fs::create_directories(root.device() / "Program Files" / "Vexo");
        std::ofstream(root.device() / "Program Files" / "Vexo" / "Vexo.exe") << "x";
        fs::create_directories(root.desktop() / "C" / "Work Folder");
        std::ofstream(root.desktop() / "C" / "Work Folder" / "setup.ini") << "x";
    }
    // The path space and the current folder belong to the process and outlive the fixture. The
    // current folder can be set only in desktop space, so the reset switches there first and
    // returns to device space last, the space the next test expects to start in.
    void TearDown() override {
        plat::setPathSpace(plat::PathSpace::Desktop);
        SetCurrentDirectoryW(u"C:\\");
        plat::setPathSpace(plat::PathSpace::Device);
    }

    void expectCases(const std::vector<PathCase>& cases, const fs::path& base) {
        for (const auto& c : cases) {
            SCOPED_TRACE(plat::toUtf8(c.input));
            fs::path host;
            EXPECT_EQ(plat::mapPath(c.input, host), c.error);
            if (c.error == ERROR_SUCCESS) {
                // Appending an empty path would add a trailing separator, and "/r/" does not
                // compare equal to "/r". The root case therefore compares with base itself.
                EXPECT_EQ(host, *c.hostBelowRoot ? base / c.hostBelowRoot : base);
            }
        }
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(PathMapTest, DevicePathsStayBelowTheDeviceRoot) {
    fs::create_directories(root.device() / "inside");
    // A link that stays below the root is followed, and the mapped path keeps the link's own name:
    // \inside\programs\Vexo gives inside/programs/Vexo, not Program Files/Vexo.
    fs::create_symlink(root.device() / "Program Files", root.device() / "inside" / "programs");
    fs::create_symlink("/etc", root.device() / "escape");
    // The .plat folder is refused by name in any case, so a link that leads to it under another
    // name must be refused too.
    fs::create_symlink(root.device() / ".plat", root.device() / "layer");
    // The target does not exist, yet the link is still refused because it points outside the root.
    // Treating it as a missing name would let a later create land out there.
    fs::create_symlink(root.device().parent_path() / "nowhere", root.device() / "dangling");
    const std::u16string longName(MAX_PATH, u'a');
    // Dot-dot stops at the root: in \Program Files\..\..\..\x the first one drops the folder, the
    // other two change nothing, and x is left. Parts that exist take the spelling from disk,
    // missing ones stay as written. The literal u"a\x01" u"b" is split because \x would swallow
    // the b as another hex digit, and the name with a zero inside needs its length of 3, or it
    // would end after the a.
    const std::vector<PathCase> cases = {
        {u"\\Program Files\\Vexo\\Vexo.exe", 0, "Program Files/Vexo/Vexo.exe"},
        {u"/program files/VEXO/vexo.EXE", 0, "Program Files/Vexo/Vexo.exe"},
        {u"program FILES\\vexo", 0, "Program Files/Vexo"},  // no current folder: relative names start at the root
        {u"\\PROGRAM FILES\\New Name.TXT", 0, "Program Files/New Name.TXT"},
        {u"\\a\\\\\\b/./c\\", 0, "a/b/c"},
        {u"..\\..\\etc\\passwd", 0, "etc/passwd"},
        {u"\\Program Files\\..\\..\\..\\x", 0, "x"},
        {u"/etc/passwd", 0, "etc/passwd"},
        {u"\\notes.txt. . ", 0, "notes.txt"},
        {u"\\", 0, ""},
        {u"\\inside\\programs\\Vexo", 0, "inside/programs/Vexo"},
        {u"C:\\x", ERROR_INVALID_NAME, nullptr},
        {u"\\\\srv\\share\\f", ERROR_BAD_NETPATH, nullptr},
        {u"//srv/share/f", ERROR_BAD_NETPATH, nullptr},
        {u"\\\\?\\C:\\x", ERROR_INVALID_NAME, nullptr},
        {u"\\\\.\\COM1", ERROR_INVALID_NAME, nullptr},
        {u"a<b", ERROR_INVALID_NAME, nullptr},
        {u"a|b", ERROR_INVALID_NAME, nullptr},
        {u"a\"b", ERROR_INVALID_NAME, nullptr},
        {u"dir*\\x", ERROR_INVALID_NAME, nullptr},
        {u"a?b", ERROR_INVALID_NAME, nullptr},
        {u"a\x01" u"b", ERROR_INVALID_NAME, nullptr},
        {std::u16string(u"a\0b", 3), ERROR_INVALID_NAME, nullptr},
        {u"bad\xD800name", ERROR_INVALID_NAME, nullptr},
        {u"bad\xDC00name", ERROR_INVALID_NAME, nullptr},
        {u"", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\" + longName, ERROR_FILENAME_EXCED_RANGE, nullptr},
        {u"\\.plat\\keys", ERROR_ACCESS_DENIED, nullptr},
        {u"\\.PLAT", ERROR_ACCESS_DENIED, nullptr},
        {u"\\escape\\passwd", ERROR_ACCESS_DENIED, nullptr},
        {u"\\ESCAPE", ERROR_ACCESS_DENIED, nullptr},
        {u"\\layer\\x", ERROR_ACCESS_DENIED, nullptr},
        {u"\\dangling", ERROR_ACCESS_DENIED, nullptr},
    };
    expectCases(cases, root.device());
}

TEST_F(PathMapTest, NonAsciiNamesMatchWithoutCase) {
    fs::create_directories(root.device() / "Données" / "Ärger");
    fs::path host;
    // Both directions are covered: a written capital É meets a small é on disk, and a written
    // small ä meets a capital Ä.
    ASSERT_EQ(plat::mapPath(u"\\DONNÉES\\äRGER", host), ERROR_SUCCESS);
    EXPECT_EQ(host, root.device() / "Données" / "Ärger");
}

TEST_F(PathMapTest, NamesFoldBeyondLatinAndGreekButNotIntoSeveralLetters) {
    struct Case {
        std::u16string onDisk;
        std::u16string written;
        bool matches;
    };
    const Case cases[] = {
        {u"\u01CDrchiv", u"\u01CERCHIV", true},  // Latin Extended-B
        {u"\u0531\u0562", u"\u0561\u0532", true},  // Armenian
        {u"\u2C00", u"\u2C30", true},                // Glagolitic
        {u"Stra\u00DFe", u"STRASSE", false},         // sharp s has no single capital
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.written));
        const fs::path onDisk = root.device() / plat::toUtf8(c.onDisk);
        fs::create_directories(onDisk);
        fs::path host;
        // A name that matches nothing still maps, to the spelling as written. The sharp s row
        // therefore succeeds as well, and only comparing the host path tells a match from a miss.
        ASSERT_EQ(plat::mapPath(u"\\" + c.written, host), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(host == onDisk, c.matches) << host;
    }
}

// Names are matched against what the folder holds at the moment of the look-up, whoever changed it since the
// last look-up there: a file made, removed or renamed on the host, or the folder replaced by another.
TEST_F(PathMapTest, AFolderChangedOnTheHostIsMatchedAsItIsNow) {
    const fs::path folder = root.device() / "queue";
    fs::create_directories(folder);
    // The steps run in order on one folder, and each builds on the files the earlier ones left, so
    // they cannot be reordered or run alone.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::u16string written;
        const char* hostName;
    };
    // While a.TXT and A.tXT both exist, a.txt matches neither exactly and A.tXT is expected, the
    // first of the two in byte order. Once that is removed the same request gives a.TXT, and after
    // the rename nothing matches, so the written a.txt comes back. The host file system has to
    // tell case apart for both files to exist.
    const Step steps[] = {
        {"nothing there yet", [] {}, u"\\queue\\A.txt", "A.txt"},
        {"made on the host", [&] { std::ofstream(folder / "a.TXT") << "x"; }, u"\\queue\\A.txt", "a.TXT"},
        {"a second spelling", [&] { std::ofstream(folder / "A.tXT") << "x"; }, u"\\queue\\a.txt", "A.tXT"},
        {"the first removed", [&] { fs::remove(folder / "A.tXT"); }, u"\\queue\\a.txt", "a.TXT"},
        {"renamed", [&] { fs::rename(folder / "a.TXT", folder / "Moved.Txt"); }, u"\\queue\\a.txt", "a.txt"},
        {"renamed in", [] {}, u"\\queue\\MOVED.TXT", "Moved.Txt"},
        {"the folder replaced",
         [&] {
             // The new folder has the same path as the old one, so anything remembered by path
             // alone would still offer Moved.Txt.
             fs::rename(folder, root.device() / "old queue");
             fs::create_directories(folder);
             std::ofstream(folder / "B.bin") << "x";
         },
         u"\\queue\\b.BIN", "B.bin"},
        {"the old names gone with it", [] {}, u"\\queue\\moved.txt", "moved.txt"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        fs::path host;
        ASSERT_EQ(plat::mapPath(step.written, host), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(host, folder / step.hostName);
    }
}

// A path found once is looked up afresh: a folder on the way renamed, swapped for a link, or removed on the host,
// or the file itself removed, between two look-ups of the same name is seen as it is now.
TEST_F(PathMapTest, FoldersOnTheWayChangedBetweenLookUpsAreSeenAsTheyAreNow) {
    const fs::path data = root.device() / "Data";
    fs::create_directories(data / "Logs");
    std::ofstream(data / "Logs" / "Day.txt") << "x";
    // The outside folder holds the same Logs/Day.txt, so a look-up that followed the link would
    // find a real file. The refusal must come from where the link leads.
    const fs::path outside = root.device().parent_path() / "outside";
    fs::create_directories(outside / "Logs");
    std::ofstream(outside / "Logs" / "Day.txt") << "x";
    // Mapping and opening have separate errors because a missing file or folder still maps; only
    // using the path reports it as absent.
    struct Step {
        const char* what;
        std::function<void()> change;
        DWORD mapError;
        const char* hostBelowRoot;
        DWORD openError;  // of an open and of an attribute look-up
    };
    // From the third step a link Data stands beside the folder DATA. Both match without case, but
    // the exact spelling wins, so the link decides the result. At the end a missing file gives
    // ERROR_FILE_NOT_FOUND, and a missing folder on the way ERROR_PATH_NOT_FOUND.
    const Step steps[] = {
        {"as written", [] {}, 0, "Data/Logs/Day.txt", 0},
        {"the folder renamed to another case", [&] { fs::rename(data, root.device() / "DATA"); }, 0,
         "DATA/Logs/Day.txt", 0},
        {"a link out of the root under the old name", [&] { fs::create_directory_symlink(outside, data); },
         ERROR_ACCESS_DENIED, nullptr, ERROR_ACCESS_DENIED},
        {"the link leads inside instead",
         [&] {
             fs::remove(data);
             fs::create_directory_symlink(root.device() / "DATA", data);
         },
         0, "Data/Logs/Day.txt", 0},
        {"the file removed", [&] { fs::remove(root.device() / "DATA" / "Logs" / "Day.txt"); }, 0,
         "Data/Logs/Day.txt", ERROR_FILE_NOT_FOUND},
        {"link and folder removed",
         [&] {
             fs::remove(data);
             fs::remove_all(root.device() / "DATA");
         },
         0, "Data/Logs/Day.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        fs::path host;
        ASSERT_EQ(plat::mapPath(u"\\Data\\Logs\\Day.txt", host), step.mapError);
        if (step.mapError == ERROR_SUCCESS) EXPECT_EQ(host, root.device() / step.hostBelowRoot);
        HANDLE file = CreateFileW(u"\\Data\\Logs\\Day.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // The last error means something only after a failure, so a successful call counts as 0
        // here without reading it.
        EXPECT_EQ(file == INVALID_HANDLE_VALUE ? GetLastError() : 0u, step.openError);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        const DWORD attributes = GetFileAttributesW(u"\\Data\\Logs\\Day.txt");
        EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0u, step.openError);
    }
}

TEST_F(PathMapTest, DesktopPathsUseDriveFoldersAndTheCurrentFolder) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
    // Dot-dot stops at the drive folder, not at the desktop root: C:\..\..\etc gives C/etc. D:\y
    // maps although no D folder was made, and \DelUS.bat takes the drive of the current folder.
    const std::vector<PathCase> cases = {
        {u"C:\\x", 0, "C/x"},
        {u"c:/work folder/SETUP.INI", 0, "C/Work Folder/setup.ini"},
        {u"D:\\y", 0, "D/y"},
        {u"\\DelUS.bat", 0, "C/DelUS.bat"},
        {u"rel\\f", 0, "C/rel/f"},
        {u"C:\\..\\..\\etc", 0, "C/etc"},
        {u"C:\\a:b", ERROR_INVALID_NAME, nullptr},
        {u"\\\\srv\\share", ERROR_BAD_NETPATH, nullptr},
    };
    expectCases(cases, root.desktop());

    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\WORK FOLDER"));
    WCHAR current[MAX_PATH];
    // The count leaves out the terminator: "C:\" is 3 characters and "Work Folder" 11, which makes
    // 14. The text comes back in the spelling on disk, not as it was set.
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, current), 14u);
    EXPECT_EQ(std::u16string(current), u"C:\\Work Folder");
    // A drive letter without a backslash uses the current folder only on the current drive:
    // C:h.txt lands in Work Folder, while D:h.txt starts at the top of D.
    const std::vector<PathCase> relative = {
        {u"f.txt", 0, "C/Work Folder/f.txt"},
        {u"..\\g.txt", 0, "C/g.txt"},
        {u"C:h.txt", 0, "C/Work Folder/h.txt"},
        {u"D:h.txt", 0, "D/h.txt"},
        {u"\\top.txt", 0, "C/top.txt"},
    };
    expectCases(relative, root.desktop());
}

TEST_F(PathMapTest, CurrentFolderMustBeAnExistingFolder) {
    plat::setPathSpace(plat::PathSpace::Desktop);
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    // The error tells which part failed: a file where a folder is needed, a missing last part, or
    // a missing folder before it.
    const Case cases[] = {
        {u"C:\\Work Folder\\setup.ini", ERROR_DIRECTORY},
        {u"C:\\Missing", ERROR_FILE_NOT_FOUND},
        {u"C:\\Missing\\Deeper", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        SetLastError(0);
        EXPECT_FALSE(SetCurrentDirectoryW(c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    WCHAR small[2];
    // None of the failed calls above moved the current folder, so it is still "C:\", 3 characters
    // plus the terminator.
    EXPECT_EQ(GetCurrentDirectoryW(2, small), 4u) << "too small a buffer gets the size it needs";

    plat::setPathSpace(plat::PathSpace::Device);
    EXPECT_FALSE(SetCurrentDirectoryW(u"\\Program Files"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(PathMapTest, HostPathsReadBackAsDevicePaths) {
    struct Case {
        fs::path host;
        std::u16string device;
    };
    // The host path is tidied without needing to exist: Program Files/../Windows/ loses the
    // dot-dot and the trailing separator though there is no Windows folder. A lower-case drive
    // folder reads back as a capital letter, and a path under neither root gives empty text.
    const Case cases[] = {
        {root.device() / "Program Files" / "Vexo" / "Vexo.exe", u"\\Program Files\\Vexo\\Vexo.exe"},
        {root.device(), u"\\"},
        {root.device() / "Program Files" / ".." / "Windows" / "", u"\\Windows"},
        {root.desktop() / "C" / "Work Folder" / "setup.ini", u"C:\\Work Folder\\setup.ini"},
        {root.desktop() / "c", u"C:\\"},
        {"/etc/passwd", u""},
        {root.device().parent_path(), u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.string());
        EXPECT_EQ(plat::toDevicePath(c.host), c.device);
    }
    fs::path back;
    ASSERT_EQ(plat::mapPath(plat::toDevicePath(root.device() / "Program Files" / "Vexo"), back), ERROR_SUCCESS);
    EXPECT_EQ(back, root.device() / "Program Files" / "Vexo");
}

}  // namespace
