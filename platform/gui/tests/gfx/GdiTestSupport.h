// Helpers for the drawing tests: a memory DC on a fresh bitmap, and pictures of its pixels as rows of characters.
#pragma once

#include "plat/Gdi.h"
#include "plat/gfx/Bitmap.h"

#include <string>
#include <utility>
#include <vector>

namespace gditest {

// A memory DC with a compatible bitmap of the given size selected, filled with a background colour.
struct MemoryDc {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ previous;
    MemoryDc(int width, int height, COLORREF background = RGB(255, 255, 255)) {
        bitmap = CreateCompatibleBitmap(dc, width, height);
        previous = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(background);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~MemoryDc() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    const plat::gfx::Surface& surface() const { return plat::gfx::findBitmap(bitmap)->surface; }
};

using Legend = std::vector<std::pair<char, COLORREF>>;

// The DC's pixels as rows of characters from the legend; '?' for a colour it does not name.
inline std::vector<std::string> picture(HDC dc, int width, int height, const Legend& legend) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            char c = '?';
            const COLORREF pixel = GetPixel(dc, x, y);
            for (auto& [ch, color] : legend)
                if (pixel == color) c = ch;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

inline void fillWith(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace gditest
