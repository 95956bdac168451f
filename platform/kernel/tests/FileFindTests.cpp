// Searches: wildcards as the original system reads them, what a result carries, and what stays out of sight.
#include "plat/Files.h"

#include "FileTestHelpers.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using filetest::Handle;
using filetest::writeFile;

namespace {

class FileFindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names differ in case, in the number of dots and in having no extension at all, which
        // are the points where wildcard rules differ.
        for (const char16_t* name : {u"\\Files\\a.txt", u"\\Files\\B.TXT", u"\\Files\\c.txt.bak", u"\\Files\\readme",
                                     u"\\Files\\file1.txt", u"\\Files\\file12.txt", u"\\Files\\x.y.txt"}) {
            // Makes the folder on the first pass only; a second CreateDirectoryW for the same path
            // would fail the ASSERT.
            if (!fs::exists(root.device() / "Files")) {
                ASSERT_TRUE(CreateDirectoryW(u"\\Files", nullptr));
            }
            writeFile(name, "1");
        }
        ASSERT_TRUE(CreateDirectoryW(u"\\Files\\Sub", nullptr));
    }

    // Every name the search returns, in order; or the error of a failed search.
    static std::vector<std::string> find(const char16_t* pattern, DWORD* error = nullptr) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW(pattern, &data);
        // The error is read straight away, before another call can replace it. The empty list
        // alone would not say why the search failed.
        if (search == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return names;
        }
        // FindFirstFileW already delivers the first result, so it is stored before FindNextFileW
        // is asked for more.
        do names.push_back(plat::toUtf8(data.cFileName));
        while (FindNextFileW(search, &data));
        // FindNextFileW returns false both at the end and on a failure; only this error says that
        // the list is complete.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        if (error) *error = ERROR_SUCCESS;
        return names;
    }

    testsupport::TempDeviceRoot root;
};

TEST_F(FileFindTest, WildcardsMatchLikeTheOriginalSystem) {
    using Names = std::vector<std::string>;
    // The order counts as well, because the lists are compared element by element. It ignores
    // case: sorting by character code would put "B.TXT" and "Sub" before "a.txt".
    const Names all = {"a.txt", "B.TXT", "c.txt.bak", "file1.txt", "file12.txt", "readme", "Sub", "x.y.txt"};
    struct Case {
        const char16_t* pattern;
        Names expected;
    };
    const Case cases[] = {
        {u"\\Files\\*", all},
        {u"\\Files\\*.*", all},
        {u"/files/*.TXT", {"a.txt", "B.TXT", "file1.txt", "file12.txt", "x.y.txt"}},
        {u"\\Files\\*.", {"readme", "Sub"}},
        {u"\\Files\\file?.txt", {"file1.txt"}},
        {u"\\Files\\file??.txt", {"file1.txt", "file12.txt"}},
        {u"\\Files\\A.*", {"a.txt"}},
        {u"\\Files\\readme.*", {"readme"}},
        {u"\\Files\\*.bak", {"c.txt.bak"}},
        {u"\\Files\\*txt*", {"a.txt", "B.TXT", "c.txt.bak", "file1.txt", "file12.txt", "x.y.txt"}},
        {u"\\Files\\?", {}},
        {u"\\Files\\b.txt", {"B.TXT"}},
        {u"\\Files\\SUB", {"Sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.pattern));
        DWORD error = 0;
        EXPECT_EQ(find(c.pattern, &error), c.expected);
        // A valid pattern that matches nothing is a failed search with "file not found", not an
        // empty success.
        EXPECT_EQ(error, c.expected.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : ERROR_SUCCESS);
    }
}

TEST_F(FileFindTest, FailedSearchesSayWhatWasMissing) {
    struct Case {
        const char16_t* pattern;
        DWORD error;
    };
    // "File not found" means that the folder is there but nothing in it matches; "path not found"
    // means that the folder is missing or is really a file. Wildcards are allowed only in the last
    // part of the path, so "\\Fi*\\*" is an invalid name.
    const Case cases[] = {
        {u"\\Files\\nothing*", ERROR_FILE_NOT_FOUND},
        {u"\\Missing\\*", ERROR_PATH_NOT_FOUND},
        {u"\\Files\\a.txt\\*", ERROR_PATH_NOT_FOUND},
        {u"\\Files\\", ERROR_FILE_NOT_FOUND},
        {u"\\Fi*\\*", ERROR_INVALID_NAME},
        {u"\\Files\\a|*", ERROR_INVALID_NAME},
        {u"\\\\server\\share\\*", ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.pattern));
        DWORD error = 0;
        EXPECT_TRUE(find(c.pattern, &error).empty());
        EXPECT_EQ(error, c.error);
    }
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(FindFirstFileW(u"\\Files\\*", nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(FileFindTest, ResultsCarryAttributesTimesAndSplitSizes) {
    {
        // The handle shares nothing, so the inner block closes it before the search and the
        // attribute query look at the file.
        Handle big = filetest::open(u"\\Files\\big.bin", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(big.valid());
        LARGE_INTEGER end;
        // 2^32 + 5 needs both halves of the size: the high part becomes 1 and the low part 5. A
        // size cut to 32 bits would read as 5 bytes.
        end.QuadPart = (int64_t(1) << 32) + 5;
        ASSERT_TRUE(SetFilePointerEx(big.get(), end, nullptr, FILE_BEGIN));
        // Moves the end of the file to the current position, which gives it its size without
        // writing the data.
        ASSERT_TRUE(SetEndOfFile(big.get()));
    }
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(u"\\Files\\BIG.BIN", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // The search asked for "BIG.BIN", but the result carries the name as it is stored.
    EXPECT_EQ(std::u16string(data.cFileName), u"big.bin");
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    // Only the hidden attribute was asked for at creation; a new file gets the archive attribute
    // as well.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    WIN32_FILE_ATTRIBUTE_DATA byName;
    ASSERT_TRUE(GetFileAttributesExW(u"\\Files\\big.bin", GetFileExInfoStandard, &byName));
    // A search and a query by name have to report the same times for the same file.
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, byName.ftCreationTime.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, byName.ftLastWriteTime.dwLowDateTime);
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    // The first close ended the handle, so a second one has to fail cleanly with "invalid handle".
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    search = FindFirstFileW(u"\\Files\\Sub", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Compared for equality, so a folder must not carry the archive attribute that files have.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 0u);
    FindClose(search);

    // A valid handle of another kind has to be turned down by the search functions and not be
    // taken for a search.
    Handle file = filetest::open(u"\\Files\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(FindClose(file.get())) << "a file handle is no search";
    EXPECT_FALSE(FindNextFileW(file.get(), &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileFindTest, TheLayersFolderAndForeignNamesStayOutOfSight) {
    // Called for its side effect: it makes the ".plat" folder in the device root, so the search of
    // the top folder has something to leave out.
    plat::runtimeFolder();
    // Written past the layer with plain file calls, because a colon inside a name or a dot at its
    // end is not valid in the names the layer offers.
    std::ofstream(root.device() / "Files" / "odd:name") << "x";
    std::ofstream(root.device() / "Files" / "trailing.") << "x";
    // This link leads out of the device root and must stay hidden; the next one points to a file
    // inside the root and must be listed.
    fs::create_symlink("/etc", root.device() / "Files" / "etc-link");
    fs::create_symlink(root.device() / "Files" / "a.txt", root.device() / "Files" / "a-link");
    const std::vector<std::string> top = find(u"\\*");
    EXPECT_EQ(top, std::vector<std::string>{"Files"});
    const std::vector<std::string> files = find(u"\\Files\\*");
    EXPECT_EQ(std::count(files.begin(), files.end(), "a-link"), 1) << "a link inside the root is listed";
    for (const char* hidden : {"odd:name", "trailing.", "etc-link"})
        EXPECT_EQ(std::count(files.begin(), files.end(), hidden), 0) << hidden;
}

TEST(FindHandle, OffersResultsGatheredElsewhere) {
    std::vector<WIN32_FIND_DATAW> cards(2);
    std::u16string names[] = {u"Storage Card", u"SD Card"};
    for (size_t i = 0; i < cards.size(); ++i) {
        // Zeroing the entry also ends the name, since the copy below brings no terminator with it.
        cards[i] = WIN32_FIND_DATAW{};
        cards[i].dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
        std::copy(names[i].begin(), names[i].end(), cards[i].cFileName);
    }
    WIN32_FIND_DATAW data;
    // The first entry is delivered together with the handle, as FindFirstFileW does, so the two
    // cards need only one further call.
    HANDLE search = plat::openFindHandle(cards, &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Storage Card");
    ASSERT_TRUE(FindNextFileW(search, &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"SD Card");
    EXPECT_FALSE(FindNextFileW(search, &data));
    EXPECT_TRUE(FindClose(search));

    // An empty list opens no handle. The error here is "no more files", whereas FindFirstFileW
    // reports "file not found" when nothing matches.
    EXPECT_EQ(plat::openFindHandle({}, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
}

}  // namespace
