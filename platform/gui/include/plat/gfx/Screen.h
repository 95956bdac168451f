// The device screen: one surface per process that every window paints into, sized by PLAT_SCREEN. It is the
// back buffer; a display back-end only presents what a finished paint left on it.
#pragma once

#include "plat/gfx/Surface.h"

#include <functional>
#include <mutex>
#include <optional>

namespace plat::gfx {

struct ScreenMode {
    int width = 480;
    int height = 640;
    int dpi = 192;
};
// Landscape: wider than high.
enum class Orientation { Portrait, Landscape };
inline Orientation orientationOf(const ScreenMode& mode) {
    return mode.width > mode.height ? Orientation::Landscape : Orientation::Portrait;
}
// "240x320@96" -> {240, 320, 96}; "240x320" -> {240, 320, 96} and "480x640" -> {480, 640, 192} (96 dpi below 480
// pixels wide, 192 from 480); false for anything else (sizes 1..8192, dpi 48..960).
bool parseScreenMode(const char* text, ScreenMode& out);
inline constexpr const char* kScreenForms =
    "use WIDTHxHEIGHT or WIDTHxHEIGHT@DPI (e.g. 240x320, 480x640@192; sides 1-8192, DPI 48-960)";
// PLAT_SCREEN as parsed when the screen was first used, the default when unset. An unreadable value ends the
// process with a line on stderr that names the accepted forms.
ScreenMode startScreenMode();
// The start screen with its sides swapped while the screen is turned: a program starts turned as the device was
// last turned (recordDeviceTurn) from the same start screen.
ScreenMode screenMode();
// The screen a program of the root started now gets: the device's side is read again, whatever this process's
// screen did since.
ScreenMode newProgramsScreenMode();
// Records that the device turns: programs of the device root started from now on start that way.
void recordDeviceTurn(Orientation to);
// The device's side as last recorded from this process's start screen; none when nothing was recorded.
std::optional<Orientation> deviceTurn();
// Turns the screen at the same density: the sides swap and the surface starts again as the bare desktop. False
// when it is that way already (or square). Only the surface and the mode change here; turnScreen (plat/Shell.h)
// also moves the windows and tells them.
bool setScreenOrientation(Orientation to);

// The screen's rectangle as it is now, without screenLock(): the mode changes with the surface, under a lock of its
// own that nests inside every other.
RECT screenBounds();
// The screen's pixels. Read or write them only under screenLock().
Surface& screenSurface();
std::mutex& screenLock();

// A back-end's hook: called (not under screenLock) after painting changed the screen, with the changed area.
void setPresentHook(std::function<void(const RECT& changed)> hook);
// A back-end's hook: called (not under screenLock) after the screen turned, before the windows are told.
void setTurnHook(std::function<void()> hook);

// Makes the window (its children and owned popups with it) paint now and copies its on-screen rectangle, grown to
// hold the popups, into out. This is done on the window's own thread between its messages, so the picture never
// shows a paint half done. False with the last error for an unknown or hidden window (ERROR_INVALID_WINDOW_HANDLE)
// or a thread that did not get to it within timeoutMs (ERROR_TIMEOUT).
constexpr DWORD kRenderWaitMs = 5000;
bool renderWindow(HWND hwnd, Surface& out, DWORD timeoutMs = kRenderWaitMs);

}  // namespace plat::gfx
