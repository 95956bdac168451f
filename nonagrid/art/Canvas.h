// A picture being drawn for the skin: anti-aliased shapes from distance functions, gradients, and text cut from
// the layer's font rendering. Colours are 0xRRGGBB; the picture keeps straight alpha.
#pragma once

#include "plat/gfx/Surface.h"

#include <cstdint>
#include <functional>
#include <string>

namespace art {

using Rgb = std::uint32_t;

struct Paint {
    Rgb color;
    float alpha = 1.0f;
};

// Signed distance of a point to a shape: negative inside.
using Shape = std::function<float(float x, float y)>;

Shape roundRect(float left, float top, float right, float bottom, float radius);
Shape circle(float cx, float cy, float r);
Shape segment(float x1, float y1, float x2, float y2, float halfWidth);
Shape triangle(float x1, float y1, float x2, float y2, float x3, float y3);
Shape ring(Shape shape, float halfWidth);  // the outline of a shape
Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);

Rgb mix(Rgb a, Rgb b, float t);

class Canvas {
public:
    // A transparent picture (alpha) or one filled with a colour.
    Canvas(int width, int height, bool alpha, Rgb fill = 0);

    int width() const { return m_pixels.width; }
    int height() const { return m_pixels.height; }
    const plat::gfx::Surface& pixels() const { return m_pixels; }

    // Blends color at alpha over the pixel.
    void blend(int x, int y, Rgb color, float alpha);
    void fill(const Shape& shape, Paint paint);
    // A fill whose colour depends on the point.
    void fill(const Shape& shape, const std::function<Rgb(float x, float y)>& color, float alpha = 1.0f);
    void verticalGradient(int left, int top, int right, int bottom, Rgb from, Rgb to);
    void rect(int left, int top, int right, int bottom, Rgb color);
    // Text in a DejaVu face at a pixel height, centred on (cx, cy) or starting at x when align is 'l'.
    void text(const std::u16string& text, float x, float cy, int pixelHeight, bool bold, Paint paint,
              char align = 'c', bool condensed = true);
    // Sets every pixel whose centre lies outside the shape to the colour key, so no edge blends into it.
    void keyOutside(const Shape& shape, Rgb key);
    // Copies another picture in at x, y (straight copy of its pixels).
    void place(const Canvas& other, int x, int y);

    bool savePng(const std::string& file) const;
    bool saveJpeg(const std::string& file, int quality) const;

private:
    plat::gfx::Surface m_pixels;
};

}  // namespace art
