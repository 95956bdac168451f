// The stock fonts: the device's system font, Tahoma at 9 points on the screen's dots per inch. The GUI font is
// the same face and size.
#include "FontObject.h"

#include "plat/gfx/Screen.h"

#include <mutex>

namespace plat::text {
namespace {

constexpr LONG kSystemFontPoints = 9;

LOGFONTW systemLogFont() {
    LOGFONTW logFont{};
    logFont.lfHeight = -((kSystemFontPoints * fontDpi() + 36) / 72);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    const wstring_view face = u"Tahoma";
    std::copy(face.begin(), face.end(), logFont.lfFaceName);
    return logFont;
}

}  // namespace

int fontDpi() { return gfx::screenMode().dpi; }

LONG defaultFontHeight() {
    static const LONG height = systemLogFont().lfHeight;
    return height;
}

}  // namespace plat::text

namespace plat::gfx {

std::shared_ptr<GdiObject> stockFont(int index) {
    if (index != SYSTEM_FONT && index != DEFAULT_GUI_FONT) return nullptr;
    static const auto font = [] {
        auto made = std::make_shared<text::FontObject>(text::systemLogFont());
        made->stock = true;
        registerGdiObject(made);
        return made;
    }();
    return font;
}

}  // namespace plat::gfx
