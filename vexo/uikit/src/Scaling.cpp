#include "Scaling.h"

#include "plat/Gdi.h"

#include <cstdlib>

namespace {

// Asked of the screen once; -1 when there is no screen device context.
int askScreen(int index) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return -1;
    const int value = GetDeviceCaps(dc, index);
    ReleaseDC(nullptr, dc);
    return value;
}

}  // namespace

int MulDivRound(int value, int multiplier, int divisor) {
    const long long magnitude = (static_cast<long long>(std::llabs(value)) * multiplier + (divisor >> 1)) / divisor;
    return static_cast<int>(value < 0 ? -magnitude : magnitude);
}

int GetScreenDpiX() {
    static const int dpi = askScreen(LOGPIXELSX);
    return dpi;
}

int GetScreenDpiY() {
    static const int dpi = askScreen(LOGPIXELSY);
    return dpi;
}

bool IsHighResolution() { return GetScreenDpiX() > 128; }

int ScaleByDpi(int size, int dpi) { return (size * dpi + 48) / 96; }

int DlgMargin() { return ScaleByDpi(7, GetScreenDpiX()); }
