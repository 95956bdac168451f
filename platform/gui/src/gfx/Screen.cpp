// The device screen: its size and dots per inch from PLAT_SCREEN (the sides swap when it turns), its surface (the
// back buffer every window paints into) and the back-end's hooks.
#include "plat/Gdi.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include "DcAccess.h"
#include "ScreenTurnRecord.h"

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
    std::mutex lock;  // guards surface (its size and its pixels)
    Surface surface;
    std::mutex hookLock;  // guards hook and turnHook
    std::function<void(const RECT&)> hook;
    std::function<void()> turnHook;
};

// Until a window paints, the desktop shows.
void showDesktop(Surface& surface, const ScreenMode& mode) {
    surface.allocate(mode.width, mode.height);
    std::fill(surface.storage.begin(), surface.storage.end(), pixelFromColorRef(GetSysColor(COLOR_BACKGROUND)));
}

ScreenState& state() {
    static ScreenState* s = [] {
        auto* created = new ScreenState;  // outlives the static destructors of modules that still draw
        showDesktop(created->surface, screenMode());
        return created;
    }();
    return *s;
}

ScreenMode startMode() {
    ScreenMode parsed;
    const char* text = std::getenv("PLAT_SCREEN");
    if (text && *text && !parseScreenMode(text, parsed)) {
        std::fprintf(stderr, "PLAT_SCREEN \"%s\" is not a screen: %s\n", text, kScreenForms);
        std::fflush(stderr);
        std::_Exit(kBadScreenExitCode);
    }
    return parsed;
}

// The start screen turned as the device was last turned, so that a program started after a turn starts turned.
ScreenMode turnedAsTheDevice(ScreenMode start) {
    const std::optional<Orientation> turned = recordedTurn(start);
    if (turned && *turned != orientationOf(start)) std::swap(start.width, start.height);
    return start;
}

struct CurrentMode {
    std::mutex lock;  // guards mode
    const ScreenMode start = startMode();
    ScreenMode mode = turnedAsTheDevice(start);
};
CurrentMode& current() {
    static CurrentMode* c = new CurrentMode;
    return *c;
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

ScreenMode startScreenMode() { return current().start; }
ScreenMode newProgramsScreenMode() { return turnedAsTheDevice(current().start); }

ScreenMode screenMode() {
    std::lock_guard<std::mutex> g(current().lock);
    return current().mode;
}

bool setScreenOrientation(Orientation to) {
    ScreenMode turned = screenMode();
    if (orientationOf(turned) == to || turned.width == turned.height) return false;
    std::swap(turned.width, turned.height);
    {
        std::lock_guard<std::mutex> g(state().lock);
        std::lock_guard<std::mutex> m(current().lock);
        current().mode = turned;
        showDesktop(state().surface, turned);
    }
    std::function<void()> turnHook;
    {
        std::lock_guard<std::mutex> g(state().hookLock);
        turnHook = state().turnHook;
    }
    if (turnHook) turnHook();
    return true;
}

RECT screenBounds() {
    const ScreenMode mode = screenMode();
    return RECT{0, 0, mode.width, mode.height};
}

Surface& screenSurface() { return state().surface; }
std::mutex& screenLock() { return state().lock; }

void setPresentHook(std::function<void(const RECT& changed)> hook) {
    std::lock_guard<std::mutex> g(state().hookLock);
    state().hook = std::move(hook);
}

void setTurnHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(state().hookLock);
    state().turnHook = std::move(hook);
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
