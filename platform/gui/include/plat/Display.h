// The display back-end that shows the device screen. A program calls startDisplay() once at start-up, before it
// creates its first window; without that call the screen stays in memory only (as in tests).
//
// PLAT_DISPLAY picks the back-end: "sdl" (a real window: the screen zoomed by a whole factor, PLAT_ZOOM or chosen
// from the desktop's size; mouse = stylus; arrows, Enter = action, F1/F2 = soft keys, Escape = back) or
// "headless" (the screen is kept in memory). Unset: sdl when the session has a display (DISPLAY or
// WAYLAND_DISPLAY), else headless.
#pragma once

#include <string>

namespace plat {

// The name of the back-end that runs. When sdl cannot open its window, headless runs instead and the reason goes
// to stderr. Calling it again returns the running back-end's name.
std::string startDisplay();
// Closes the back-end's window; startDisplay() may start one again. Also done at exit.
void stopDisplay();
// True while a back-end shows the screen to someone who can answer it (sdl); false headless or with none.
bool displayHasUser();

}  // namespace plat
