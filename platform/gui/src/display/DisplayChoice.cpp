// The choices the display makes from the environment: which back-end, and how far to zoom.
#include "Backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::display {

constexpr int kMaxZoom = 8;
// The share of the desktop a zoomed screen may take, leaving room for the desktop's own panels.
constexpr int kDesktopSharePercent = 90;

int chooseZoom(const char* setting, int screenW, int screenH, int desktopW, int desktopH) {
    if (setting && *setting) {
        char* end = nullptr;
        const long zoom = std::strtol(setting, &end, 10);
        if (*end == '\0' && zoom >= 1 && zoom <= kMaxZoom) return int(zoom);
        std::fprintf(stderr, "plat: PLAT_ZOOM=%s is not a whole factor from 1 to %d; choosing one\n", setting,
                     kMaxZoom);
    }
    if (screenW <= 0 || screenH <= 0 || desktopW <= 0 || desktopH <= 0) return 1;
    const long byWidth = long(desktopW) * kDesktopSharePercent / 100 / screenW;
    const long byHeight = long(desktopH) * kDesktopSharePercent / 100 / screenH;
    return int(std::clamp<long>(std::min(byWidth, byHeight), 1, kMaxZoom));
}

std::string chooseBackend(const char* setting, const char* x11Display, const char* waylandDisplay) {
    if (setting && *setting) {
        if (!std::strcmp(setting, "sdl") || !std::strcmp(setting, "headless")) return setting;
        std::fprintf(stderr, "plat: PLAT_DISPLAY=%s is neither sdl nor headless; choosing one\n", setting);
    }
    const bool hasDisplay = (x11Display && *x11Display) || (waylandDisplay && *waylandDisplay);
    return hasDisplay ? "sdl" : "headless";
}

}  // namespace plat::display
