// Helpers for the drawing tests: a memory DC on a fresh bitmap, and pictures of its pixels as rows of characters.
#pragma once

#include "plat/Gdi.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/Region.h"  // RECT comparisons

#include <cstdint>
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

// A BITMAPINFO with room for a palette or four masks.
struct DibInfo {
    BITMAPINFOHEADER header{};
    std::uint32_t colors[256]{};
    const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

inline DibInfo dibInfo(int width, int height, int bits, DWORD compression = BI_RGB) {
    DibInfo info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(bits);
    info.header.biCompression = compression;
    return info;
}

// A memory DC with a DIB section selected, removed at the end of the test.
struct DibDc {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
    HGDIOBJ previous = nullptr;
    explicit DibDc(const DibInfo& info) {
        bitmap = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        previous = SelectObject(dc, bitmap);
    }
    ~DibDc() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(bits); }
    std::uint32_t* pixels() const { return static_cast<std::uint32_t*>(bits); }
    DibDc(const DibDc&) = delete;
    DibDc& operator=(const DibDc&) = delete;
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
