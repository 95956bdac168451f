// The image pack: what the packer writes the reader gives back, and damaged packs are refused whole.
#include "plat/edge/PackFile.h"

#include "plat/edge/Surface.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace plat::edge;

namespace {

// Three cases in one pack: a plain file, a file of no bytes and a name with a capital letter,
// which the lookups below ask for in another case.
std::vector<std::uint8_t> samplePack() {
    return buildPack({{"board.png", {1, 2, 3, 4}}, {"empty.jpg", {}}, {"Digits.png", {9, 8, 7}}});
}

// Writes v lowest byte first whatever the host's byte order: 1000 (0x3E8) becomes E8 03 00 00.
// There is no bounds check, so at + 3 must lie inside bytes.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
}

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty vector, not an
// error.
std::vector<std::uint8_t> readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(EdgePackFile, GivesBackEveryFileByName) {
    PackFile pack;
    ASSERT_TRUE(pack.OpenBytes(samplePack()));
    EXPECT_EQ(pack.FileCount(), 3u);
    std::span<const std::uint8_t> bytes;
    ASSERT_TRUE(pack.GetFile("board.png", bytes));
    // A span has no operator==, so its bytes are copied into a vector to compare them.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(pack.GetFile("DIGITS.PNG", bytes)) << "names match case-insensitively";
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{9, 8, 7}));
    ASSERT_TRUE(pack.GetFile("empty.jpg", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(pack.GetFile("missing.png", bytes));
    // The start of a stored name is not a match; the whole name is needed.
    EXPECT_FALSE(pack.GetFile("board", bytes));
}

TEST(EdgePackFile, RefusesDamagedPacks) {
    const std::vector<std::uint8_t> good = samplePack();
    // The first entry's name length sits at 8, its offset at 18 and its size at 22.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // A count of 4 makes the reader look for a fourth entry where the file contents begin. In the
    // wrap-around case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so an end computed that way would
    // seem to lie within the pack. Offset 4 is within the pack too, but points at the count field.
    const Case cases[] = {
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"empty file", [](auto& b) { b.clear(); }},
        {"count beyond the index", [](auto& b) { putU32(b, 4, 4); }},
        {"huge count", [](auto& b) { putU32(b, 4, 0xFFFFFFFF); }},
        {"zero-length name", [](auto& b) { b[8] = 0; }},
        {"name runs past the end", [](auto& b) { b[8] = 255; }},
        {"blob past the end", [](auto& b) { putU32(b, 22, 1000); }},
        {"offset and size wrap around", [](auto& b) { putU32(b, 18, 0xFFFFFFF0), putU32(b, 22, 0x20); }},
        {"blob inside the index", [](auto& b) { putU32(b, 18, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so one refusal can't hide behind another.
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        PackFile pack;
        EXPECT_FALSE(pack.OpenBytes(bytes));
        EXPECT_FALSE(pack.IsOpen());
    }
    // Tries every shorter length from 0 up to one byte missing.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        PackFile pack;
        const bool opened = pack.OpenBytes({good.begin(), good.begin() + std::ptrdiff_t(cut)});
        EXPECT_FALSE(opened) << "cut at " << cut;
    }
}

// The name length is a single byte, so 255 characters is the longest name and 256 would wrap to 0.
// An empty result means the build failed.
TEST(EdgePackFile, BuildRefusesNamesThatCannotBeStored) {
    EXPECT_TRUE(buildPack({{"", {1}}}).empty());
    EXPECT_TRUE(buildPack({{std::string(256, 'a'), {1}}}).empty());
    EXPECT_FALSE(buildPack({{std::string(255, 'a'), {1}}}).empty());
}

TEST(EdgePackFile, PackerOutputOpensFromTheDeviceRoot) {
    testsupport::TempDeviceRoot root;
    std::filesystem::create_directories(root.device() / "Games");
    std::filesystem::copy_file(EDGE_TEST_PACK, root.device() / "Games" / "Gfx.dat");
    PackFile pack;
    ASSERT_TRUE(pack.Open(u"\\Games\\Gfx.dat"));
    std::span<const std::uint8_t> bytes;
    ASSERT_TRUE(pack.GetFile("keyed.png", bytes));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
              readHostFile(std::filesystem::path(EDGE_TEST_DATA) / "pictures/keyed.png"));
    AlphaSurface picture;
    // Decoding comes before the second Open, which reuses the pack that supplied these bytes.
    EXPECT_TRUE(picture.LoadImage(bytes));
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_FALSE(pack.Open(u"\\Games\\Missing.dat"));
}
