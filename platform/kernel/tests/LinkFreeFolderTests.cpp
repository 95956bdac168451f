// Device folders opened without following links: a link anywhere on the way is refused, never walked through.
#include "plat/LinkFreeFolder.h"

#include "plat/Errors.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class LinkFreeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root.device() / "Windows");
        fs::create_directories(root.device() / "Program Files" / "Real");
        std::ofstream(root.device() / "Windows" / "a.txt") << "system";
        fs::create_directory_symlink(root.device() / "Windows", root.device() / "Program Files" / "Linked");
        fs::create_directory_symlink("../Windows", root.device() / "Program Files" / "Relative");
    }

    testsupport::TempDeviceRoot root;
};

}  // namespace

TEST_F(LinkFreeFolderTest, ALinkOnTheWayIsRefusedAndNothingIsMadeBeyondIt) {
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
        EXPECT_EQ(folder.fd() >= 0, c.error == ERROR_SUCCESS);
        std::vector<std::u16string> made;
        EXPECT_EQ(plat::LinkFreeFolder::open(std::u16string(c.folder) + u"\\New", folder, &made),
                  c.error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : c.error);
    }
    EXPECT_FALSE(fs::exists(root.device() / "Windows" / "New"));
}

TEST_F(LinkFreeFolderTest, MissingFoldersAreMadeOutermostFirst) {
    plat::LinkFreeFolder folder;
    std::vector<std::u16string> made;
    ASSERT_EQ(plat::LinkFreeFolder::open(u"\\Program Files\\real\\One\\Two", folder, &made), ERROR_SUCCESS);
    EXPECT_EQ(made, (std::vector<std::u16string>{u"\\Program Files\\Real\\One", u"\\Program Files\\Real\\One\\Two"}));
    struct stat opened {}, atPath {};
    ASSERT_EQ(::fstat(folder.fd(), &opened), 0);
    ASSERT_EQ(::stat((root.device() / "Program Files" / "Real" / "One" / "Two").c_str(), &atPath), 0);
    EXPECT_EQ(opened.st_ino, atPath.st_ino);
}
