// Where an edit control's characters lie: its text cut into lines (at line breaks, and at word ends to fit a
// width when it wraps), the x of a position within its line, and the position nearest a point.
#pragma once

#include "plat/GdiText.h"

#include <string>
#include <vector>

namespace plat::controls {

struct EditLine {
    size_t start;
    size_t length;  // without the line break
};

// wrapWidth <= 0: lines end only at line breaks ("\r\n" or "\n").
std::vector<EditLine> layoutLines(HDC dc, const std::u16string& text, int wrapWidth);
size_t lineOfPosition(const std::vector<EditLine>& lines, size_t position);
int xOfPosition(HDC dc, const std::u16string& text, const EditLine& line, size_t position);
// The position in the line whose boundary lies nearest x.
size_t positionAtX(HDC dc, const std::u16string& text, const EditLine& line, int x);

}  // namespace plat::controls
