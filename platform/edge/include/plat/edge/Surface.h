// The game kit's surfaces: a picture the game draws into and draws from. A plain surface may have a colour key
// (pixels of that colour are not drawn); an alpha surface keeps each pixel's own opacity.
#pragma once

#include "plat/gfx/Surface.h"

#include <cstdint>
#include <optional>
#include <span>

namespace plat::edge {

using Color = std::uint32_t;  // 0x00RRGGBB
inline constexpr Color kDefaultColorKey = 0xFF00FF;
inline constexpr int kOpaque = 255;

class Surface {
public:
    Surface() = default;
    virtual ~Surface() = default;

    // A surface of that size, black (and, for an alpha surface, fully transparent).
    bool Create(int width, int height);
    // Decodes a PNG or JPEG (BMP too) into this surface, which takes the picture's size.
    bool LoadImage(std::span<const std::uint8_t> bytes);
    // A file of the device root, by device path.
    bool LoadImageFile(LPCWSTR path);
    void SetColorKey(Color key) { m_colorKey = key & 0xFFFFFF; }
    void ClearColorKey() { m_colorKey.reset(); }
    std::optional<Color> ColorKey() const { return m_colorKey; }
    // Resizes the picture to that size by nearest pixel.
    bool Scale(int width, int height);

    // Draws src (or the part srcRect of it) with its top-left corner at x, y: its colour key and, for an alpha
    // surface, its per-pixel alpha apply, then the opacity (0..255) on top.
    void Blit(int x, int y, const Surface& src, const RECT* srcRect = nullptr, int opacity = kOpaque);
    // Draws src stretched into dst.
    void BlitStretched(const RECT& dst, const Surface& src, const RECT* srcRect = nullptr, int opacity = kOpaque);
    // Fills rect (or the whole surface) with color at the opacity.
    void Fill(Color color, const RECT* rect = nullptr, int opacity = kOpaque);

    int Width() const { return m_pixels.width; }
    int Height() const { return m_pixels.height; }
    bool HasAlpha() const { return m_pixels.hasAlpha; }
    gfx::Surface& Pixels() { return m_pixels; }
    const gfx::Surface& Pixels() const { return m_pixels; }

protected:
    explicit Surface(bool alpha) : m_alpha(alpha) {}

private:
    bool adopt(std::optional<gfx::Surface> decoded);

    gfx::Surface m_pixels;
    std::optional<Color> m_colorKey;
    bool m_alpha = false;
};

// Draws src (or the part srcRect of it) unscaled onto pixels no kit surface owns (the window's copy of a frame),
// only within clip, as Surface::Blit would.
void BlitOnto(gfx::Surface& target, const RECT& clip, int x, int y, const Surface& src, const RECT* srcRect = nullptr);
// Draws the part srcRect of src shrunk into dst (smaller than the part) on such pixels, only within clip: every pixel
// of dst takes the part's pixels under it by the share of each it covers.
void BlitShrunkOnto(gfx::Surface& target, const RECT& clip, const RECT& dst, const Surface& src, const RECT& srcRect);

// A surface whose pixels carry their own opacity (straight, not premultiplied).
class AlphaSurface : public Surface {
public:
    AlphaSurface() : Surface(true) {}
};

}  // namespace plat::edge
