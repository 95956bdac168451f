#include "FileHelpers.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(CreateDirectoryPath, CreatesEveryFolderButNotTheLastComponent) {
    testsupport::TempDeviceRoot root;
    EXPECT_TRUE(CreateDirectoryPath(u"\\x\\yy\\zz\\file.txt"));
    EXPECT_TRUE(fs::is_directory(root.device() / "x"));
    EXPECT_TRUE(fs::is_directory(root.device() / "x" / "yy"));
    EXPECT_TRUE(fs::is_directory(root.device() / "x" / "yy" / "zz"));
    EXPECT_FALSE(fs::exists(root.device() / "x" / "yy" / "zz" / "file.txt"));
}

TEST(CreateDirectoryPath, AcceptsExistingFoldersAndBothSeparators) {
    testsupport::TempDeviceRoot root;
    fs::create_directories(root.device() / "a" / "b");
    EXPECT_TRUE(CreateDirectoryPath(u"\\a\\b/c\\\\d\\"));
    EXPECT_TRUE(fs::is_directory(root.device() / "a" / "b" / "c" / "d"));
}

TEST(CreateDirectoryPath, ReportsAFolderThatCannotBeMade) {
    testsupport::TempDeviceRoot root;
    std::ofstream(root.device() / "blocker") << "a file where a folder should go";
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryPath(u"\\blocker\\sub\\file.txt"));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(fs::exists(root.device() / "blocker" / "sub"));
}

// Whatever already exists, the answer is the walk's: folders named on the way are made even where "." and ".."
// step back out of them, and a file where the deepest folder should be is no folder.
TEST(CreateDirectoryPath, AnswersAsTheWalkWhateverExistsAlready) {
    struct Case {
        const char16_t* path;
        bool made;
        const char* folderAfter;  // a folder that must exist afterwards, or a file that must still be one
    };
    const Case cases[] = {
        {u"\\kept\\deep\\file.txt", true, "kept/deep"},
        {u"\\kept\\deep\\", true, "kept/deep"},
        {u"\\stepped\\..\\kept\\deep\\file.txt", true, "stepped"},
        {u"\\kept\\.\\here\\..\\deep\\file.txt", true, "kept/here"},
        {u"\\kept\\plain.txt\\", false, "kept/plain.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        testsupport::TempDeviceRoot root;
        fs::create_directories(root.device() / "kept" / "deep");
        std::ofstream(root.device() / "kept" / "plain.txt") << "a file";
        SetLastError(ERROR_INVALID_FUNCTION);
        EXPECT_EQ(CreateDirectoryPath(c.path) != FALSE, c.made);
        if (c.made) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        else EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(fs::is_directory(root.device() / c.folderAfter), c.made);
    }
}

TEST(PathParts, SplitAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* fileName;
    };
    const Case cases[] = {
        {u"dir/sub\\name", u"dir/sub\\", u"name"},
        {u"\\a\\b/c.txt", u"\\a\\b/", u"c.txt"},
        {u"name.bin", u"", u"name.bin"},
        {u"\\folder\\", u"\\folder\\", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        CString directory(u"stale");
        CString fileName(u"stale");
        GetDirectoryPart(c.path, directory);
        GetFileNamePart(c.path, fileName);
        EXPECT_EQ(directory, CString(c.directory)) << plat::toUtf8(c.path);
        EXPECT_EQ(fileName, CString(c.fileName)) << plat::toUtf8(c.path);
    }
}

TEST(PathParts, SlashesBecomeBackslashes) {
    WCHAR text[] = u"a/b\\c//d";
    SlashesToBackslashes(text);
    EXPECT_EQ(std::u16string(text), u"a\\b\\c\\\\d");
    CString framework(u"/x/");
    SlashesToBackslashes(framework);
    EXPECT_EQ(framework, CString(u"\\x\\"));
}

TEST(PathParts, ReverseFindCharFindsTheLastOccurrence) {
    const WCHAR* text = u"a.b.c";
    EXPECT_EQ(ReverseFindChar(text, u'.'), text + 3);
    EXPECT_EQ(ReverseFindChar(text, u'x'), nullptr);
    EXPECT_EQ(ReverseFindChar(static_cast<LPCWSTR>(nullptr), u'.'), nullptr);
}

TEST(PathParts, ProgramDriveLetterIsTheFirstCharacterOfTheProgramPath) {
    // The program lives in the device's file system, whose paths start at its root.
    EXPECT_EQ(GetProgramDriveLetter(), u'\\');
}

}  // namespace
