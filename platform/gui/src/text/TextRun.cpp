// One run of text on a painter. The glyphs come from the glyph cache that measuring uses, so the run covers
// exactly the width GetTextExtentPoint32 reports.
#include "TextRun.h"

#include <numeric>

namespace plat::text {

int runWidth(const FontObject& font, wstring_view text, const INT* dx) {
    // dx must hold one value for each UTF-16 unit of text, not for each character.
    if (dx) return std::accumulate(dx, dx + text.size(), 0);
    std::vector<int> advances;
    FontMeasurer(font).advances(text, advances);
    return std::accumulate(advances.begin(), advances.end(), 0);
}

void drawUnderline(gfx::Painter& painter, const FontObject& font, int from, int to, int y, COLORREF color) {
    // Works down from the cell's top: with y = 10, ascent 12 and an offset of 2, the line starts
    // at 24.
    const int top = y + font.metrics.ascent + font.metrics.underlineOffset;
    painter.fillRect(RECT{from, top, to, top + font.metrics.underlineThickness}, color);
}

namespace {

// An emoji keeps its own colours whatever the text colour.
void drawColourGlyph(gfx::Painter& painter, const Glyph& glyph, int pen, int baseline) {
    // glyph.top counts upwards from the baseline, so it is subtracted, while left counts from the
    // pen.
    const RECT place{pen + glyph.left, baseline - glyph.top, pen + glyph.left + glyph.width,
                     baseline - glyph.top + glyph.height};
    painter.alphaBlend(place, glyph.colour, RECT{0, 0, glyph.width, glyph.height}, 255, true);
}

}  // namespace

int drawTextRun(gfx::Painter& painter, const FontObject& font, int x, int y, wstring_view text, const INT* dx,
                const RunColors& colors) {
    std::vector<GlyphRef> glyphs;
    GlyphCache::instance().glyphs(font.key, text, glyphs);
    int width = 0;
    if (dx) {
        width = std::accumulate(dx, dx + text.size(), 0);
    } else {
        for (const auto& glyph : glyphs) width += glyph->advance;
    }
    // The cell is filled before any glyph is blended, or it would hide them.
    if (colors.fillBackground)
        painter.fillRect(RECT{x, y, x + width, y + font.metrics.height()}, colors.background);

    const int baseline = y + font.metrics.ascent;
    int pen = x;
    std::size_t next = 0;
    forEachCodePoint(text, [&](char32_t, std::size_t first, std::size_t units) {
        // The cache's list is read as one glyph per code point in text order, so next advances
        // once per callback, whatever the number of units.
        const Glyph& glyph = *glyphs[next++];
        if (!glyph.coverage.empty()) painter.blendMask(pen + glyph.left, baseline - glyph.top, glyph.mask(), colors.text);
        else if (!glyph.colour.empty()) drawColourGlyph(painter, glyph, pen, baseline);
        // A surrogate pair takes the dx of both its units. A glyph with neither coverage nor
        // colour draws nothing but still moves the pen.
        pen += dx ? std::accumulate(dx + first, dx + first + units, 0) : glyph.advance;
    });

    // Both lines span the whole run, including widths given by dx.
    if (font.logFont.lfUnderline) drawUnderline(painter, font, x, x + width, y, colors.text);
    if (font.logFont.lfStrikeOut) {
        const int top = baseline - font.metrics.strikeOutOffset;
        painter.fillRect(RECT{x, top, x + width, top + font.metrics.strikeOutThickness}, colors.text);
    }
    return width;
}

}  // namespace plat::text
