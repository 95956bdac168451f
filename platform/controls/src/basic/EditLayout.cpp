// Line layout of edit controls.
#include "EditLayout.h"

#include <algorithm>

namespace plat::controls {
namespace {

// Splits text into line ranges and converts between character positions and x by measuring with
// the font selected in the DC. layoutLines finds the paragraphs, wrapParagraph cuts them when a
// wrap width is set, and the other functions work on the resulting lines. Lines hold only offsets,
// so they must be laid out again when the text, font or width changes.
int widthOf(HDC dc, const std::u16string& text, size_t start, size_t count) {
    if (count == 0) return 0;
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str() + start, static_cast<int>(count), &size);
    return size.cx;
}

// Cuts one paragraph (text without breaks) into lines no wider than width, breaking after spaces when it can.
void wrapParagraph(HDC dc, const std::u16string& text, size_t start, size_t end, int width,
                   std::vector<EditLine>& out) {
    while (end - start > 0 && widthOf(dc, text, start, end - start) > width) {
        // One character is taken even if it is wider than the width, so every pass advances.
        size_t fits = start + 1;
        while (fits < end && widthOf(dc, text, start, fits + 1 - start) <= width) ++fits;
        size_t cut = fits;
        // The space stays on the line it ends: if four characters of "ab cd" fit, cut is 3 and
        // "cd" starts the next line. With no space the word is split at fits.
        for (size_t i = fits; i > start; --i)
            if (text[i - 1] == u' ') {
                cut = i;
                break;
            }
        out.push_back({start, cut - start});
        start = cut;
    }
    out.push_back({start, end - start});
}

}  // namespace

std::vector<EditLine> layoutLines(HDC dc, const std::u16string& text, int wrapWidth) {
    std::vector<EditLine> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(u'\n', start);
        const bool last = end == std::u16string::npos;
        if (last) end = text.size();
        // In "a\r\nb" end is 2 and contentEnd 1; a '\r' without '\n' stays in the line.
        const size_t contentEnd = (!last && end > start && text[end - 1] == u'\r') ? end - 1 : end;
        if (wrapWidth > 0) wrapParagraph(dc, text, start, contentEnd, wrapWidth, lines);
        else lines.push_back({start, contentEnd - start});
        if (last) break;
        start = end + 1;
    }
    return lines;
}

// A position on a wrap boundary belongs to the later line, one inside a line break to the line
// before it.
size_t lineOfPosition(const std::vector<EditLine>& lines, size_t position) {
    size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= position) ++line;
    return line;
}

int xOfPosition(HDC dc, const std::u16string& text, const EditLine& line, size_t position) {
    // The comparison keeps the unsigned subtraction from wrapping.
    const size_t count = position > line.start ? std::min(position - line.start, line.length) : 0;
    return widthOf(dc, text, line.start, count);
}

size_t positionAtX(HDC dc, const std::u16string& text, const EditLine& line, int x) {
    int previous = 0;
    for (size_t i = 1; i <= line.length; ++i) {
        const int next = widthOf(dc, text, line.start, i);
        // With boundaries at 0, 10 and 16, x 4 gives the start, 5 to 12 the next position.
        if (x < (previous + next) / 2) return line.start + i - 1;
        previous = next;
    }
    return line.start + line.length;
}

}  // namespace plat::controls
