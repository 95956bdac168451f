// Decoding real PNG, JPEG and BMP files of every kind the decoders take, and refusing damaged or oversized ones.
#include "plat/gfx/ImageDecoder.h"

#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using plat::gfx::makePixel;
using plat::gfx::Pixel;
using plat::gfx::Surface;

namespace {

// Hands whole files to decodeImage as bytes and compares size, alpha flag and pixels with expected
// tables. Files to be refused are mostly made in memory, by cutting or patching a good fixture
// from this folder, so that each shows one fault. Two further tests cover the lookup of files by
// device path and the golden-image comparison that other tests rely on. Pixels are 32-bit values
// with alpha in the top byte and colours not multiplied by it.
const fs::path kData = PLAT_IMAGE_TEST_DATA;

// Opened as binary so that no byte is translated on the way. A file that cannot be opened gives an
// empty vector rather than an error.
std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists the pixels row by row from the top, each row from the left, which is the order of the
// expected tables: in a 3x2 picture, index 3 is the start of the second row.
std::vector<Pixel> pixelsOf(const Surface& s) {
    std::vector<Pixel> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) out.push_back(s.at(x, y));
    return out;
}

// Takes the four 8-bit channels apart, alpha included, and returns the largest difference rather
// than the sum. Pixels that differ by 5 in red and 3 in green give 5.
int worstChannelDifference(Pixel a, Pixel b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

constexpr Pixel kRed = makePixel(255, 0, 0, 255), kGreen = makePixel(0, 255, 0, 255),
                kBlue = makePixel(0, 0, 255, 255), kWhite = makePixel(255, 255, 255, 255),
                kBlack = makePixel(0, 0, 0, 255), kYellow = makePixel(255, 255, 0, 255);
// Replaces only the alpha and leaves the colour bits as they are: green at alpha 128 is
// 0x8000FF00. The cast comes before the shift, so an alpha of 128 or more does not run into a sign
// bit.
constexpr Pixel withAlpha(Pixel p, unsigned a) { return (p & 0xFFFFFF) | Pixel(a) << 24; }

// 16-bit samples keep their high byte. The fixtures show one 3x2 picture: red green blue / white black yellow, unless a case says otherwise.
const std::vector<Pixel> kPicture{kRed, kGreen, kBlue, kWhite, kBlack, kYellow};

TEST(ImageDecoder, DecodesEveryKindOfFileToStraightArgb) {
    struct Case {
        const char* file;
        int width, height;
        std::vector<Pixel> pixels;
        bool hasAlpha;
    };
    // Since colours are not premultiplied, a pixel of alpha 0 must still keep its blue. Files
    // without transparency must report hasAlpha as false and give alpha 255 throughout. Bottom-up
    // and top-down bitmaps share one expected picture, so a decoder that mixes up the row order
    // fails on one of them.
    const Case cases[] = {
        {"rgba8.png", 3, 2,
         {kRed, withAlpha(kGreen, 128), withAlpha(kBlue, 0), kWhite, withAlpha(kBlack, 64), kYellow}, true},
        {"rgb8.png", 3, 2, kPicture, false},
        {"palette.png", 3, 2, {kRed, kGreen, withAlpha(kBlue, 0), kWhite, withAlpha(kBlack, 128), kYellow}, true},
        {"grey16.png", 3, 2,
         {kBlack, makePixel(0x80, 0x80, 0x80, 255), kWhite, makePixel(0x12, 0x12, 0x12, 255), kWhite, kBlack},
         false},
        {"greyalpha.png", 2, 1, {makePixel(200, 200, 200, 255), makePixel(50, 50, 50, 100)}, true},
        {"rgb24.bmp", 3, 2, kPicture, false},
        {"topdown24.bmp", 3, 2, kPicture, false},
        {"core24.bmp", 3, 2, kPicture, false},
        {"indexed8.bmp", 3, 2, kPicture, false},
        {"indexed4.bmp", 3, 2, kPicture, false},
        {"mono1.bmp", 3, 2, {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}, false},
        {"rgb555.bmp", 3, 2, kPicture, false},
        {"rgb565.bmp", 3, 2, kPicture, false},
        {"rgb32.bmp", 3, 2, kPicture, false},
        {"argb32.bmp", 3, 2,
         {kRed, withAlpha(kGreen, 128), withAlpha(kBlue, 0), kWhite, withAlpha(kBlack, 64), kYellow}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto image = plat::gfx::decodeImage(readBytes(kData / c.file));
        // The assertion leaves the whole test, not just this round of the loop, because the lines
        // below need an image. The trace names the file that stopped it.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->hasAlpha, c.hasAlpha);
        EXPECT_EQ(pixelsOf(*image), c.pixels);
    }
}

TEST(ImageDecoder, DecodesBaselineAndProgressiveJpeg) {
    for (const char* file : {"quadrants.jpg", "progressive.jpg"}) {
        SCOPED_TRACE(file);
        const auto image = plat::gfx::decodeImage(readBytes(kData / file));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 16);
        ASSERT_EQ(image->height, 16);
        EXPECT_FALSE(image->hasAlpha);
        // Flat quadrants survive compression within a few steps away from their edges.
        const struct {
            int x, y;
            Pixel color;
        } centres[] = {{3, 3, kRed}, {12, 3, kGreen}, {3, 12, kBlue}, {12, 12, kWhite}};
        // JPEG loses detail, so the colours are compared within 8 steps a channel, at points well
        // inside each 8-pixel quadrant where the neighbouring colours have little effect.
        for (const auto& c : centres)
            EXPECT_LE(worstChannelDifference(image->at(c.x, c.y), c.color), 8) << c.x << "," << c.y;
    }
}

// A copy of the file with some bytes changed or cut off.
std::vector<std::uint8_t> damaged(const char* file, std::size_t keep, std::vector<std::pair<std::size_t, std::uint8_t>> patches = {}) {
    auto bytes = readBytes(kData / file);
    // SIZE_MAX is larger than any file and so means no cut.
    if (keep < bytes.size()) bytes.resize(keep);
    // Patches go in after the cut, and at() throws if one lies beyond the bytes that were kept.
    for (auto [at, value] : patches) bytes.at(at) = value;
    return bytes;
}

// Finds the marker of the frame header, FF C0 for baseline or FF C2 for progressive files, and
// returns the position of its FF byte. 0 can stand for "not found" because a JPEG starts with a
// different marker, FF D8.
std::size_t jpegFrameHeader(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) return i;
    return 0;
}

TEST(ImageDecoder, RefusesDamagedAndOversizedFiles) {
    const auto jpeg = readBytes(kData / "quadrants.jpg");
    const std::size_t sof = jpegFrameHeader(jpeg);
    // The JPEG patches below are placed relative to this header; with 0 they would hit the start
    // of the file and test something else.
    ASSERT_NE(sof, 0u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // In a JPEG frame header the height starts 5 bytes after the marker and the width 7, high byte
    // first: 0xFD there makes at least 0xFD00 = 64768. BMP numbers have the low byte first, so
    // 0x20, 0x4E at offset 18 is a width of 0x4E20 = 20000. The height of -2^31 matters because a
    // negative height means top-down rows, and this value has no positive counterpart in 32 bits.
    const Case cases[] = {
        {"nothing", {}},
        {"no known signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"PNG cut in its data", damaged("rgba8.png", 60)},
        {"PNG claiming 20000 x 20000", readBytes(kData / "huge.png")},
        {"JPEG cut after its header", damaged("quadrants.jpg", 200)},
        {"JPEG cut in its scan data", damaged("quadrants.jpg", jpeg.size() - 60)},
        {"JPEG claiming 65000 x 65000", damaged("quadrants.jpg", SIZE_MAX, {{sof + 5, 0xFD}, {sof + 7, 0xFD}})},
        {"JPEG claiming width 0", damaged("quadrants.jpg", SIZE_MAX, {{sof + 7, 0}, {sof + 8, 0}})},
        {"BMP cut in its rows", damaged("rgb24.bmp", 70)},
        {"BMP cut in its header", damaged("rgb24.bmp", 30)},
        {"BMP of width 0", damaged("rgb24.bmp", SIZE_MAX, {{18, 0}})},
        {"BMP of width 20000", damaged("rgb24.bmp", SIZE_MAX, {{18, 0x20}, {19, 0x4E}})},
        {"BMP of height -2^31", damaged("topdown24.bmp", SIZE_MAX, {{22, 0}, {23, 0}, {24, 0}, {25, 0x80}})},
        {"BMP of 7 bits a pixel", damaged("rgb24.bmp", SIZE_MAX, {{28, 7}})},
        {"BMP with its rows past the end", damaged("rgb24.bmp", SIZE_MAX, {{10, 0xF0}})},
        {"BMP with its colour table past the end", damaged("indexed8.bmp", 60)},
        {"BMP run-length encoded", readBytes(kData / "rle8.bmp")},
        {"BMP with a header size past the end", damaged("rgb24.bmp", SIZE_MAX, {{14, 0xFF}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Refusing means returning no image. An exception would fail the test as well.
        EXPECT_FALSE(plat::gfx::decodeImage(c.bytes));
    }
}

TEST(ImageDecoder, ReadsFilesOfTheDevicePathSpace) {
    testsupport::TempDeviceRoot root;
    fs::create_directories(root.device() / "Skins");
    fs::copy_file(kData / "rgba8.png", root.device() / "Skins" / "Pic.png");

    // The path differs from the file on disk in case and uses backslashes, so this passes only if
    // the lookup ignores case and starts at the temporary device root.
    const auto image = plat::gfx::decodeImageFile(u"\\skins\\pic.PNG");
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image)[1], withAlpha(kGreen, 128));
    EXPECT_FALSE(plat::gfx::decodeImageFile(u"\\Skins\\missing.png"));
    // A folder exists under this name, but it is no file to decode.
    EXPECT_FALSE(plat::gfx::decodeImageFile(u"\\Skins"));
}

TEST(GoldenImage, PassesWithinToleranceAndSavesTheDrawnPictureOnMismatch) {
    // This test is about mismatches, which a run that rewrites golden files would take for updates.
    const std::string update = std::getenv("PLAT_UPDATE_GOLDEN") ? std::getenv("PLAT_UPDATE_GOLDEN") : "";
    ::unsetenv("PLAT_UPDATE_GOLDEN");
    testsupport::TempDeviceRoot root;
    const fs::path golden = root.device() / "golden-check.png";
    Surface drawn(4, 2);
    // Fills only the lower row, with red rising by 10 a pixel, so the pixel at x = 2 starts with
    // red 20.
    for (int x = 0; x < 4; ++x) drawn.at(x, 1) = makePixel(10 * x, 100, 200, 255);
    ASSERT_TRUE(testsupport::writePng(drawn, golden));

    EXPECT_TRUE(testsupport::surfaceMatchesPng(drawn, golden));
    drawn.at(2, 1) = makePixel(23, 100, 200, 255);  // 3 steps off
    // The tolerance is inclusive: red 23 against 20 passes at 3 and fails at 2.
    EXPECT_TRUE(testsupport::surfaceMatchesPng(drawn, golden, 3));
    const auto result = testsupport::surfaceMatchesPng(drawn, golden, 2);
    EXPECT_FALSE(result);
    // The failure message must name the place of the differing pixel, as (x,y).
    EXPECT_NE(std::string(result.message()).find("(2,1)"), std::string::npos) << result.message();

    // A mismatch saves the drawn picture under the golden file's own name, so the changed pixel
    // must be found in it.
    const auto saved = testsupport::readPng(testsupport::testBinaryDir() / "golden-actual" / "golden-check.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at(2, 1), makePixel(23, 100, 200, 255));
    // This mismatch was intended, so its picture is removed and does not look like the trace of a
    // real failure.
    fs::remove(testsupport::testBinaryDir() / "golden-actual" / "golden-check.png");
    // Puts the variable back for the tests that run after this one in the same process.
    if (!update.empty()) ::setenv("PLAT_UPDATE_GOLDEN", update.c_str(), 1);
}

}  // namespace
