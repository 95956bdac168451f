// Colour glyphs: bitmap-strike colour fonts hold their pictures at a few fixed sizes (one, about 109 pixels, for
// the usual emoji font), so the smallest strike not below the wanted size is loaded in colour and shrunk by area.
// Scalable colour fonts are rendered at the size itself.
#include "ColourGlyph.h"

#include "AreaShrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::text {
namespace {

// Shrinking keeps the detail that growing a smaller strike would blur.
bool selectStrike(FT_Face face, int pixelSize) {
    if (!FT_HAS_FIXED_SIZES(face)) return FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) == 0;
    const FT_Pos wanted = FT_Pos(pixelSize) * 64;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const FT_Pos size = face->available_sizes[i].y_ppem, bestSize = face->available_sizes[best].y_ppem;
        const bool covers = size >= wanted, bestCovers = bestSize >= wanted;
        if (covers != bestCovers ? covers : (covers ? size < bestSize : size > bestSize)) best = i;
    }
    return FT_Select_Size(face, best) == 0;
}

gfx::Surface copyColour(const FT_Bitmap& bitmap) {
    gfx::Surface picture(int(bitmap.width), int(bitmap.rows));
    picture.hasAlpha = true;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.row(y), bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch,
                    sizeof(gfx::Pixel) * std::size_t(picture.width));
    return picture;
}

// The loaded picture shrunk by scale, placed so that it stays within the line.
std::shared_ptr<Glyph> shrunkGlyph(const FT_GlyphSlot slot, double scale, const FontMetrics& line) {
    const FT_Bitmap& bitmap = slot->bitmap;
    auto glyph = std::make_shared<Glyph>();
    glyph->width = std::max(1, int(std::lround(bitmap.width * scale)));
    glyph->height = std::max(1, int(std::lround(bitmap.rows * scale)));
    glyph->colour = shrinkByArea(copyColour(bitmap), glyph->width, glyph->height);
    glyph->advance = int(std::lround(slot->advance.x / 64.0 * scale));
    glyph->left = int(std::lround(slot->bitmap_left * scale));
    const int top = int(std::lround(slot->bitmap_top * scale));
    const int lowest = glyph->height - line.descent;
    glyph->top = std::clamp(top, lowest, std::max(lowest, line.ascent));
    return glyph;
}

}  // namespace

std::shared_ptr<Glyph> renderColourGlyph(FT_Face face, FT_UInt index, int pixelSize, const FontMetrics& line) {
    if (!selectStrike(face, pixelSize) || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return nullptr;
    // To the em of the text, never taller than its line and never grown past the strike.
    const double scale = std::min({double(pixelSize) / face->size->metrics.y_ppem,
                                   double(line.height()) / bitmap.rows, 1.0});
    return shrunkGlyph(slot, scale, line);
}

}  // namespace plat::text
