// Measuring, wrapping and drawing text with a bitmap font. Measuring and drawing share the glyph widths, so a
// line is never drawn wider than it was measured.
#include "plat/edge/BitmapFont.h"

#include <algorithm>

namespace plat::edge {
namespace {

// Load cuts the sheet into cells and records how wide the ink of each glyph is, and the other
// methods work from those widths. Layout splits text into lines by asking TextWidth how wide each
// piece is, and Draw runs Layout on every call, then tints and blits the lines glyph by glyph.
// Characters outside the loaded range take no room and draw nothing.
constexpr int kGlyphGap = 1;  // pixels between two glyphs

}  // namespace

// Every check comes before the first member changes, so a failed Load leaves an earlier font
// usable.
bool BitmapFont::Load(const Surface& sheet, int first, int last) {
    const int count = last - first;
    if (sheet.Width() < kSheetColumns || count <= 0 || first < 0) return false;
    // Rounds up so a partly filled last row counts: 32..256 is 224 characters in 14 rows, and one
    // more would make 15.
    const int rows = (count + kSheetColumns - 1) / kSheetColumns;
    if (sheet.Height() < rows) return false;
    m_sheet.Pixels() = sheet.Pixels();
    m_sheet.Pixels().hasAlpha = true;
    m_first = first;
    m_cellWidth = sheet.Width() / kSheetColumns;
    m_cellHeight = sheet.Height() / rows;
    m_widths.assign(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const int left = (i % kSheetColumns) * m_cellWidth, top = (i / kSheetColumns) * m_cellHeight;
        for (int y = top; y < top + m_cellHeight; ++y)
            for (int x = left; x < left + m_cellWidth; ++x)
                if (gfx::pixelAlpha(m_sheet.Pixels().at(x, y)) != 0) m_widths[i] = std::max(m_widths[i], x - left + 1);
    }
    // A space has no ink but still takes room.
    if (const int space = glyphIndex(u' '); space >= 0 && m_widths[space] == 0) m_widths[space] = m_cellWidth / 3;
    return true;
}

int BitmapFont::glyphIndex(char16_t c) const {
    const int i = int(c) - m_first;
    return i >= 0 && i < int(m_widths.size()) ? i : -1;
}

int BitmapFont::TextWidth(std::u16string_view line) const {
    int width = 0;
    for (char16_t c : line) {
        if (const int i = glyphIndex(c); i >= 0) width += m_widths[i] + kGlyphGap;
    }
    // Each glyph added a gap after itself, so the last one comes off: widths 5 and 6 give 6 + 7 -
    // 1 = 12.
    return width > 0 ? width - kGlyphGap : 0;
}

std::vector<std::u16string> BitmapFont::Layout(std::u16string_view text, int wrapWidth) const {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (true) {
        // Without a further newline this is the end of the text, so empty text or a trailing
        // newline still yields an empty line.
        const std::size_t end = std::min(text.find(u'\n', start), text.size());
        std::u16string_view rest = text.substr(start, end - start);
        while (wrapWidth > 0 && TextWidth(rest) > wrapWidth) {
            std::size_t cut = std::u16string_view::npos;
            for (std::size_t space = rest.find(u' '); space != std::u16string_view::npos; space = rest.find(u' ', space + 1)) {
                // The first space is accepted even when the word before it is too wide; later ones
                // must fit.
                if (TextWidth(rest.substr(0, space)) > wrapWidth && cut != std::u16string_view::npos) break;
                cut = space;
            }
            if (cut == std::u16string_view::npos) break;
            lines.emplace_back(rest.substr(0, cut));
            // Drops only the space at the break, and always shortens rest, so the loop ends.
            rest = rest.substr(cut + 1);
        }
        lines.emplace_back(rest);
        if (end == text.size()) return lines;
        start = end + 1;
    }
}

void BitmapFont::Draw(Surface& target, int x, int y, std::u16string_view text, Align align, Color color,
                      int wrapWidth) const {
    if (m_widths.empty()) return;
    const gfx::Pixel ink = 0xFF000000u | (color & 0xFFFFFF);
    AlphaSurface tinted;
    for (const std::u16string& line : Layout(text, wrapWidth)) {
        const int width = TextWidth(line);
        int penX = align == Align::Left ? x : align == Align::Center ? x - width / 2 : x - width;
        for (char16_t c : line) {
            const int i = glyphIndex(c);
            if (i < 0) continue;
            const int left = (i % kSheetColumns) * m_cellWidth, top = (i / kSheetColumns) * m_cellHeight;
            // An inkless glyph still gets one column, which stays transparent.
            tinted.Create(m_widths[i] > 0 ? m_widths[i] : 1, m_cellHeight);
            for (int gy = 0; gy < m_cellHeight; ++gy)
                for (int gx = 0; gx < m_widths[i]; ++gx)
                    tinted.Pixels().at(gx, gy) = (ink & 0xFFFFFF) | (m_sheet.Pixels().at(left + gx, top + gy) & 0xFF000000u);
            target.Blit(penX, y, tinted);
            penX += m_widths[i] + kGlyphGap;
        }
        y += m_cellHeight;
    }
}

}  // namespace plat::edge
