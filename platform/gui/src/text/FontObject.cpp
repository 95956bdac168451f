// Logical fonts: CreateFont and CreateFontIndirect resolve a LOGFONTW to a face and a size once, so every later
// measure and draw of that font uses the same glyphs. Width, escapement, orientation, character set, precisions
// and pitch are kept for GetObject but change nothing: the programs leave them 0 or default.
#include "FontObject.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>

namespace plat::text {

FontObject::FontObject(const LOGFONTW& requested) : GdiObject(gfx::GdiKind::Font), logFont(requested) {
    logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    const FaceId face = faceFor(view(logFont.lfFaceName), logFont.lfWeight, logFont.lfItalic != 0);
    const LONG height = logFont.lfHeight != 0 ? logFont.lfHeight : defaultFontHeight();
    auto& cache = GlyphCache::instance();
    key = FontKey{face, cache.pixelSizeFor(face, height), logFont.lfQuality == NONANTIALIASED_QUALITY};
    metrics = cache.metrics(key);
}

std::shared_ptr<FontObject> selectedFont(const gfx::DeviceContext& dc) {
    auto font = dc.state.font ? dc.state.font : gfx::stockFont(SYSTEM_FONT);
    return std::static_pointer_cast<FontObject>(font);
}

int FontObject::describe(int size, void* out) const {
    if (out && size >= int(sizeof(LOGFONTW))) *static_cast<LOGFONTW*>(out) = logFont;
    return int(sizeof(LOGFONTW));
}

void FontMeasurer::advances(wstring_view text, std::vector<int>& out) const {
    GlyphCache::instance().advances(m_font.key, text, out);
}

}  // namespace plat::text

HFONT CreateFontIndirect(const LOGFONTW* logFont) {
    if (!logFont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HFONT>(plat::gfx::registerGdiObject(std::make_shared<plat::text::FontObject>(*logFont)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW logFont{height, width, escapement, orientation, weight, BYTE(italic), BYTE(underline), BYTE(strikeOut),
                     BYTE(charSet), BYTE(outPrecision), BYTE(clipPrecision), BYTE(quality), BYTE(pitchAndFamily), {}};
    if (faceName) {
        const auto name = plat::view(faceName).substr(0, LF_FACESIZE - 1);
        std::copy(name.begin(), name.end(), logFont.lfFaceName);
    }
    return CreateFontIndirect(&logFont);
}
