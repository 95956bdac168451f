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

    // GetObject: the LOGFONTW.
    int describe(int size, void* out) const override;

    LOGFONTW logFont;  // as asked for, the face name always terminated
    FontKey key;
    FontMetrics metrics;
};

// The font selected in a DC; the system font when none is.
std::shared_ptr<FontObject> selectedFont(const gfx::DeviceContext& dc);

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
