// Drawing one line of text with a font: glyph coverage in the text colour, colour glyphs in their own colours,
// an optional background cell, and the font's underline and strike-out.
#pragma once

#include "FontObject.h"
#include "plat/gfx/Painter.h"

namespace plat::text {

struct RunColors {
    COLORREF text = 0;
    bool fillBackground = false;  // OPAQUE background mode: the text's cell gets the background colour
    COLORREF background = 0xFFFFFF;
};

// Draws text with its cell's top-left corner at (x, y), in the painter's coordinates. dx, when given, holds the
// advance of each UTF-16 unit instead of the font's. Returns the run's width.
int drawTextRun(gfx::Painter& painter, const FontObject& font, int x, int y, wstring_view text, const INT* dx,
                const RunColors& colors);

// A line under [from, to) of a run drawn at (x, y), where the font puts its underline.
void drawUnderline(gfx::Painter& painter, const FontObject& font, int from, int to, int y, COLORREF color);

// The width of a run: the sum of dx when given, else of the font's advances.
int runWidth(const FontObject& font, wstring_view text, const INT* dx);

}  // namespace plat::text
