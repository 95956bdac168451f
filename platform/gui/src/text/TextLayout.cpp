// DrawText's layout. Lines break at CR, LF or CR LF (a final break adds no empty line); word wrapping breaks at
// spaces and never inside a word, so a word wider than the rectangle stands alone on its line, where an end
// ellipsis shortens it. The spaces at a wrap belong to neither line.
#include "TextLayout.h"

#include <numeric>

namespace plat::text {
namespace {

// The text as drawn, with the '&' prefixes resolved: "&x" underlines x, "&&" is one '&'.
struct MarkedText {
    wstring text;
    std::vector<bool> underlined;
};

MarkedText resolvePrefixes(wstring_view text, bool noPrefix) {
    MarkedText marked;
    marked.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool underline = false;
        if (!noPrefix && text[i] == u'&') {
            if (++i == text.size()) break;  // a final '&' prefixes nothing
            underline = text[i] != u'&';
        }
        marked.text += text[i];
        marked.underlined.push_back(underline);
    }
    return marked;
}

using Range = std::pair<std::size_t, std::size_t>;  // [first, last) units

std::vector<Range> paragraphs(wstring_view text, bool singleLine) {
    if (singleLine) return {{0, text.size()}};
    std::vector<Range> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        out.push_back({start, i});
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size() || out.empty()) out.push_back({start, text.size()});
    return out;
}

std::size_t skipSpaces(wstring_view text, std::size_t i, std::size_t end) {
    while (i < end && text[i] == u' ') ++i;
    return i;
}

// Where a line holding one word wider than the line ends: after the word, or, when long words break, after the
// last unit that fits (at least one, and never inside a surrogate pair).
std::size_t endOfLongWord(wstring_view text, std::size_t pos, std::size_t overflow, std::size_t end,
                          bool breakWords) {
    if (!breakWords) {
        while (overflow < end && text[overflow] != u' ') ++overflow;
        return overflow;
    }
    if (overflow == pos) ++overflow;
    if (overflow < end && text[overflow] >= 0xDC00 && text[overflow] < 0xE000 && overflow - 1 > pos) --overflow;
    return overflow;
}

// Greedy wrapping of one paragraph into lines no wider than maxWidth where spaces allow.
void wrapParagraph(wstring_view text, const std::vector<int>& advances, Range paragraph, int maxWidth,
                   bool breakWords, std::vector<Range>& lines) {
    auto [pos, end] = paragraph;
    if (pos == end) {
        lines.push_back(paragraph);
        return;
    }
    while (pos < end) {
        int width = 0;
        std::size_t breakAt = std::wstring_view::npos;  // first space after the line's last whole word
        std::size_t i = pos;
        for (; i < end; ++i) {
            if (text[i] == u' ') {
                if (i > pos && text[i - 1] != u' ') breakAt = i;
            } else if (width + advances[i] > maxWidth) {
                break;
            }
            width += advances[i];
        }
        if (i == end) {
            lines.push_back({pos, end});
            return;
        }
        if (breakAt == std::wstring_view::npos) breakAt = endOfLongWord(text, pos, i, end, breakWords);
        lines.push_back({pos, breakAt});
        pos = skipSpaces(text, breakAt, end);
    }
}

int sum(const std::vector<int>& advances, std::size_t first, std::size_t last) {
    return std::accumulate(advances.begin() + std::ptrdiff_t(first), advances.begin() + std::ptrdiff_t(last), 0);
}

// How many units of [first, last) fit in room, never ending between the units of a surrogate pair.
std::size_t unitsThatFit(wstring_view text, const std::vector<int>& advances, std::size_t first, std::size_t last,
                         int room) {
    std::size_t kept = first;
    int width = 0;
    while (kept < last) {
        const bool pair = text[kept] >= 0xD800 && text[kept] < 0xDC00 && kept + 1 < last;
        const std::size_t next = kept + (pair ? 2 : 1);
        width += sum(advances, kept, next);
        if (width > room) break;
        kept = next;
    }
    return kept - first;
}

int ellipsisWidth(const TextMeasurer& measurer) {
    std::vector<int> advances;
    measurer.advances(kEllipsis, advances);
    return std::accumulate(advances.begin(), advances.end(), 0);
}

LaidOutLine makeLine(const MarkedText& marked, const std::vector<int>& advances, Range range, UINT format,
                     int maxWidth, int dotsWidth) {
    auto [first, last] = range;
    LaidOutLine line;
    line.width = sum(advances, first, last);
    std::size_t kept = last - first;
    const bool shorten = (format & DT_END_ELLIPSIS) && line.width > maxWidth;
    if (shorten) {
        kept = unitsThatFit(marked.text, advances, first, last, maxWidth - dotsWidth);
        line.width = sum(advances, first, first + kept) + dotsWidth;
    }
    line.text.assign(marked.text, first, kept);
    if (shorten) line.text += kEllipsis;
    int x = 0;
    for (std::size_t i = first; i < first + kept; ++i) {
        if (marked.underlined[i]) line.underlines.push_back({x, x + advances[i]});
        x += advances[i];
    }
    return line;
}

}  // namespace

TextLayout layoutText(wstring_view text, UINT format, int width, int height, const TextMeasurer& measurer) {
    const MarkedText marked = resolvePrefixes(text, format & DT_NOPREFIX);
    std::vector<int> advances;
    measurer.advances(marked.text, advances);

    const bool singleLine = format & DT_SINGLELINE;
    std::vector<Range> ranges;
    for (Range paragraph : paragraphs(marked.text, singleLine)) {
        if (!singleLine && (format & DT_WORDBREAK))
            wrapParagraph(marked.text, advances, paragraph, width, format & DT_EDITCONTROL, ranges);
        else
            ranges.push_back(paragraph);
    }

    TextLayout layout;
    const int lineHeight = measurer.lineHeight();
    const int dotsWidth = (format & DT_END_ELLIPSIS) ? ellipsisWidth(measurer) : 0;
    for (Range range : ranges) {
        LaidOutLine line = makeLine(marked, advances, range, format, width, dotsWidth);
        if (format & DT_CENTER)
            line.x = (width - line.width) / 2;
        else if (format & DT_RIGHT)
            line.x = width - line.width;
        line.y = int(layout.lines.size()) * lineHeight;
        layout.width = std::max(layout.width, line.width);
        layout.lines.push_back(std::move(line));
    }
    layout.height = int(layout.lines.size()) * lineHeight;
    if (singleLine && (format & DT_VCENTER))
        layout.lines.front().y = (height - lineHeight) / 2;
    else if (singleLine && (format & DT_BOTTOM))
        layout.lines.front().y = height - lineHeight;
    return layout;
}

}  // namespace plat::text
