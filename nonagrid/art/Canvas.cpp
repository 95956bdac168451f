// Drawing the skin's pictures: every shape is a distance function whose edge pixel gets its cover as opacity.
#include "Canvas.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/PngWriter.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace art {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

Shape roundRect(float left, float top, float right, float bottom, float radius) {
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    // The inner rectangle shrinks by the radius, and the rounding is added back at the end. With
    // roundRect(0.5, 0.5, 39.5, 26.5, 5), hw is 14.5; at (39.5, 13.5) qx is 5 and qy is -8, so the
    // result is 5 + 0 - 5 = 0, on the edge.
    const float hw = (right - left) / 2 - radius, hh = (bottom - top) / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hw, qy = std::fabs(y - cy) - hh;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        // The min term counts only inside the inner rectangle, where both q values are negative
        // and hypot gives 0.
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

Shape circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Shape segment(float x1, float y1, float x2, float y2, float halfWidth) {
    return [=](float x, float y) {
        const float dx = x2 - x1, dy = y2 - y1;
        const float length2 = dx * dx + dy * dy;
        // Projects the point onto the line; clamping t to the two ends gives the stroke round
        // caps. Coinciding ends have no direction to divide by, so t stays 0 and the shape becomes
        // a disc.
        const float t = length2 > 0 ? clamp01(((x - x1) * dx + (y - y1) * dy) / length2) : 0.0f;
        return std::hypot(x - (x1 + t * dx), y - (y1 + t * dy)) - halfWidth;
    };
}

Shape triangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    // Inside lies on the negative side of every edge once the corners run the same way round.
    const float sign = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1) > 0 ? 1.0f : -1.0f;
    return [=](float x, float y) {
        auto edge = [&](float ax, float ay, float bx, float by) {
            const float ex = bx - ax, ey = by - ay;
            // Signed distance to the edge's infinite line. The edge's length is the divisor, so
            // the three corners must be distinct.
            return sign * ((x - ax) * ey - (y - ay) * ex) / std::hypot(ex, ey);
        };
        return std::max({edge(x1, y1, x2, y2), edge(x2, y2, x3, y3), edge(x3, y3, x1, y1)});
    };
}

Shape ring(Shape shape, float halfWidth) {
    // The absolute value is zero on the outline and grows both ways, so the band is twice
    // halfWidth wide: a circle of radius 10 with 1.3 covers radii 8.7 to 11.3.
    return [=](float x, float y) { return std::fabs(shape(x, y)) - halfWidth; };
}

Shape unite(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape subtract(Shape a, Shape b) {
    // Negating b turns it inside out, leaving the points in a that are not in b; swapping the
    // arguments gives another shape.
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Rgb mix(Rgb a, Rgb b, float t) {
    auto channel = [&](int shift) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        // Works on one byte at a time so no channel carries into the next: 34 to 19 at t = 0.5
        // gives 26.5, rounded to 27. A t outside 0 to 1 stops at the nearer colour.
        return Rgb(std::lround(ca + (cb - ca) * clamp01(t))) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

Canvas::Canvas(int width, int height, bool alpha, Rgb fill) : m_pixels(width, height) {
    m_pixels.hasAlpha = alpha;
    // With alpha the picture starts as zeros and the fill colour is ignored.
    const plat::gfx::Pixel start = alpha ? 0 : (0xFF000000u | fill);
    std::fill(m_pixels.storage.begin(), m_pixels.storage.end(), start);
}

void Canvas::blend(int x, int y, Rgb color, float alpha) {
    // Dropping pixels off the canvas here lets shapes and text hang over its edges.
    if (x < 0 || y < 0 || x >= width() || y >= height() || alpha <= 0) return;
    plat::gfx::Pixel& p = m_pixels.row(y)[x];
    const float a = clamp01(alpha);
    // An opaque picture counts as fully covered below, so its alpha byte stays 255 after any
    // blend.
    const float below = m_pixels.hasAlpha ? float(p >> 24) / 255.0f : 1.0f;
    const float out = a + below * (1 - a);
    Rgb result = 0;
    for (int shift : {16, 8, 0}) {
        const float src = float((color >> shift) & 0xFF), dst = float((p >> shift) & 0xFF);
        // Dividing by the joint opacity keeps the colour straight. White at 0.5 over black at 0.5
        // gives out = 0.75 and 127.5 / 0.75 = 170. On an empty pixel the colour comes through
        // unchanged, with only its opacity reduced.
        const float value = out > 0 ? (src * a + dst * below * (1 - a)) / out : 0;
        result |= Rgb(std::lround(std::clamp(value, 0.0f, 255.0f))) << shift;
    }
    p = (plat::gfx::Pixel(std::lround(out * 255)) << 24) | result;
}

void Canvas::fill(const Shape& shape, Paint paint) {
    fill(shape, [&](float, float) { return paint.color; }, paint.alpha);
}

void Canvas::fill(const Shape& shape, const std::function<Rgb(float, float)>& color, float alpha) {
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            // Distance is measured at the pixel's centre: 0 gives half cover, -0.5 or less full
            // cover, 0.5 or more none. A centre 0.3 outside gets 0.2.
            const float cover = clamp01(0.5f - shape(cx, cy));
            if (cover > 0) blend(x, y, color(cx, cy), cover * alpha);
        }
}

void Canvas::verticalGradient(int left, int top, int right, int bottom, Rgb from, Rgb to) {
    for (int y = std::max(top, 0); y < std::min(bottom, height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width()); ++x)
            blend(x, y, mix(from, to, float(y - top) / float(std::max(bottom - top - 1, 1))), 1.0f);
}

// Overwrites instead of blending; right and bottom are exclusive.
void Canvas::rect(int left, int top, int right, int bottom, Rgb color) {
    for (int y = std::max(top, 0); y < std::min(bottom, height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width()); ++x)
            m_pixels.row(y)[x] = 0xFF000000u | color;
}

void Canvas::text(const std::u16string& text, float x, float cy, int pixelHeight, bool bold, Paint paint, char align,
                  bool condensed) {
    // The layer draws the text white on black; the red channel is then the ink's cover.
    const int boxWidth = pixelHeight * int(text.size() + 2), boxHeight = pixelHeight * 2;
    HBITMAP bitmap = plat::gfx::createBitmapFromSurface(plat::gfx::Surface(boxWidth, boxHeight));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    LOGFONTW font{};
    // A negative height asks GDI for the character height, not the cell height that includes
    // internal leading.
    font.lfHeight = -pixelHeight;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfQuality = ANTIALIASED_QUALITY;
    const std::u16string face = condensed ? u"Tahoma" : u"Arial";
    // The zeroed LOGFONTW supplies the terminator that this copy leaves out.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    HFONT hfont = CreateFontIndirect(&font);
    HGDIOBJ oldFont = SelectObject(dc, hfont);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SIZE extent{};
    GetTextExtentPoint32(dc, text.c_str(), int(text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetrics(dc, &metrics);
    TextOut(dc, 0, 0, text.c_str(), int(text.size()));
    // GDI objects must be deselected before they are deleted. The bitmap outlives the DC because
    // its pixels are read below.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(hfont);
    DeleteDC(dc);

    const auto drawn = plat::gfx::findBitmap(bitmap);
    // Any align other than 'l' or 'r' centres the text on x.
    const float left = align == 'l' ? x : align == 'r' ? x - float(extent.cx) : x - float(extent.cx) / 2;
    // Centre on the digits' and capitals' height rather than the whole cell.
    const float capCentre = float(metrics.tmAscent) - float(pixelHeight) * 0.36f;
    // With a height of 20, an ascent of 18 and cy = 19, capCentre is 10.8 and the box starts at
    // row 8.
    const int top = int(std::lround(cy - capCentre));
    const int leftPx = int(std::lround(left));
    for (int y = 0; y < boxHeight; ++y)
        for (int xx = 0; xx < boxWidth; ++xx) {
            const float cover = float((drawn->surface.row(y)[xx] >> 16) & 0xFF) / 255.0f;
            if (cover > 0) blend(leftPx + xx, top + y, paint.color, cover * paint.alpha);
        }
    DeleteObject(bitmap);
}

// Belongs after the fills: it replaces edge pixels they blended whose centres lie just outside the
// shape, and later fills could tint the key.
void Canvas::keyOutside(const Shape& shape, Rgb key) {
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x)
            if (shape(float(x) + 0.5f, float(y) + 0.5f) > 0) m_pixels.row(y)[x] = 0xFF000000u | key;
}

void Canvas::place(const Canvas& other, int x, int y) {
    for (int row = 0; row < other.height(); ++row)
        for (int col = 0; col < other.width(); ++col)
            if (x + col >= 0 && y + row >= 0 && x + col < width() && y + row < height())
                m_pixels.row(y + row)[x + col] = other.m_pixels.row(row)[col];
}

bool Canvas::savePng(const std::string& file) const {
    std::string error;
    if (plat::gfx::writePng(m_pixels, file, error)) return true;
    std::fprintf(stderr, "nonagrid_art: %s: %s\n", file.c_str(), error.c_str());
    return false;
}

bool Canvas::saveJpeg(const std::string& file, int quality) const {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(width());
    info.image_height = JDIMENSION(height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and reset the quality, so this call sits between the
    // two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width()) * 3);
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            // JPEG has no alpha, so the top byte is dropped and the colour is written as stored.
            const plat::gfx::Pixel p = m_pixels.row(y)[x];
            row[std::size_t(x) * 3] = JSAMPLE((p >> 16) & 0xFF);
            row[std::size_t(x) * 3 + 1] = JSAMPLE((p >> 8) & 0xFF);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(p & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the remaining data to the file, so it must precede fclose, whose result
    // then reveals a failed final write.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0;
}

}  // namespace art
