// Blits with colour key and opacity, alpha surfaces, fills and scaling, checked against pixels computed by hand.
#include "plat/edge/Surface.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace plat::edge;

namespace {

// These carry no alpha byte, so the cases below OR in 0xFF000000 or another alpha to make a whole
// pixel.
constexpr Color kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// A surface of w x h pixels of one colour (0xAARRGGBB given whole, so alpha surfaces get their alpha).
template <class S = Surface>
S solid(int w, int h, std::uint32_t argb) {
    S s;
    s.Create(w, h);
    // The pixels are written straight into the storage because Fill forces their alpha to 255,
    // which would spoil the half-transparent sources.
    for (auto& p : s.Pixels().storage) p = argb;
    return s;
}

// Drops the alpha byte, so results compare directly with the 0xRRGGBB constants.
std::uint32_t rgb(const Surface& s, int x, int y) { return s.Pixels().at(x, y) & 0xFFFFFF; }

// Source-over of one channel at alpha a, rounded as the kit rounds.
unsigned mix(unsigned src, unsigned dst, unsigned a) { return (src * a + dst * (255 - a) + 127) / 255; }
// The top channel is taken without a mask, so both colours must have a zero alpha byte. Red over
// blue at 128 gives red (255 * 128 + 127) / 255 = 128 and blue (255 * 127 + 127) / 255 = 127, that
// is 0x80007F.
std::uint32_t mixRgb(Color src, Color dst, unsigned a) {
    return mix(src >> 16, dst >> 16, a) << 16 | mix((src >> 8) & 0xFF, (dst >> 8) & 0xFF, a) << 8 |
           mix(src & 0xFF, dst & 0xFF, a);
}

}  // namespace

TEST(EdgeSurface, BlitAppliesColourKeyAlphaAndOpacity) {
    struct Case {
        const char* what;
        std::uint32_t srcPixel;
        bool alphaSurface;
        bool keyed;
        int opacity;
        std::uint32_t expected;
    };
    // Pixel alpha and opacity combine by a truncating division before the blend: 0x80 * 128 / 255
    // = 64, which over blue gives 0x4000BF. A combined alpha of 0 leaves the destination
    // untouched, and 255 copies the source without blending.
    const Case cases[] = {
        {"opaque copy", 0xFF000000 | kRed, false, false, 255, kRed},
        {"key colour skipped", 0xFF000000 | kDefaultColorKey, false, true, 255, kBlue},
        {"key colour drawn without a key", 0xFF000000 | kDefaultColorKey, false, false, 255, kDefaultColorKey},
        {"non-key colour with a key", 0xFF000000 | kRed, false, true, 255, kRed},
        {"half opacity", 0xFF000000 | kRed, false, false, 128, mixRgb(kRed, kBlue, 128)},
        {"opacity 0 draws nothing", 0xFF000000 | kRed, false, false, 0, kBlue},
        {"plain surface ignores its alpha byte", 0x10000000 | kRed, false, false, 255, kRed},
        {"per-pixel alpha", 0x80000000 | kRed, true, false, 255, mixRgb(kRed, kBlue, 0x80)},
        {"per-pixel alpha times opacity", 0x80000000 | kRed, true, false, 128, mixRgb(kRed, kBlue, 0x80 * 128 / 255)},
        {"transparent alpha pixel", 0x00000000 | kRed, true, false, 255, kBlue},
        {"key on an alpha surface", 0xFF000000 | kDefaultColorKey, true, true, 255, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One source pixel lands in the middle of a 3x3 target, so a blit that spills or misses
        // its corner shows up in the neighbours.
        Surface dst = solid(3, 3, 0xFF000000 | kBlue);
        AlphaSurface alphaSrc = solid<AlphaSurface>(1, 1, c.srcPixel);
        Surface plainSrc = solid(1, 1, c.srcPixel);
        // Bound as a reference, so the key set next reaches the very surface that is blitted.
        Surface& src = c.alphaSurface ? static_cast<Surface&>(alphaSrc) : plainSrc;
        if (c.keyed) src.SetColorKey(kDefaultColorKey);
        dst.Blit(1, 1, src, nullptr, c.opacity);
        EXPECT_EQ(rgb(dst, 1, 1), c.expected);
        EXPECT_EQ(rgb(dst, 0, 0), kBlue);
        EXPECT_EQ(rgb(dst, 2, 2), kBlue);
    }
}

TEST(EdgeSurface, BlitOfAPartIsClippedAtEveryEdge) {
    // A 4x1 source: red, green, blue, red. Its part 1..3 drawn at various places on a 3x1 black target.
    Surface src = solid(4, 1, 0xFF000000);
    const Color row[] = {kRed, kGreen, kBlue, kRed};
    for (int x = 0; x < 4; ++x) src.Pixels().at(x, 0) = 0xFF000000 | row[x];
    struct Case {
        int x;
        RECT part;
        std::uint32_t expected[3];
    };
    // At x = -1 the green pixel falls off the left and blue lands on 0. The part from -1 to 2 is
    // cut to 0..2 and its corner moves from 0 to 1, so red lands on 1 and green on 2.
    const Case cases[] = {
        {0, {1, 0, 3, 1}, {kGreen, kBlue, 0}},
        {2, {1, 0, 3, 1}, {0, 0, kGreen}},
        {-1, {1, 0, 3, 1}, {kBlue, 0, 0}},
        {0, {-1, 0, 2, 1}, {0, kRed, kGreen}},  // a part starting before the source moves the picture right
        {0, {3, 0, 9, 1}, {kRed, 0, 0}},
        {5, {0, 0, 4, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " part.left=" << c.part.left);
        Surface dst = solid(3, 1, 0xFF000000);
        dst.Blit(c.x, 0, src, &c.part);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rgb(dst, x, 0), c.expected[x]) << "pixel " << x;
    }
}

TEST(EdgeSurface, FillCoversTheRectangleAtTheOpacity) {
    Surface dst = solid(4, 4, 0xFF000000 | kBlue);
    // Right and bottom are exclusive; cut to the 4x4 surface, this covers columns 1 to 3 and rows
    // 1 and 2.
    const RECT r{1, 1, 9, 3};  // runs off the right edge
    dst.Fill(kRed, &r, 64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rgb(dst, x, y), x >= 1 && y >= 1 && y < 3 ? mixRgb(kRed, kBlue, 64) : kBlue) << x << "," << y;
    // With no rectangle the whole surface is filled.
    dst.Fill(kGreen);
    EXPECT_EQ(rgb(dst, 0, 0), kGreen);
    EXPECT_EQ(rgb(dst, 3, 3), kGreen);
}

TEST(EdgeSurface, ScaleAndStretchPickTheNearestSourcePixel) {
    Surface src = solid(4, 2, 0xFF000000);
    // The pixels are numbered 1 to 8 in the blue channel, so each one is recognisable and none
    // equals the black that an undrawn target pixel would keep.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src.Pixels().at(x, y) = 0xFF000000 | std::uint32_t(y * 4 + x + 1);
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{2, 1}, Case{8, 4}, Case{3, 5}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Scale replaces the surface's own pixels, so it works on a copy and src stays 4x2 for the
        // stretch and the next case.
        Surface scaled = src;
        ASSERT_TRUE(scaled.Scale(c.w, c.h));
        ASSERT_EQ(scaled.Width(), c.w);
        ASSERT_EQ(scaled.Height(), c.h);
        Surface stretched = solid(c.w, c.h, 0xFF000000);
        stretched.BlitStretched(RECT{0, 0, c.w, c.h}, src);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Both divisions round down. For 3x5, target (2, 3) reads column 2 * 4 / 3 = 2 of
                // row 3 * 2 / 5 = 1, which holds 1 * 4 + 2 + 1 = 7; source column 3 is never
                // picked.
                const std::uint32_t expected = std::uint32_t((y * 2 / c.h) * 4 + (x * 4 / c.w) + 1);
                EXPECT_EQ(rgb(scaled, x, y), expected) << x << "," << y;
                EXPECT_EQ(rgb(stretched, x, y), expected) << x << "," << y;
            }
    }
    // Create refuses a size of zero before the old pixels are replaced.
    EXPECT_FALSE(src.Scale(0, 3));
}

TEST(EdgeSurface, LoadsPicturesWithAndWithoutAlpha) {
    std::ifstream in(std::filesystem::path(EDGE_TEST_DATA) / "pictures/keyed.png", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    AlphaSurface alpha;
    ASSERT_TRUE(alpha.LoadImage(bytes));
    ASSERT_EQ(alpha.Width(), 4);
    ASSERT_EQ(alpha.Height(), 2);
    EXPECT_EQ(alpha.Pixels().at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(alpha.Pixels().at(0, 1) >> 24, 0x80u);
    Surface plain;
    ASSERT_TRUE(plain.LoadImage(bytes));
    // The same pixel had alpha 0x80 above; loading into a plain surface only raises the alpha to
    // 255 and leaves the colour bits alone, with no blending against a background.
    EXPECT_EQ(plain.Pixels().at(0, 1), 0xFFFFFFFFu) << "a plain surface is opaque";
    plain.SetColorKey(kDefaultColorKey);
    Surface dst = solid(4, 1, 0xFF000000 | kBlue);
    dst.Blit(0, 0, plain);
    EXPECT_EQ(rgb(dst, 1, 0), kBlue) << "the magenta pixel is keyed out";
    EXPECT_EQ(rgb(dst, 2, 0), kGreen);
    // Three bytes do not decode as a picture, and a failed load returns before touching the pixels
    // already held.
    EXPECT_FALSE(plain.LoadImage(std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(EdgeSurface, LoadsAPictureFileOfTheDeviceRoot) {
    testsupport::TempDeviceRoot root;
    std::filesystem::create_directories(root.device() / "Games");
    std::filesystem::copy_file(std::filesystem::path(EDGE_TEST_DATA) / "pictures/keyed.png",
                               root.device() / "Games" / "Keyed.png");
    Surface picture;
    // The folder and file were created as Games and Keyed.png, so this also requires the lookup to
    // ignore case.
    ASSERT_TRUE(picture.LoadImageFile(u"\\games\\keyed.png"));
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Pixels().at(2, 0), 0xFF00FF00u);
    EXPECT_FALSE(picture.LoadImageFile(u"\\Games\\Missing.png"));
}
