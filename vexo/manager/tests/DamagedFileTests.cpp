// Vexo's own files found damaged while loading (groups, sites, scheduler, histories, records, dls.sav): the file
// is kept beside itself as it was, what was read before the damage stays and is on disk at once, and the user is
// told. Each file is saved by its real writer with three items, then damaged in each way of the table.
#include "CatalogueFiles.h"
#include "CatalogueTest.h"

#include "DamagedFile.h"

#include "plat/Files.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace catalogue_test;

namespace {

using catalogue_files::Names;

constexpr int kItems = 3;

Names firstItems(int count) {
    Names names;
    for (int i = 0; i < count; ++i) names.push_back("item" + std::to_string(i));
    return names;
}

struct Damage {
    const char* what;
    // The damaged bytes, from the file with every item and the offset at which its last item starts.
    std::function<std::vector<BYTE>(std::vector<BYTE> whole, size_t lastItem, size_t firstText)> make;
    int itemsKept;
    bool inHeader = false;  // the file's itemsLostToHeaderBit are lost besides
};

const Damage kDamages[] = {
    {"cut inside the last item",
     [](std::vector<BYTE> whole, size_t lastItem, size_t firstText) {
         whole.resize(lastItem + firstText + 2);
         return whole;
     },
     kItems - 1},
    {"junk over the last item's first text",
     [](std::vector<BYTE> whole, size_t lastItem, size_t firstText) {
         std::fill_n(whole.begin() + static_cast<std::ptrdiff_t>(lastItem + firstText), sizeof(DWORD), BYTE{0xEE});
         return whole;
     },
     kItems - 1},
    {"cut inside the header",
     [](std::vector<BYTE> whole, size_t, size_t) {
         whole.resize(3);
         return whole;
     },
     0},
    {"one byte after the end",
     [](std::vector<BYTE> whole, size_t, size_t) {
         whole.push_back(0);
         return whole;
     },
     kItems},
    {"a bit flipped in the header",
     [](std::vector<BYTE> whole, size_t, size_t) {
         whole[0] ^= 0x01;
         return whole;
     },
     kItems, true},
};

class DamagedFileTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        TakeDamagedFileNotes();
    }
};

TEST_F(DamagedFileTest, ADamagedFileIsKeptAsItWasAndWhatWasReadIsOnDiskAtOnceAndTold) {
    for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
        const CString path = catalogue_files::dataPath(file.fileName);
        const CString kept = DamagedFilePath(path);
        ASSERT_TRUE(file.save(firstItems(kItems - 1))) << file.fileName;
        const size_t lastItem = readBytes(path).size() - file.bytesAfterLastItem;
        ASSERT_TRUE(file.save(firstItems(kItems))) << file.fileName;
        const std::vector<BYTE> whole = readBytes(path);
        ASSERT_EQ(file.load(), firstItems(kItems)) << file.fileName;
        ASSERT_TRUE(TakeDamagedFileNotes().empty()) << file.fileName;
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(file.fileName) + ", " + damage.what);
            const std::vector<BYTE> damaged = damage.make(whole, lastItem, file.bytesBeforeFirstText);
            writeBytes(path, damaged);
            DeleteFile(kept);

            const int itemsKept = damage.itemsKept - (damage.inHeader ? file.itemsLostToHeaderBit : 0);
            EXPECT_EQ(file.load(), firstItems(itemsKept));
            EXPECT_EQ(readBytes(kept), damaged);
            const std::vector<CString> told = TakeDamagedFileNotes();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(utf8(told[0]), file.fileName);
            // What was read is already the file: the next start finds it whole and keeps it all.
            EXPECT_EQ(file.load(), firstItems(itemsKept));
            EXPECT_TRUE(TakeDamagedFileNotes().empty());
            EXPECT_EQ(readBytes(kept), damaged);
        }
    }
}

// The first damaged original may hold what a later one lost: each damage keeps its own copy.
TEST_F(DamagedFileTest, EveryDamageKeepsItsOwnCopyBesideTheEarlierOnes) {
    for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
        SCOPED_TRACE(file.fileName);
        const CString path = catalogue_files::dataPath(file.fileName);
        const CString kept = DamagedFilePath(path);
        ASSERT_TRUE(file.save(firstItems(kItems - 1)));
        const size_t lastItem = readBytes(path).size() - file.bytesAfterLastItem;
        ASSERT_TRUE(file.save(firstItems(kItems)));
        const std::vector<BYTE> whole = readBytes(path);
        std::vector<std::vector<BYTE>> damaged;
        for (const Damage& damage : kDamages) {
            damaged.push_back(damage.make(whole, lastItem, file.bytesBeforeFirstText));
            writeBytes(path, damaged.back());
            file.load();
        }
        TakeDamagedFileNotes();
        EXPECT_EQ(readBytes(kept), damaged[0]);
        EXPECT_EQ(readBytes(kept + u"(2)"), damaged[1]);
        EXPECT_EQ(readBytes(kept + u"(3)"), damaged[2]);
        for (const CString& copy : {kept, kept + u"(2)", kept + u"(3)"}) DeleteFile(copy);
    }
}

// A folder in a file's place holds nothing to read: it is set aside under the file's own name and told once, and
// the file saves again.
TEST_F(DamagedFileTest, AFolderInAFilesPlaceIsSetAsideAndToldOnceAndTheFileSavesAgain) {
    for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
        SCOPED_TRACE(file.fileName);
        const CString path = catalogue_files::dataPath(file.fileName);
        DeleteFile(path);
        ASSERT_TRUE(CreateDirectory(path, nullptr));
        EXPECT_EQ(file.load(), Names{});
        const std::vector<CString> told = TakeDamagedFileNotes();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(utf8(told[0]), file.fileName);
        EXPECT_TRUE(GetFileAttributes(DamagedFilePath(path)) & FILE_ATTRIBUTE_DIRECTORY) << "not kept";
        EXPECT_TRUE(file.save(firstItems(kItems)));
        EXPECT_EQ(file.load(), firstItems(kItems));
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
    }
}

// A file deleted while the program runs is written again by its next save, though nothing it holds changed: a
// kill after that save loses none of it.
TEST_F(DamagedFileTest, AFileDeletedWhileRunningIsWrittenAgainByTheNextSave) {
    for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
        SCOPED_TRACE(file.fileName);
        const CString path = catalogue_files::dataPath(file.fileName);
        const catalogue_files::FileWrite save = file.prepare(firstItems(kItems));
        ASSERT_TRUE(save());
        ASSERT_TRUE(DeleteFile(path));
        EXPECT_TRUE(save());
        EXPECT_EQ(file.load(), firstItems(kItems));
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
    }
}

// A file of the same kind written elsewhere (another device's, copied in) is read as it is: nothing in it is
// damage.
TEST_F(DamagedFileTest, AFileOfTheSameKindFromElsewhereIsReadWholeAndNotTold) {
    for (const catalogue_files::SavedFile& file : catalogue_files::allFiles()) {
        SCOPED_TRACE(file.fileName);
        const CString path = catalogue_files::dataPath(file.fileName);
        Names elsewhere;
        for (int i = 0; i < kItems + 1; ++i) elsewhere.push_back("elsewhere" + std::to_string(i));
        ASSERT_TRUE(file.save(elsewhere));
        const std::vector<BYTE> copiedIn = readBytes(path);
        ASSERT_TRUE(file.save(firstItems(kItems)));
        writeBytes(path, copiedIn);
        EXPECT_EQ(file.load(), elsewhere);
        EXPECT_TRUE(TakeDamagedFileNotes().empty());
        EXPECT_FALSE(exists(DamagedFilePath(path)));
    }
}

}  // namespace
