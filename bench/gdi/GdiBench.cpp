// Drawing speed on a 480x640 32-bit surface: fills, blits, alpha blends and clipping by a region, through the GDI
// calls the programs make, and a full repaint of a screen of list rows with their icons and texts, which must
// take well under a frame (16 ms). Prints operations per second for each case. Text runs on their own are
// measured by bench_gdi_text.
//
//   bench_gdi [--seconds S]     (each case runs for about S seconds, default 0.5)
#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/GdiText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kWidth = 480, kHeight = 640;
constexpr double kFrameMs = 16.0;

using Clock = std::chrono::steady_clock;

// Runs op until the time is spent; gives operations per second.
double measure(double seconds, const std::function<void()>& op) {
    op();  // warm up
    long count = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    auto now = start;
    while (now < until) {
        for (int i = 0; i < 8; ++i) op();
        count += 8;
        now = Clock::now();
    }
    return double(count) / std::chrono::duration<double>(now - start).count();
}

// A 32-bit top-down DIB section in its own memory DC, with alpha masks when asked.
struct Dib {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    std::uint32_t* pixels = nullptr;
    Dib(int width, int height, bool alpha) {
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[4];
        } info{};
        info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32,
                                       DWORD(alpha ? BI_ALPHABITFIELDS : BI_RGB), 0, 0, 0, 0, 0};
        info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF, info.masks[3] = 0xFF000000;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<std::uint32_t*>(bits);
        SelectObject(dc, bitmap);
    }
    ~Dib() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

void report(const char* name, double perSecond) { std::printf("%-44s %12.0f ops/s\n", name, perSecond); }

const WCHAR kTitle[] = u"ubuntu-24.04.1-desktop-amd64.iso";
const WCHAR kDetail[] = u"1.2 MB of 5.8 GB, 2.4 MB/s, 40 min left";

// One screen of list rows as a page draws it: each row's background, a separator, an icon blended in, a title
// and a line of details.
void paintRows(HDC screen, HDC icon, HBRUSH even, HBRUSH odd, HBRUSH line) {
    constexpr int kRowHeight = 64, kIcon = 32;
    SetBkMode(screen, TRANSPARENT);
    for (int y = 0, row = 0; y < kHeight; y += kRowHeight, ++row) {
        RECT r{0, y, kWidth, y + kRowHeight};
        FillRect(screen, &r, row % 2 ? odd : even);
        RECT separator{0, y + kRowHeight - 1, kWidth, y + kRowHeight};
        FillRect(screen, &separator, line);
        AlphaBlend(screen, 8, y + (kRowHeight - kIcon) / 2, kIcon, kIcon, icon, 0, 0, kIcon, kIcon,
                   BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
        RECT title{48, y + 6, kWidth - 8, y + 32}, detail{48, y + 34, kWidth - 8, y + 60};
        DrawText(screen, kTitle, -1, &title, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        DrawText(screen, kDetail, -1, &detail, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_gdi [--seconds S]\n");
            return 2;
        }
    }

    Dib screen(kWidth, kHeight, false), source(kWidth, kHeight, true), icon(32, 32, true);
    for (int i = 0; i < kWidth * kHeight; ++i) source.pixels[i] = 0x80000000u | std::uint32_t(i * 2654435761u) >> 9;
    for (int i = 0; i < 32 * 32; ++i) icon.pixels[i] = (i % 3) ? 0xFF204080u : 0x40101010u;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT full{0, 0, kWidth, kHeight}, small{100, 100, 148, 148};

    std::printf("bench_gdi: %dx%d, 32 bits per pixel\n", kWidth, kHeight);
    report("FillRect, whole surface", measure(seconds, [&] { FillRect(screen.dc, &full, red); }));
    report("FillRect, 48x48", measure(seconds, [&] { FillRect(screen.dc, &small, red); }));
    report("BitBlt SRCCOPY, whole surface",
           measure(seconds, [&] { BitBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }));
    report("BitBlt SRCCOPY, 64x64", measure(seconds, [&] { BitBlt(screen.dc, 10, 10, 64, 64, source.dc, 5, 5, SRCCOPY); }));
    report("BitBlt SRCINVERT, whole surface",
           measure(seconds, [&] { BitBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCINVERT); }));
    report("StretchBlt x2, 240x320 to whole surface",
           measure(seconds, [&] { StretchBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, 240, 320, SRCCOPY); }));
    const BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, constant{AC_SRC_OVER, 0, 128, 0};
    report("AlphaBlend per pixel, whole surface",
           measure(seconds, [&] { AlphaBlend(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight, perPixel); }));
    report("AlphaBlend constant 128, whole surface",
           measure(seconds, [&] { AlphaBlend(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight, constant); }));
    report("AlphaBlend per pixel, 32x32 icon",
           measure(seconds, [&] { AlphaBlend(screen.dc, 40, 40, 32, 32, icon.dc, 0, 0, 32, 32, perPixel); }));
    report("TransparentImage, 64x64",
           measure(seconds, [&] { TransparentImage(screen.dc, 20, 20, 64, 64, source.dc, 0, 0, 64, 64, RGB(255, 0, 255)); }));

    // Clipping by a region of 40 separate bands, as a list with gaps between its rows would give.
    HRGN bands = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < kHeight; y += 16) {
        HRGN band = CreateRectRgn(0, y, kWidth, y + 8);
        CombineRgn(bands, bands, band, RGN_OR);
        DeleteObject(band);
    }
    SelectClipRgn(screen.dc, bands);
    report("FillRect clipped to 40 bands, whole surface", measure(seconds, [&] { FillRect(screen.dc, &full, red); }));
    report("BitBlt clipped to 40 bands, whole surface",
           measure(seconds, [&] { BitBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY); }));
    SelectClipRgn(screen.dc, nullptr);
    DeleteObject(bands);

    HBRUSH even = CreateSolidBrush(RGB(255, 255, 255)), odd = CreateSolidBrush(RGB(240, 244, 250)),
           line = CreateSolidBrush(RGB(200, 200, 200));
    const double repaints = measure(seconds, [&] { paintRows(screen.dc, icon.dc, even, odd, line); });
    const double ms = 1000.0 / repaints;
    std::printf("%-44s %12.3f ms (%s a %.0f ms frame)\n", "full repaint, 10 rows with texts", ms, ms < kFrameMs / 4 ? "well under" : ms < kFrameMs ? "under" : "OVER", kFrameMs);
    for (HBRUSH b : {red, even, odd, line}) DeleteObject(b);
    return 0;
}
