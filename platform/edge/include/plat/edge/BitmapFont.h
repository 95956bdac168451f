// A bitmap font cut from a glyph sheet: an alpha picture of 16 equal cells a row holding the characters of a range
// in order. A glyph is as wide as the last column of its cell that has any ink; its alpha is the ink's cover.
#pragma once

#include "plat/edge/Surface.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat::edge {

enum class Align { Left, Center, Right };

class BitmapFont {
public:
    static constexpr int kSheetColumns = 16;

    // Cuts the sheet for the characters first..last-1; false when the sheet is empty or too small for the range.
    bool Load(const Surface& sheet, int first = 32, int last = 256);

    int LineHeight() const { return m_cellHeight; }
    int TextWidth(std::u16string_view line) const;
    // The lines the text takes: '\n' breaks a line, and with a wrap width above 0 a line breaks at the last
    // space that keeps it within the width (a single word too wide stays whole).
    std::vector<std::u16string> Layout(std::u16string_view text, int wrapWidth) const;
    // Draws the text's lines from y down; x is the left edge, the centre or the right edge by alignment.
    void Draw(Surface& target, int x, int y, std::u16string_view text, Align align, Color color,
              int wrapWidth = 0) const;

private:
    int glyphIndex(char16_t c) const;

    AlphaSurface m_sheet;
    int m_first = 32;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    std::vector<int> m_widths;
};

}  // namespace plat::edge
