/*
 * Checks the zip reader against real archives, from opening through lookup to extraction, and the
 * result code of each failure. The fixture writes a three-item archive into a temporary device
 * root and keeps a copy of its bytes, so the same archive can be opened by name, by handle or from
 * memory. Tests usually go from ZipOpen to ZipFindItem or ZipGetItem, then ZipUnzipItem and
 * ZipClose, and those that need damage, a password, hostile names or time stamps build their own
 * archive first. The last test also drives CZipReader directly.
 */
#include "tessera/ZipReader.h"

#include "IniFiles.h"
#include "ZipMaker.h"
#include "plat/Files.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

using namespace tessera_test;

namespace {

// Long enough to be taken out in two calls of 2500 bytes each.
const std::string kThemeText(5000, 't');

class ZipReaderTest : public ::testing::Test {
protected:
    // The items get indexes 0, 1 and 2 in this order, one deflated, one stored and one empty; the
    // tests below use these numbers directly.
    void SetUp() override {
        makeZip(u"\\skins\\test.skn", {{"THEME.INI", kThemeText}, {"sub/pic.png", "picture", 0}, {"empty.txt", ""}});
        bytes = hostFileBytes(u"\\skins\\test.skn");
    }

    // The whole item read into memory in one call.
    static std::string unzipWhole(HZIP zip, int index, DWORD size, DWORD* result) {
        // The buffer has exactly the asked size, so an item that just fills it must answer ZR_OK
        // and not ZR_MORE.
        std::string out(size, '\0');
        *result = ZipUnzipItem(zip, index, out.data(), size, ZIP_MEMORY);
        return out;
    }

    // A member, so the device root is there before SetUp writes into it and stays until the test
    // is over.
    testsupport::TempDeviceRoot root;
    std::string bytes;
};

TEST_F(ZipReaderTest, ReadsTheSameItemsFromEverySource) {
    // Shared for reading because the "name" source opens the same file while this handle is still
    // open.
    HANDLE file = CreateFileW(u"\\skins\\test.skn", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Source {
        const char* what;
        const void* from;
        // Bytes behind `from`, given for the memory source only; the name and handle sources pass
        // 0.
        DWORD length;
        DWORD kind;
    };
    const Source sources[] = {{"name", u"\\skins\\test.skn", 0, ZIP_FILENAME},
                              {"handle", file, 0, ZIP_HANDLE},
                              {"memory", bytes.data(), static_cast<DWORD>(bytes.size()), ZIP_MEMORY}};
    for (const auto& s : sources) {
        HZIP zip = ZipOpen(s.from, s.length, s.kind, nullptr);
        ASSERT_NE(zip, nullptr) << s.what;
        ZipEntry count{};
        // Index -1 asks about the archive as a whole, and the entry's index then holds the number
        // of items.
        EXPECT_EQ(ZipGetItem(zip, -1, &count), ZR_OK);
        EXPECT_EQ(count.index, 3) << s.what;

        // Starts at a value that is neither an index nor -1, so the check below proves that a
        // failed search writes -1.
        int index = -2;
        ZipEntry entry{};
        // The third argument ignores case: with false "theme.ini" misses "THEME.INI", with true it
        // finds it at index 0 and the entry keeps the archive's own spelling.
        EXPECT_EQ(ZipFindItem(zip, u"theme.ini", false, &index, &entry), ZR_NOTFOUND) << s.what;
        EXPECT_EQ(index, -1);
        EXPECT_EQ(entry.index, -1);
        ASSERT_EQ(ZipFindItem(zip, u"theme.ini", true, &index, &entry), ZR_OK) << s.what;
        EXPECT_EQ(index, 0);
        EXPECT_EQ(entry.uncompressedSize, static_cast<LONG>(kThemeText.size()));
        EXPECT_EQ(std::u16string(entry.name), u"THEME.INI");
        DWORD result = 0;
        EXPECT_EQ(unzipWhole(zip, index, entry.uncompressedSize, &result), kThemeText) << s.what;
        EXPECT_EQ(result, ZR_OK);

        ASSERT_EQ(ZipFindItem(zip, u"sub/pic.png", false, &index, &entry), ZR_OK);
        EXPECT_EQ(unzipWhole(zip, index, 7, &result), "picture");
        EXPECT_EQ(result, ZR_OK);
        EXPECT_EQ(ZipClose(zip), ZR_OK);
    }
    // Closed only after the loop, since the second source reads through this handle.
    CloseHandle(file);
}

// Offsets stored in a zip count from the archive's first byte. With six bytes in front, the reader
// has to add the handle's position at opening to each of them, or it would look six bytes too
// early.
TEST_F(ZipReaderTest, AHandleSourceCountsOffsetsFromItsPosition) {
    writeDeviceFile(u"\\skins\\prefixed.bin", "PREFIX" + bytes);
    HANDLE file = CreateFileW(u"\\skins\\prefixed.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFilePointer(file, 6, nullptr, FILE_BEGIN);
    HZIP zip = ZipOpen(file, 0, ZIP_HANDLE, nullptr);
    ASSERT_NE(zip, nullptr);
    int index = -1;
    // The entry output is optional; null asks for the index alone.
    EXPECT_EQ(ZipFindItem(zip, u"empty.txt", false, &index, nullptr), ZR_OK);
    EXPECT_EQ(index, 2);
    ZipClose(zip);
    CloseHandle(file);
}

// The first call fills 2500 bytes and answers ZR_MORE; the second, for the same item, must go on
// at byte 2500 and not start over, and it answers ZR_OK because the item ends there.
TEST_F(ZipReaderTest, MemoryExtractionGoesOnWhereAFullBufferStopped) {
    HZIP zip = ZipOpen(bytes.data(), static_cast<DWORD>(bytes.size()), ZIP_MEMORY, nullptr);
    ASSERT_NE(zip, nullptr);
    std::string out(kThemeText.size(), '\0');
    const DWORD half = static_cast<DWORD>(out.size() / 2);
    EXPECT_EQ(ZipUnzipItem(zip, 0, out.data(), half, ZIP_MEMORY), ZR_MORE);
    EXPECT_EQ(ZipUnzipItem(zip, 0, out.data() + half, static_cast<DWORD>(out.size()) - half, ZIP_MEMORY), ZR_OK);
    EXPECT_EQ(out, kThemeText);
    char byte = 0;
    // An empty item is finished at once, even though another item was read just before. Index 3 is
    // the first one past the end.
    EXPECT_EQ(ZipUnzipItem(zip, 2, &byte, 1, ZIP_MEMORY), ZR_OK);
    EXPECT_EQ(ZipUnzipItem(zip, 3, &byte, 1, ZIP_MEMORY), ZR_ARGS);
    ZipClose(zip);
}

TEST_F(ZipReaderTest, DamagedDataIsADecompressionFailure) {
    makeZip(u"\\skins\\stored.skn", {{"a.txt", std::string(100, 'a'), 0}});
    std::string damaged = hostFileBytes(u"\\skins\\stored.skn");
    // Byte 85 of the file is byte 50 of the item. As the item is stored, no inflating can fail on
    // the change and only the checksum reveals it.
    damaged[30 + 5 + 50] = 'b';  // inside the stored data, after the 30-byte head and the name
    HZIP zip = ZipOpen(damaged.data(), static_cast<DWORD>(damaged.size()), ZIP_MEMORY, nullptr);
    ASSERT_NE(zip, nullptr);
    std::string out(100, '\0');
    EXPECT_EQ(ZipUnzipItem(zip, 0, out.data(), 100, ZIP_MEMORY), ZR_FLATE);
    ZipClose(zip);

    const std::string garbage = "not a zip archive at all";
    EXPECT_EQ(ZipOpen(garbage.data(), static_cast<DWORD>(garbage.size()), ZIP_MEMORY, nullptr), nullptr);
    EXPECT_EQ(ZipOpen(u"\\skins\\missing.skn", 0, ZIP_FILENAME, nullptr), nullptr);
}

// Zip encryption covers the data and not the directory, so opening succeeds even with a wrong
// password or none, and the refusal comes when the item is read.
TEST_F(ZipReaderTest, AnEncryptedItemWithoutItsPasswordIsRefused) {
    makeZip(u"\\skins\\locked.skn", {{"secret.txt", "hidden words", Z_DEFLATED, "", "right"}});
    for (const char* password : {"wrong", static_cast<const char*>(nullptr)}) {
        HZIP zip = ZipOpen(u"\\skins\\locked.skn", 0, ZIP_FILENAME, password);
        ASSERT_NE(zip, nullptr);
        std::string out(12, '\0');
        EXPECT_EQ(ZipUnzipItem(zip, 0, out.data(), 12, ZIP_MEMORY), ZR_PASSWORD);
        ZipClose(zip);
    }
}

// A ".." part drops what stands before it and can never go above the start, so "a/../../b" becomes
// "b". Drive parts and leading separators go too, which can leave an empty name, while "..b" is an
// ordinary name and stays. The separators that remain keep their kind.
TEST(ZipNames, NeverClimbOutOfTheDestination) {
    struct Case {
        std::u16string name;
        std::u16string safe;
    };
    const Case cases[] = {
        {u"D:\\a\\..\\b.txt", u"b.txt"}, {u"/b.txt", u"b.txt"},         {u"../../evil.txt", u"evil.txt"},
        {u"a/../../b", u"b"},            {u"..\\x", u"x"},              {u"sub/pic.png", u"sub/pic.png"},
        {u"C:/D:/x/..", u""},            {u"a/..b/c", u"a/..b/c"},      {u"\\\\server\\share\\f", u"server\\share\\f"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipSafeName(c.name), c.safe) << testsupport::utf8(c.name.c_str());
}

TEST_F(ZipReaderTest, ExtractionByEntryNameStaysInsideTheRoot) {
    makeZip(u"\\skins\\evil.skn", {{"../../evil.txt", "evil"}, {"/abs/x.txt", "abs"}, {"ok/", ""}});
    HZIP zip = ZipOpen(u"\\skins\\evil.skn", 0, ZIP_FILENAME, nullptr);
    ASSERT_NE(zip, nullptr);
    for (int index = 0; index < 3; ++index) {
        ZipEntry entry{};
        ASSERT_EQ(ZipGetItem(zip, index, &entry), ZR_OK);
        // The entry's name arrives already cleaned: "../../evil.txt" gives out\evil.txt. With the
        // raw name the destination would climb and be refused, as the last check of this test
        // shows.
        const std::u16string destination = u"out\\" + std::u16string(entry.name);
        // The target parameter also serves as an output buffer and is therefore not const; the
        // length is 0 because a file name is passed.
        EXPECT_EQ(ZipUnzipItem(zip, index, const_cast<char16_t*>(destination.c_str()), 0, ZIP_FILENAME), ZR_OK);
    }
    EXPECT_EQ(readDeviceFile(u"\\out\\evil.txt"), "evil");
    EXPECT_EQ(readDeviceFile(u"\\out\\abs\\x.txt"), "abs");
    EXPECT_TRUE(std::filesystem::is_directory(testsupport::hostPath(u"\\out\\ok")));
    // This is where out\..\..\evil.txt would land: the first ".." reaches the device root and the
    // second leaves it.
    EXPECT_FALSE(std::filesystem::exists(root.device().parent_path() / "evil.txt"));

    const std::u16string climbing = u"out\\..\\..\\evil.txt";
    EXPECT_EQ(ZipUnzipItem(zip, 0, const_cast<char16_t*>(climbing.c_str()), 0, ZIP_FILENAME), ZR_ARGS);
    ZipClose(zip);
}

TEST_F(ZipReaderTest, ExtractionIntoAGivenHandleWritesTheItem) {
    HZIP zip = ZipOpen(u"\\skins\\test.skn", 0, ZIP_FILENAME, nullptr);
    HANDLE out = CreateFileW(u"\\theme.out", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ZipUnzipItem(zip, 0, out, 0, ZIP_HANDLE), ZR_OK);
    // Closed before reading back, since the file was opened without sharing.
    CloseHandle(out);
    EXPECT_EQ(readDeviceFile(u"\\theme.out"), kThemeText);
    ZipClose(zip);
}

TEST_F(ZipReaderTest, ExtendedTimeStampGivesTheItemTimes) {
    // "UT", 13 bytes: flags 7, then write, access and creation times.
    std::string extra("UT\x0D\x00\x07", 5);
    // Each time is added low byte first, as zip fields are: 1000000000 is 0x3B9ACA00 and becomes
    // 00 CA 9A 3B. Three times of 4 bytes and the flag byte make the 13 bytes announced.
    for (uint32_t t : {1000000000u, 1100000000u, 1200000000u})
        for (int i = 0; i < 4; ++i) extra += static_cast<char>(t >> (8 * i));
    makeZip(u"\\skins\\times.skn", {{"a.txt", "a", Z_DEFLATED, extra}});
    HZIP zip = ZipOpen(u"\\skins\\times.skn", 0, ZIP_FILENAME, nullptr);
    ZipEntry entry{};
    ASSERT_EQ(ZipGetItem(zip, 0, &entry), ZR_OK);
    auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // A FILETIME counts 100-nanosecond steps from 1601, so the Unix seconds are moved by the
    // 11644473600 seconds between 1601 and 1970 and multiplied by ten million.
    EXPECT_EQ(ticks(entry.mtime), (1000000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(ticks(entry.atime), (1100000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(ticks(entry.ctime), (1200000000ull + 11644473600ull) * 10000000ull);
    ZipClose(zip);
}

TEST_F(ZipReaderTest, HandlesAreCheckedByEveryOperation) {
    // Not null, but not a zip handle either, so it must be told apart from null: ZR_NOTZIPHANDLE
    // here, ZR_ARGS for null.
    ZipHandle other{7, nullptr};
    ZipEntry entry{};
    int index = 0;
    char byte = 0;
    for (HZIP bad : {static_cast<HZIP>(nullptr), &other}) {
        const DWORD expected = bad ? ZR_NOTZIPHANDLE : ZR_ARGS;
        EXPECT_EQ(ZipGetItem(bad, 0, &entry), expected);
        EXPECT_EQ(ZipFindItem(bad, u"x", true, &index, &entry), expected);
        EXPECT_EQ(ZipUnzipItem(bad, 0, &byte, 1, ZIP_MEMORY), expected);
        EXPECT_EQ(ZipClose(bad), expected);
    }
    // The class is used directly here because a second Open on the same reader cannot be reached
    // through ZipOpen, which gives a new handle.
    CZipReader reader(nullptr);
    ASSERT_EQ(reader.Open(bytes.data(), static_cast<DWORD>(bytes.size()), ZIP_MEMORY), ZR_OK);
    EXPECT_EQ(reader.Open(bytes.data(), static_cast<DWORD>(bytes.size()), ZIP_MEMORY), ZR_ALREADYOPEN);
    EXPECT_EQ(reader.GetItem(3, &entry), ZR_ARGS);
    // Index -1 is valid and gives the item count, so -2 is the first bad index below the range, as
    // 3 is the first above it.
    EXPECT_EQ(reader.GetItem(-2, &entry), ZR_ARGS);
    EXPECT_EQ(reader.UnzipItem(0, &byte, 1, 9), ZR_ARGS);
    CZipReader unopened(nullptr);
    EXPECT_EQ(unopened.Open(nullptr, 0, 9), ZR_ARGS);
}

}  // namespace
