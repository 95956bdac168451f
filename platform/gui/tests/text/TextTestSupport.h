// Helpers for the text tests: fonts that delete themselves, what a text measures, and what a drawn surface shows.
#pragma once

#include "../gfx/GdiTestSupport.h"
#include "plat/GdiText.h"
#include "plat/gfx/Region.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace texttest {

using gditest::MemoryDc;
using plat::gfx::Pixel;
using plat::gfx::Surface;

// The smallest rectangle holding every pixel whose colour is not `background`; empty when there is none.
inline RECT inkBounds(const Surface& surface, COLORREF background = RGB(255, 255, 255)) {
    const Pixel blank = plat::gfx::pixelFromColorRef(background) & 0x00FFFFFF;
    RECT ink{surface.width, surface.height, 0, 0};
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x)
            if ((surface.at(x, y) & 0x00FFFFFF) != blank) {
                ink.left = std::min<LONG>(ink.left, x), ink.top = std::min<LONG>(ink.top, y);
                ink.right = std::max<LONG>(ink.right, x + 1), ink.bottom = std::max<LONG>(ink.bottom, y + 1);
            }
    return ink.left < ink.right ? ink : RECT{0, 0, 0, 0};
}

// The green channel of every pixel, row by row: a black and white picture as grey levels.
inline std::string grey(const Surface& surface) {
    std::string levels;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) levels += char(plat::gfx::pixelGreen(surface.at(x, y)));
    return levels;
}

// What GetTextExtentPoint32 gives for text with the DC's font.
inline SIZE extent(HDC dc, std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32(dc, text.data(), int(text.size()), &size);
    return size;
}

class TestFont {
public:
    TestFont(int height, int weight = FW_NORMAL, const char16_t* face = u"Tahoma", BYTE quality = DEFAULT_QUALITY,
             bool underline = false, bool strikeOut = false, bool italic = false)
        : handle(CreateFont(height, 0, 0, 0, weight, italic, underline, strikeOut, DEFAULT_CHARSET, 0, 0, quality, 0,
                            face)) {}
    ~TestFont() { DeleteObject(handle); }
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;
    HFONT handle;
};

}  // namespace texttest
