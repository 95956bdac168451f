// Colour glyphs (emoji) from a colour font: a picture in the font's own colours, shrunk from the font's bitmap
// strike to the em size of the text around it and kept within that text's line.
#pragma once

#include "GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace plat::text {

// The glyph at index of a colour font, for text of pixelSize whose line is given by metrics; null when the face
// gives no colour picture for it.
std::shared_ptr<Glyph> renderColourGlyph(FT_Face face, FT_UInt index, int pixelSize, const FontMetrics& line);

}  // namespace plat::text
