// The one glyph cache of the process: FreeType faces, their sizes, and the rendered glyphs of each size. Measuring
// and drawing both take their advances from here, so a text never measures one width and draws another.
#pragma once

#include "FontFaces.h"
#include "plat/gfx/Painter.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace plat::text {

// A face at one size and rendering.
struct FontKey {
    FaceId face;
    int pixelSize = 12;       // the em square in pixels (the character height)
    bool monochrome = false;  // whole pixels only (NONANTIALIASED_QUALITY)

    auto operator<=>(const FontKey& other) const {
        return std::tuple(face.index(), pixelSize, monochrome) <=>
               std::tuple(other.face.index(), other.pixelSize, other.monochrome);
    }
    bool operator==(const FontKey& other) const = default;
};

// Whole-pixel metrics of a FontKey. Offsets are from the baseline: ascent up, descent down.
struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
    int averageWidth = 0;
    int maxWidth = 0;
    int underlineOffset = 0;  // top of the underline, below the baseline
    int underlineThickness = 1;
    int strikeOutOffset = 0;  // top of the strike-out line, above the baseline
    int strikeOutThickness = 1;
};

// A rendered glyph, placed relative to the pen on the baseline: either coverage 0-255 (only 0 and 255 when
// monochrome) drawn in the text colour, or a colour picture (an emoji) drawn in its own colours.
struct Glyph {
    int advance = 0;  // whole pixels, hinted
    int left = 0;     // from the pen to the bitmap's left column
    int top = 0;      // from the baseline up to the bitmap's top row
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width x height, rows top down
    gfx::Surface colour;                 // width x height premultiplied pixels; empty for coverage glyphs

    gfx::CoverageMask mask() const { return {coverage.data(), width, height, width}; }
    std::size_t bytes() const { return coverage.size() + colour.storage.size() * sizeof(gfx::Pixel); }
};
using GlyphRef = std::shared_ptr<const Glyph>;

// The code points of UTF-16 text: a surrogate pair is one character, a lone surrogate stands for itself.
// Calls f(codePoint, firstUnit, unitCount) in order.
template <class F>
void forEachCodePoint(std::u16string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            f(0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00), i, std::size_t(2));
            i += 2;
        } else {
            f(unit, i, std::size_t(1));
            i += 1;
        }
    }
}

class GlyphCache {
public:
    static GlyphCache& instance();

    // The em size in pixels for a LOGFONT height: negative = character height, positive = cell height
    // (ascent + descent) of that face.
    int pixelSizeFor(FaceId face, int logicalHeight);
    FontMetrics metrics(const FontKey& key);
    // One glyph per character of text, in order. A character the face lacks comes from another installed font
    // that has it, at the same pixel size; only one that no font has gets the face's .notdef box. An emoji (by
    // default or by a following U+FE0F) comes from an installed colour font first, when one has it.
    void glyphs(const FontKey& key, std::u16string_view text, std::vector<GlyphRef>& out);
    // The advance of each of those glyphs at its character's first unit of text, 0 at a pair's second: what
    // measuring needs, without handing out a reference to every glyph.
    void advances(const FontKey& key, std::u16string_view text, std::vector<int>& out);

    // Rendered glyphs are dropped once they hold more than this many bytes (sizes too past a count).
    void setByteBudget(std::size_t bytes);
    std::size_t heldBytes();

    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

private:
    GlyphCache();
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace plat::text
