// The system colours of the device's flat, white look, the scheme a program or test may switch with
// SetSysColors, and a stock brush per colour.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/LastError.h"
#include "plat/Paint.h"
#include "plat/gfx/PenBrush.h"

#include <array>
#include <mutex>

namespace plat::gfx {
namespace {

constexpr int kColorCount = COLOR_STATICTEXT + 1;

constexpr std::array<COLORREF, kColorCount> kDeviceColors{
    RGB(0xE6, 0xE6, 0xE6),  // COLOR_SCROLLBAR
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_BACKGROUND
    RGB(0x00, 0x4E, 0x98),  // COLOR_ACTIVECAPTION
    RGB(0x80, 0x80, 0x80),  // COLOR_INACTIVECAPTION
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_MENU
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_WINDOW
    RGB(0x00, 0x00, 0x00),  // COLOR_WINDOWFRAME
    RGB(0x00, 0x00, 0x00),  // COLOR_MENUTEXT
    RGB(0x00, 0x00, 0x00),  // COLOR_WINDOWTEXT
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_CAPTIONTEXT
    RGB(0xC0, 0xC0, 0xC0),  // COLOR_ACTIVEBORDER
    RGB(0xC0, 0xC0, 0xC0),  // COLOR_INACTIVEBORDER
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_APPWORKSPACE
    RGB(0x00, 0x4E, 0x98),  // COLOR_HIGHLIGHT
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_HIGHLIGHTTEXT
    RGB(0xEF, 0xEF, 0xEF),  // COLOR_BTNFACE
    RGB(0xA0, 0xA0, 0xA0),  // COLOR_BTNSHADOW
    RGB(0x80, 0x80, 0x80),  // COLOR_GRAYTEXT
    RGB(0x00, 0x00, 0x00),  // COLOR_BTNTEXT
    RGB(0xE0, 0xE0, 0xE0),  // COLOR_INACTIVECAPTIONTEXT
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_BTNHIGHLIGHT
    RGB(0x40, 0x40, 0x40),  // COLOR_3DDKSHADOW
    RGB(0xDC, 0xDC, 0xDC),  // COLOR_3DLIGHT
    RGB(0x00, 0x00, 0x00),  // COLOR_INFOTEXT
    RGB(0xFF, 0xFF, 0xE1),  // COLOR_INFOBK
    RGB(0xFF, 0xFF, 0xFF),  // COLOR_STATIC
    RGB(0x00, 0x00, 0x00),  // COLOR_STATICTEXT
};

struct Scheme {
    std::mutex lock;  // guards colors and the colours of brushes
    std::array<COLORREF, kColorCount> colors = kDeviceColors;
    std::array<std::shared_ptr<BrushObject>, kColorCount> brushes;
};

Scheme& scheme() {
    static Scheme* s = [] {
        auto* created = new Scheme;
        for (int i = 0; i < kColorCount; ++i) {
            auto brush = std::make_shared<BrushObject>();
            brush->color = created->colors[std::size_t(i)];
            brush->stock = true;
            registerGdiObject(brush);
            created->brushes[std::size_t(i)] = std::move(brush);
        }
        return created;
    }();
    return *s;
}

// The index without the device's flag; -1 when out of range.
int colorIndex(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < kColorCount ? index : -1;
}

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

DWORD GetSysColor(int index) {
    const int i = colorIndex(index);
    if (i < 0) return 0;
    std::lock_guard<std::mutex> g(scheme().lock);
    return scheme().colors[std::size_t(i)];
}

HBRUSH GetSysColorBrush(int index) {
    const int i = colorIndex(index);
    if (i < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HBRUSH>(scheme().brushes[std::size_t(i)]->handle);
}

BOOL SetSysColors(int count, const INT* indices, const COLORREF* colors) {
    if (count < 0 || (count > 0 && (!indices || !colors))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(scheme().lock);
        for (int n = 0; n < count; ++n) {
            const int i = colorIndex(indices[n]);
            if (i < 0) continue;
            scheme().colors[std::size_t(i)] = colors[n] & 0x00FFFFFFu;
            scheme().brushes[std::size_t(i)]->color = colors[n] & 0x00FFFFFFu;
        }
    }
    // What the screen shows in the old colours is painted again, as the system does after a change of its scheme.
    if (count > 0) InvalidateRect(nullptr, nullptr, TRUE);
    return TRUE;
}
