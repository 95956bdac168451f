// Emoji where no colour font can be used: fontconfig lists none (WithoutColourFont, run with a configuration that
// passes colour fonts over) or lists one whose file has gone (ColourFontGone, run with a configuration that
// finds it only through a link the test removes). Emoji then come from an installed outline font, never as boxes.
#include "FallbackFonts.h"
#include "GlyphCache.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace texttest {
namespace {

using plat::text::FaceId;
using plat::text::FontFamily;
using plat::text::FontKey;
using plat::text::GlyphCache;
using plat::text::GlyphRef;

// Every character of the emoji texts drawn as an outline, or (selectors and joiners) as nothing, with no box.
void expectOutlineEmoji() {
    const FontKey key{FaceId{FontFamily::Sans, false, false}, 16};
    std::vector<GlyphRef> box;
    GlyphCache::instance().glyphs(key, u"\U0010FFFD", box);
    for (const std::u16string_view text : {u"\U0001F680", u"\u2705", u"\u2764\uFE0F", u"\U0001F468\u200D\U0001F4BB"}) {
        std::vector<GlyphRef> glyphs;
        GlyphCache::instance().glyphs(key, text, glyphs);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const std::string where = plat::toUtf8(text) + " glyph " + std::to_string(i);
            EXPECT_TRUE(glyphs[i]->colour.empty()) << where;
            EXPECT_NE(glyphs[i]->coverage, box[0]->coverage) << where << " is the box";
            EXPECT_EQ(glyphs[i]->coverage.empty(), glyphs[i]->advance == 0) << where;
        }
        EXPECT_FALSE(glyphs[0]->coverage.empty()) << plat::toUtf8(text);
    }

    TestFont font(-16);
    MemoryDc canvas(60, 30);
    SelectObject(canvas.dc, font.handle);
    TextOut(canvas.dc, 5, 5, u"\U0001F680", 2);
    const SIZE size = extent(canvas.dc, u"\U0001F680");
    const RECT ink = inkBounds(canvas.surface());
    EXPECT_GT(ink.right - ink.left, 4);
    EXPECT_LE(ink.right, 5 + size.cx + 1);
}

TEST(WithoutColourFont, EmojiComeFromAnOutlineFont) {
    ASSERT_FALSE(plat::text::colourFontFor(0x1F680)) << "run by the test that sets up the configuration";
    expectOutlineEmoji();
}

TEST(ColourFontGone, EmojiComeFromAnOutlineFont) {
    const char* folder = std::getenv("COLOUR_FONT_LINK_DIR");
    ASSERT_NE(folder, nullptr) << "run by the test that sets up the configuration";
    const std::filesystem::path link = std::filesystem::path(folder) / "colour-emoji.ttf";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(COLOUR_EMOJI_FONT, link);
    std::vector<GlyphRef> glyphs;  // fontconfig lists the fonts, the colour one through the link
    GlyphCache::instance().glyphs({FaceId{}, 16}, u"\u30EC", glyphs);
    const auto listed = plat::text::colourFontFor(0x1F680);
    ASSERT_TRUE(listed && listed->path == link.string());
    std::filesystem::remove(link);
    expectOutlineEmoji();
}

}  // namespace
}  // namespace texttest
