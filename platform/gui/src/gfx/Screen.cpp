// The device screen: its size and dots per inch from PLAT_SCREEN, its surface (the back buffer every window
// paints into) and the back-end's present hook.
#include "plat/Gdi.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include "DcAccess.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::gfx {
namespace {

constexpr int kMaxScreenSide = 8192;
constexpr int kMinDpi = 48, kMaxDpi = 960;
// A size given without a density gets the one devices of that width ship with.
constexpr int kHighDensityFromWidth = 480;
constexpr int kLowDpi = 96, kHighDpi = 192;
// Unreadable PLAT_SCREEN: the program does not start at some other size.
constexpr int kBadScreenExitCode = 2;

// Reads a whole decimal number from text up to stop; false when anything else is there.
bool readNumber(const char*& text, const char* end, char stop, int& out) {
    const char* stopAt = stop ? static_cast<const char*>(std::memchr(text, stop, std::size_t(end - text))) : end;
    if (!stopAt || stopAt == text) return false;
    auto [ptr, ec] = std::from_chars(text, stopAt, out);
    if (ec != std::errc() || ptr != stopAt) return false;
    text = stop ? stopAt + 1 : stopAt;
    return true;
}

struct ScreenState {
    std::mutex lock;  // guards the pixels of surface
    Surface surface;
    std::mutex hookLock;  // guards hook
    std::function<void(const RECT&)> hook;
};

ScreenState& state() {
    static ScreenState* s = [] {
        auto* created = new ScreenState;  // outlives the static destructors of modules that still draw
        const ScreenMode mode = screenMode();
        created->surface.allocate(mode.width, mode.height);
        // Until a window paints, the desktop shows.
        const Pixel desktop = pixelFromColorRef(GetSysColor(COLOR_BACKGROUND));
        std::fill(created->surface.storage.begin(), created->surface.storage.end(), desktop);
        return created;
    }();
    return *s;
}

}  // namespace

bool parseScreenMode(const char* text, ScreenMode& out) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    ScreenMode mode;
    if (!readNumber(text, end, 'x', mode.width)) return false;
    const bool densityGiven = std::memchr(text, '@', std::size_t(end - text)) != nullptr;
    if (densityGiven) {
        if (!readNumber(text, end, '@', mode.height) || !readNumber(text, end, 0, mode.dpi)) return false;
    } else {
        if (!readNumber(text, end, 0, mode.height)) return false;
        mode.dpi = mode.width < kHighDensityFromWidth ? kLowDpi : kHighDpi;
    }
    if (mode.width < 1 || mode.width > kMaxScreenSide || mode.height < 1 || mode.height > kMaxScreenSide ||
        mode.dpi < kMinDpi || mode.dpi > kMaxDpi)
        return false;
    out = mode;
    return true;
}

ScreenMode screenMode() {
    static const ScreenMode mode = [] {
        ScreenMode parsed;
        const char* text = std::getenv("PLAT_SCREEN");
        if (text && *text && !parseScreenMode(text, parsed)) {
            std::fprintf(stderr, "PLAT_SCREEN \"%s\" is not a screen: %s\n", text, kScreenForms);
            std::fflush(stderr);
            std::_Exit(kBadScreenExitCode);
        }
        return parsed;
    }();
    return mode;
}

Surface& screenSurface() { return state().surface; }
std::mutex& screenLock() { return state().lock; }

void setPresentHook(std::function<void(const RECT& changed)> hook) {
    std::lock_guard<std::mutex> g(state().hookLock);
    state().hook = std::move(hook);
}

void presentScreen(const RECT& changed) {
    if (changed.left >= changed.right || changed.top >= changed.bottom) return;
    std::function<void(const RECT&)> hook;
    {
        std::lock_guard<std::mutex> g(state().hookLock);
        hook = state().hook;
    }
    if (hook) hook(changed);
}

}  // namespace plat::gfx
