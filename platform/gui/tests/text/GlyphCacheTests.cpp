// The glyph cache on the installed DejaVu faces: sizes, metrics, advances, rendering modes and sharing.
#include "GlyphCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace plat::text {
namespace {

// The two flags after the family are bold and italic, in that order.
const FaceId kSans{FontFamily::Sans, false, false};
const FaceId kSansBold{FontFamily::Sans, true, false};

// Adds up the advances of the glyphs that the shared cache returns for the text, giving the pen
// movement rather than the width of the ink. An empty text gives 0.
int widthOf(const FontKey& key, std::u16string_view text) {
    std::vector<GlyphRef> glyphs;
    GlyphCache::instance().glyphs(key, text, glyphs);
    int width = 0;
    for (auto& g : glyphs) width += g->advance;
    return width;
}

TEST(FontFaces, NamesPickFamiliesAndStylesPickFaces) {
    struct Case {
        wstring_view name;
        long weight;
        bool italic;
        FaceId face;
    };
    // The weights pin the change to bold between 500, still regular, and 600. "Microsoft Sans
    // Serif" must give the sans family although its name also contains "Serif", so a plain search
    // for that word would choose wrongly.
    const Case cases[] = {
        {u"Tahoma", 400, false, {FontFamily::Sans, false, false}},
        {u"MS Shell Dlg 2", 700, false, {FontFamily::Sans, true, false}},
        {u"", 0, true, {FontFamily::Sans, false, true}},
        {u"System", 600, true, {FontFamily::Sans, true, true}},
        {u"Courier New", 400, false, {FontFamily::Mono, false, false}},
        {u"Times New Roman", 700, true, {FontFamily::Serif, true, true}},
        {u"DejaVu Serif", 400, false, {FontFamily::Serif, false, false}},
        {u"Microsoft Sans Serif", 500, false, {FontFamily::Sans, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(faceFor(c.name, c.weight, c.italic), c.face) << toUtf8(c.name);
        EXPECT_FALSE(faceFile(c.face).empty());
    }
}

TEST(GlyphCache, CellHeightsAndCharacterHeightsGiveTheSizeAskedFor) {
    auto& cache = GlyphCache::instance();
    // A negative height is the em size itself, so -12 gives 12 pixels. A positive one is a cell
    // height, which has to be converted to the pixel size whose ascent and descent together come
    // closest to it.
    EXPECT_EQ(cache.pixelSizeFor(kSans, -12), 12);
    for (int cell : {10, 14, 20, 33}) {
        const FontKey key{kSans, cache.pixelSizeFor(kSans, cell)};
        EXPECT_NEAR(cache.metrics(key).height(), cell, 1) << "cell " << cell;
    }
}

TEST(GlyphCache, DoubleThePixelsDoubleTheMetrics) {
    auto& cache = GlyphCache::instance();
    const FontMetrics small = cache.metrics({kSans, 12});
    const FontMetrics large = cache.metrics({kSans, 24});
    // Metrics are whole pixels, so doubling the size need not double them exactly. The text width
    // gets a larger tolerance because the rounding of nine letters can add up.
    EXPECT_NEAR(large.height(), 2 * small.height(), 1);
    EXPECT_NEAR(large.averageWidth, 2 * small.averageWidth, 1);
    EXPECT_NEAR(widthOf({kSans, 24}, u"Downloads"), 2 * widthOf({kSans, 12}, u"Downloads"), 4);
    EXPECT_GT(small.ascent, small.descent);
    EXPECT_GE(small.underlineOffset, 0);
    // The underline has to fit between the baseline and the bottom of the cell, or it would be cut
    // off or run into the next line.
    EXPECT_LE(small.underlineOffset + small.underlineThickness, small.descent);
    EXPECT_GT(small.strikeOutOffset, 0);
    EXPECT_LT(small.strikeOutOffset, small.ascent);
}

TEST(GlyphCache, AdvancesAddUpAndBoldIsWider) {
    const FontKey regular{kSans, 14};
    // Splitting the text must not change its width, which holds only while no adjustment is made
    // between neighbouring letters such as the "o" and the space here.
    EXPECT_EQ(widthOf(regular, u"Hello World"), widthOf(regular, u"Hello") + widthOf(regular, u" World"));
    EXPECT_GT(widthOf({kSansBold, 14}, u"Hello World"), widthOf(regular, u"Hello World"));
    EXPECT_EQ(widthOf({{FontFamily::Mono, false, false}, 14}, u"iiii"),
              widthOf({{FontFamily::Mono, false, false}, 14}, u"WWWW"));
}

// Measuring gives each glyph's advance at its character's first unit: plain text, pairs, lone surrogates, an emoji
// asked for in colour, characters from another font and from none, at two sizes and both rendering modes.
TEST(GlyphCache, AdvancesAreTheGlyphsOwnAtEachCharactersFirstUnit) {
    const std::u16string texts[] = {
        u"",
        u"Hello World",
        u"\U0001F600 smile",
        u"a\U0001F680",
        u"\xD83D lone high, lone low \xDE00",
        u"\x2764\xFE0F and \x2764 plain",
        u"report-\u30EC\u30DD\u30FC\u30C8.pdf",
        u"\U0010FFFD\u0378 none",
    };
    for (const FontKey key : {FontKey{kSans, 14}, FontKey{kSansBold, 23}, FontKey{kSans, 16, true}}) {
        for (const std::u16string& text : texts) {
            SCOPED_TRACE(::testing::Message() << "text of " << text.size() << " units at " << key.pixelSize);
            std::vector<GlyphRef> glyphs;
            GlyphCache::instance().glyphs(key, text, glyphs);
            // Starts at zero so that the second unit of a surrogate pair keeps 0. For "a" and a
            // rocket, three units in all, the result is the advance of the a, the advance of the
            // rocket, 0.
            std::vector<int> want(text.size(), 0);
            std::size_t next = 0;
            // There is one glyph per code point in text order, so a running index pairs them up
            // while first gives the position in UTF-16 units. A lone surrogate counts as a
            // character of its own.
            forEachCodePoint(text, [&](char32_t, std::size_t first, std::size_t) { want[first] = glyphs[next++]->advance; });
            std::vector<int> got{7, 7, 7};  // whatever the vector held goes
            GlyphCache::instance().advances(key, text, got);
            EXPECT_EQ(got, want);
        }
    }
}

// Only partial coverage, 1 to 254, counts as grey. A glyph with no pixels has none, so callers
// that need ink must check for it separately.
bool hasGrey(const Glyph& glyph) {
    return std::any_of(glyph.coverage.begin(), glyph.coverage.end(), [](auto c) { return c != 0 && c != 255; });
}

TEST(GlyphCache, MonochromeGlyphsCoverWholePixelsOnly) {
    std::vector<GlyphRef> grey, mono;
    GlyphCache::instance().glyphs({kSans, 16, false}, u"aeg", grey);
    GlyphCache::instance().glyphs({kSans, 16, true}, u"aeg", mono);
    ASSERT_EQ(mono.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(hasGrey(*grey[i]));
        EXPECT_FALSE(hasGrey(*mono[i]));
        // An empty bitmap would also pass the check for no grey, so at least one fully covered
        // pixel is required.
        EXPECT_GT(std::count(mono[i]->coverage.begin(), mono[i]->coverage.end(), 255), 0);
    }
}

TEST(GlyphCache, SurrogatePairIsOneGlyphAndMissingCharactersDrawTheBox) {
    std::vector<GlyphRef> glyphs;
    // U+1F600 is in DejaVu Sans; U+10FFFD and U+0378 are in no face.
    GlyphCache::instance().glyphs({kSans, 16}, u"\U0001F600\U0010FFFD\u0378", glyphs);
    // Stops here on a wrong count, since the lines below index three glyphs. The text has four
    // UTF-16 units, as each of the first two characters is a surrogate pair only if counted in
    // units, not glyphs.
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_GT(glyphs[0]->advance, 0);
    const Glyph& box = *glyphs[1];
    EXPECT_GT(box.advance, 0);
    EXPECT_GT(box.width, 2);
    EXPECT_GT(box.height, 2);
    // Bitmaps are compared rather than references, so the two missing characters may be separate
    // cache entries as long as they look alike.
    EXPECT_EQ(glyphs[2]->coverage, box.coverage);
    EXPECT_NE(glyphs[0]->coverage, box.coverage);
}

// A file name mixing Latin, Japanese and an emoji: the DejaVu faces have neither of the last two, the installed
// fallback fonts have both. No character draws the box that stands for a missing one.
TEST(GlyphCache, CharactersTheFaceLacksComeFromAnInstalledFontThatHasThem) {
    for (const FaceId face : {kSans, kSansBold}) {
        for (const bool monochrome : {false, true}) {
            const FontKey key{face, 16, monochrome};
            std::vector<GlyphRef> box, name;
            GlyphCache::instance().glyphs(key, u"\U0010FFFD", box);
            const std::u16string text = u"report-\u30EC\u30DD\u30FC\u30C8-\U0001F680.pdf";
            GlyphCache::instance().glyphs(key, text, name);
            // The text has 18 units: seven for "report-", four Japanese, a hyphen, two for the
            // emoji and four for ".pdf". The pair becomes one glyph, which leaves 17, and index 7
            // is the first Japanese character.
            ASSERT_EQ(name.size(), text.size() - 1) << "the emoji is one glyph";
            for (size_t i = 0; i < name.size(); ++i) {
                EXPECT_NE(name[i]->coverage, box[0]->coverage) << "glyph " << i << " is the box";
                EXPECT_GT(name[i]->advance, 0) << "glyph " << i;
            }
            // The Japanese glyphs are as wide as the em, as that font draws them at the same pixel size.
            EXPECT_NEAR(name[7]->advance, 16, 2);
        }
    }
}

TEST(GlyphCache, StaysWithinItsBudgetAndGivesTheSameGlyphsAgain) {
    auto& cache = GlyphCache::instance();
    const FontKey key{kSans, 40};
    // These references are held across all the evictions below and read again at the end, so
    // dropping a glyph from the cache must not invalidate one still in use.
    std::vector<GlyphRef> first;
    cache.glyphs(key, u"Budget", first);
    cache.setByteBudget(64 * 1024);
    std::u16string many;
    // Makes 559 characters, U+0021 to U+024F. Drawn at ten sizes from 30 to 57, they put far more
    // through the cache than 64 KiB can hold.
    for (char16_t c = 0x21; c < 0x250; ++c) many += c;
    std::vector<GlyphRef> glyphs;
    for (int size = 30; size < 60; size += 3) {
        cache.glyphs({kSans, size}, many, glyphs);
        cache.glyphs({kSans, size}, u"", glyphs);  // between runs the cache holds at most its budget
        EXPECT_LE(cache.heldBytes(), 64u * 1024);
    }
    std::vector<GlyphRef> again;
    cache.glyphs(key, u"Budget", again);
    // The cache is one instance shared by the whole process, so the small budget has to be lifted
    // again or it would apply to later tests too.
    cache.setByteBudget(std::size_t(8) << 20);
    // Compares contents, because a glyph that was dropped and drawn again is a different object
    // with the same picture.
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i]->advance, first[i]->advance);
        EXPECT_EQ(again[i]->coverage, first[i]->coverage);
    }
}

TEST(GlyphCache, ThreadsShareItSafely) {
    const std::u16string text = u"The quick brown fox jumps over the lazy dog 0123456789";
    std::vector<int> expected;
    // The expected widths are worked out on one thread before the others start. Size 8 is stored
    // at index 0, hence the size - 8 in the lookup below.
    for (int size = 8; size < 40; ++size) expected.push_back(widthOf({kSans, size}, text));
    GlyphCache::instance().setByteBudget(32 * 1024);  // threads keep dropping what the others use
    std::vector<std::thread> threads;
    // One counter per thread, so each thread writes only its own element and the counts need no
    // lock.
    std::vector<int> mismatches(4, 0);
    // The thread number is captured by value because the loop goes on changing it. Everything else
    // is captured by reference and outlives the threads, which are joined before the test ends.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int size = 8; size < 40; ++size)
                    if (widthOf({kSans, size}, text) != expected[size - 8]) ++mismatches[t];
        });
    // The counters may be read only after every thread has been joined.
    for (auto& thread : threads) thread.join();
    GlyphCache::instance().setByteBudget(std::size_t(8) << 20);
    EXPECT_EQ(std::accumulate(mismatches.begin(), mismatches.end(), 0), 0);
}

}  // namespace
}  // namespace plat::text
