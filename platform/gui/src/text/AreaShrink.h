// Shrinking a colour glyph's picture to the size of the text: each output pixel is the average of the source
// area it covers, so thin strokes fade instead of vanishing or breaking up as picking single pixels would.
#pragma once

#include "plat/gfx/Surface.h"

namespace plat::text {

// source holds premultiplied pixels; width and height are at most the source's (and at least 1).
gfx::Surface shrinkByArea(const gfx::Surface& source, int width, int height);

}  // namespace plat::text
