// Keeping a damaged data file: where the copy goes, and that the copy is whole before the rewrite.
#include "DamagedFile.h"

#include "plat/Files.h"
#include "plat/Text.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf8(const CString& text) {
    return plat::toUtf8(plat::view(text.GetString()));
}

class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override { TakeDamagedFileNotes(); }
    void write(const char* name, const std::string& bytes) {
        std::ofstream(root.device() / name, std::ios::binary) << bytes;
    }
    std::string read(const char* name) {
        std::ifstream in(root.device() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    testsupport::TempDeviceRoot root;
};

TEST(DamagedFilePath, TheLastExtensionOfTheNameGivesWayToDamaged) {
    const struct {
        LPCTSTR path;
        const char* kept;
    } cases[] = {
        {u"\\Data\\sites.dat", "\\Data\\sites.damaged"},
        {u"\\Data\\downloads.del.sav", "\\Data\\downloads.del.damaged"},
        {u"\\Data\\plain", "\\Data\\plain.damaged"},
        {u"\\My.Data\\plain", "\\My.Data\\plain.damaged"},
        {u"\\Data/.hidden", "\\Data/.hidden.damaged"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(DamagedFilePath(c.path)), c.kept) << c.kept;
}

TEST_F(DamagedFileTest, TheCopyIsWholeAndMadeBeforeWhatWasReadReplacesTheFile) {
    std::string damaged(200000, '\0');
    for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 7);
    write("data.dat", damaged);
    std::string keptWhenSaving;
    EXPECT_TRUE(KeepDamagedFile(u"\\data.dat", [&] {
        keptWhenSaving = read("data.damaged");
        write("data.dat", "read part");
        return TRUE;
    }));
    EXPECT_EQ(keptWhenSaving, damaged);
    EXPECT_EQ(read("data.damaged"), damaged);
    EXPECT_FALSE(std::filesystem::exists(root.device() / "data.damaged.tmp"));
    const auto notes = TakeDamagedFileNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(utf8(notes[0]), "data.dat");
}

TEST_F(DamagedFileTest, WithoutRoomForTheCopyTheFileIsNotRewrittenButStillTold) {
    write("data.dat", "damaged bytes");
    // A folder where the copy's temporary file would go.
    ASSERT_TRUE(CreateDirectory(u"\\data.damaged.tmp", nullptr));
    bool saved = false;
    EXPECT_FALSE(KeepDamagedFile(u"\\data.dat", [&] {
        saved = true;
        return TRUE;
    }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(read("data.dat"), "damaged bytes");
    EXPECT_EQ(TakeDamagedFileNotes().size(), 1u);
}

}  // namespace
