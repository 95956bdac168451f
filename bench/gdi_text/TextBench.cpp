// Text on a 480x640 screen-sized surface: how many runs, DrawText calls and measurements per second, and how long
// a full repaint of a screen of two-line text rows takes (it should stay well under a 16 ms frame).
//
//   bench_gdi_text [--rounds R]
//
// Each measure runs R times (default 5); the best time counts. Fonts are Tahoma at 9 points at 192 dots per inch,
// as the device screen draws them; the glyph cache is warm after the first round.
#include "plat/Gdi.h"
#include "plat/GdiText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

constexpr int kWidth = 480, kHeight = 640;
constexpr int kRowHeight = 66;  // two lines of a 9-point font at 192 dots per inch, as the downloads list draws

const std::u16string_view kNames[] = {u"debian-12.5.0-amd64-netinst.iso", u"Holiday pictures 2026 (part 3).zip",
                                      u"podcast-episode-117.mp3", u"report.pdf", u"\U0001F600 smile pack.tar.gz"};

double bestSeconds(int rounds, const std::function<void()>& work) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void repaintRows(HDC dc, HFONT normal, HFONT small) {
    for (int row = 0; row * kRowHeight < kHeight; ++row) {
        const int top = row * kRowHeight;
        const std::u16string_view name = kNames[row % 5];
        RECT first{88, top + 4, kWidth - 8, top + 34};
        RECT second{88, top + 34, kWidth - 8, top + kRowHeight - 2};
        SelectObject(dc, normal);
        ExtTextOut(dc, 88, top + 4, ETO_CLIPPED | ETO_OPAQUE, &first, name.data(), UINT(name.size()), nullptr);
        SelectObject(dc, small);
        DrawText(dc, u"42% of 698 MB, 1.2 MB/s, 7 min left", -1, &second, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));

    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, surface);
    HFONT normal = CreateFont(-24, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Tahoma");
    HFONT small = CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Tahoma");
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);

    const int runs = 2000;
    SelectObject(dc, normal);
    const double runTime = bestSeconds(rounds, [&] {
        for (int i = 0; i < runs; ++i) TextOut(dc, (i * 37) % 300, (i * 53) % 600, kNames[i % 5].data(), int(kNames[i % 5].size()));
    });
    const double drawTextTime = bestSeconds(rounds, [&] {
        RECT box{0, 0, 200, 60};
        for (int i = 0; i < runs; ++i)
            DrawText(dc, kNames[i % 5].data(), int(kNames[i % 5].size()), &box, DT_WORDBREAK | DT_END_ELLIPSIS | DT_CENTER);
    });
    const double measureTime = bestSeconds(rounds, [&] {
        SIZE size{};
        for (int i = 0; i < runs; ++i) GetTextExtentPoint32(dc, kNames[i % 5].data(), int(kNames[i % 5].size()), &size);
    });
    const double repaintTime = bestSeconds(rounds, [&] { repaintRows(dc, normal, small); });

    std::printf("text runs (TextOut)                  %10.0f per second\n", runs / runTime);
    std::printf("DrawText (wrapped, ellipsis, centre) %10.0f per second\n", runs / drawTextTime);
    std::printf("GetTextExtentPoint32                 %10.0f per second\n", runs / measureTime);
    std::printf("full repaint of %dx%d text rows      %10.3f ms (frame: 16 ms)\n", kWidth, kHeight,
                repaintTime * 1000);

    SelectObject(dc, previous);
    DeleteObject(normal);
    DeleteObject(small);
    DeleteObject(surface);
    DeleteDC(dc);
    return repaintTime < 0.016 ? 0 : 1;
}
