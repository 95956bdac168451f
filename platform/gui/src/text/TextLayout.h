// How DrawText places a text in a rectangle: prefixes, line breaks, word wrapping, end ellipses and alignment.
// It only measures; drawing and the DC are the caller's.
#pragma once

#include "plat/GdiText.h"
#include "plat/Text.h"

#include <utility>
#include <vector>

namespace plat::text {

// The widths a font gives to text, per UTF-16 unit: the first unit of a surrogate pair carries the character's
// advance, the second 0.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual void advances(wstring_view text, std::vector<int>& out) const = 0;
    virtual int lineHeight() const = 0;
};

struct LaidOutLine {
    wstring text;  // what is drawn: prefixes resolved, ellipsis applied
    int x = 0;     // from the rectangle's left and top
    int y = 0;
    int width = 0;
    std::vector<std::pair<int, int>> underlines;  // prefixed characters, [from, to) from the line's x
};

struct TextLayout {
    std::vector<LaidOutLine> lines;
    int width = 0;   // the widest line
    int height = 0;  // all lines
};

inline constexpr wstring_view kEllipsis = u"...";

// Lays text out in a rectangle of width x height by the DT_* format.
TextLayout layoutText(wstring_view text, UINT format, int width, int height, const TextMeasurer& measurer);

}  // namespace plat::text
