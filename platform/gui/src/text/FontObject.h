// What stands behind an HFONT: the LOGFONTW a program asked for and the face, size and metrics it resolved to.
#pragma once

#include "GlyphCache.h"
#include "TextLayout.h"
#include "plat/GdiText.h"
#include "plat/gfx/DeviceContext.h"

#include <memory>

namespace plat::text {

struct FontObject : gfx::GdiObject {
    explicit FontObject(const LOGFONTW& requested);

    LOGFONTW logFont;  // as asked for, the face name always terminated
    FontKey key;
    FontMetrics metrics;
};

// The stock fonts GetStockObject hands out.
inline constexpr int kSystemFontIndex = 13;
inline constexpr int kDefaultGuiFontIndex = 17;

// The font selected in a DC; the system font when none is.
std::shared_ptr<FontObject> selectedFont(const gfx::DeviceContext& dc);

// GetObject for a font: copies up to size bytes of its LOGFONTW; returns the bytes copied, or with no buffer
// the size of a LOGFONTW.
int getFontObject(const gfx::GdiObject& font, int size, void* buffer);

// The height a LOGFONTW of height 0 gets: the system font's.
LONG defaultFontHeight();
// The screen's dots per inch, as the fonts see them.
int fontDpi();

// Measures with a font's glyphs from the glyph cache.
class FontMeasurer : public TextMeasurer {
public:
    explicit FontMeasurer(const FontObject& font) : m_font(font) {}
    void advances(wstring_view text, std::vector<int>& out) const override;
    int lineHeight() const override { return m_font.metrics.height(); }

private:
    const FontObject& m_font;
};

}  // namespace plat::text
