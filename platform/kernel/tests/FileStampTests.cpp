// File stamps: which file a name reaches and whether it is still as stamped, by the full look-up and by the
// single look of a name that exists as written.
#include "plat/Files.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void writeHostFile(const fs::path& path, const char* content) { std::ofstream(path, std::ios::binary) << content; }

// Sets the file's last write back to what it was, as a copy keeping times would.
void setWriteTime(const fs::path& path, const struct stat& from) {
    const timespec times[2] = {from.st_atim, from.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct StampCase {
    const char* what;
    std::function<void(const fs::path& data, const fs::path& outside)> change;
    bool sameAll;          // still the stamped file, unchanged
    bool sameFileAndSize;  // still the stamped file, with as many bytes
};

}  // namespace

// Every way the file can change under a name: only the file itself, untouched, is current; the same file with the
// same size passes the appender's check whatever its times; a look that reaches another file never passes, even
// one with the same size and times, or one reached through a link.
TEST(FileStampTest, OnlyTheStampedFileItselfIsCurrent) {
    const StampCase cases[] = {
        {"untouched", [](const fs::path&, const fs::path&) {}, true, true},
        {"its folder renamed to another case (the full look-up)",
         [](const fs::path& data, const fs::path&) { fs::rename(data, data.parent_path() / "DATA"); }, true, true},
        {"written in place, same size, its write time set back",
         [](const fs::path& data, const fs::path&) {
             struct stat before;
             ASSERT_EQ(::stat((data / "list.sav").c_str(), &before), 0);
             std::fstream(data / "list.sav", std::ios::in | std::ios::out | std::ios::binary) << "X";
             setWriteTime(data / "list.sav", before);
         },
         false, true},
        {"appended to", [](const fs::path& data, const fs::path&) {
             std::ofstream(data / "list.sav", std::ios::app | std::ios::binary) << "more";
         },
         false, false},
        {"replaced by a copy of the same size and write time",
         [](const fs::path& data, const fs::path&) {
             struct stat before;
             ASSERT_EQ(::stat((data / "list.sav").c_str(), &before), 0);
             writeHostFile(data / "copy", "one list");
             setWriteTime(data / "copy", before);
             fs::rename(data / "copy", data / "list.sav");
         },
         false, false},
        {"deleted", [](const fs::path& data, const fs::path&) { fs::remove(data / "list.sav"); }, false, false},
        {"a folder in its place",
         [](const fs::path& data, const fs::path&) {
             fs::remove(data / "list.sav");
             fs::create_directory(data / "list.sav");
         },
         false, false},
        {"a link in its place, to a copy inside the root",
         [](const fs::path& data, const fs::path&) {
             fs::rename(data / "list.sav", data / "kept.sav");
             fs::create_symlink("kept.sav", data / "list.sav");
         },
         false, false},
        {"its folder a link out of the root, to a copy of the same size and write time",
         [](const fs::path& data, const fs::path& outside) {
             struct stat before;
             ASSERT_EQ(::stat((data / "list.sav").c_str(), &before), 0);
             writeHostFile(outside / "list.sav", "one list");
             setWriteTime(outside / "list.sav", before);
             fs::rename(data, data.parent_path() / "Old");
             fs::create_directory_symlink(outside, data);
         },
         false, false},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        const fs::path data = root.device() / "Data";
        const fs::path outside = root.device().parent_path() / "outside";
        fs::create_directories(data);
        fs::create_directories(outside);
        writeHostFile(data / "list.sav", "one list");
        plat::FileStamp stamp;
        ASSERT_TRUE(plat::GetFileStamp(u"\\Data\\list.sav", &stamp));
        EXPECT_EQ(stamp.bytes, 8u);
        c.change(data, outside);
        EXPECT_EQ(plat::IsFileStampCurrent(u"\\Data\\list.sav", stamp), c.sameAll);
        EXPECT_EQ(plat::IsFileStampCurrent(u"\\Data\\list.sav", stamp, plat::StampParts::FileAndSize),
                  c.sameFileAndSize);
        // The full look-up agrees.
        plat::FileStamp now;
        EXPECT_EQ(plat::GetFileStamp(u"\\Data\\list.sav", &now) && now == stamp, c.sameAll);
        fs::remove_all(outside);
    }
}

// The full look-up keeps the layer's refusals: nothing out of the root, nothing of its own folder, no folder taken
// for a file.
TEST(FileStampTest, TheFullLookUpRefusesWhatAnOpenRefuses) {
    testsupport::TempDeviceRoot root;
    const fs::path outside = root.device().parent_path() / "outside";
    fs::create_directories(outside);
    writeHostFile(outside / "secret", "x");
    fs::create_directory_symlink(outside, root.device() / "Escape");
    fs::create_directories(root.device() / "Folder");
    const struct {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {u"\\Escape\\secret", ERROR_ACCESS_DENIED},
        {u"\\.plat\\keys", ERROR_ACCESS_DENIED},
        {u"\\Folder", ERROR_ACCESS_DENIED},
        {u"\\Folder\\none", ERROR_FILE_NOT_FOUND},
        {u"\\None\\none", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error);
        plat::FileStamp stamp;
        SetLastError(0);
        EXPECT_FALSE(plat::GetFileStamp(c.name, &stamp));
        EXPECT_EQ(GetLastError(), c.error);
    }
    fs::remove_all(outside);
}
