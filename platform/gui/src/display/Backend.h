// Internal: what a display back-end is. It presents the screen surface after painting changed it, and nothing
// else: no layer above it knows which back-end runs.
#pragma once

#include "plat/GuiTypes.h"

#include <memory>
#include <string>

namespace plat::display {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    // Called after painting changed the screen, on the painting thread, never under screenLock().
    virtual void present(const RECT& changed) = 0;
    // Called after the screen turned (its sides swapped), never under screenLock(); a present of it all follows.
    virtual void turned() {}
};

std::unique_ptr<Backend> makeHeadlessBackend();
// Null with the reason in error when no window can be opened.
std::unique_ptr<Backend> makeSdlBackend(std::string& error);
struct SdlCalls;
// The same on the calls given (a test's stand-in for SDL).
std::unique_ptr<Backend> makeSdlBackend(const SdlCalls& sdl, std::string& error);

// The whole zoom factor that PLAT_ZOOM gives (1..8), else the largest that fits the screen into most of the
// desktop, at least 1.
int chooseZoom(const char* setting, int screenW, int screenH, int desktopW, int desktopH);
// "sdl" or "headless" from PLAT_DISPLAY, DISPLAY and WAYLAND_DISPLAY as given (any may be null).
std::string chooseBackend(const char* setting, const char* x11Display, const char* waylandDisplay);

}  // namespace plat::display
