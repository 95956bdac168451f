// Starting and stopping the display back-end that the environment picks.
#include "plat/Display.h"

#include "Backend.h"

#include "plat/gfx/Screen.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

// Owns the one running display back-end and connects it to the screen's present and turn hooks.
// startDisplay picks and installs it, stopDisplay disconnects and releases it, and a later start
// may create another. The hooks hold weak references, so backend decides how long it lives.
struct Running {
    std::mutex lock;  // guards backend
    std::shared_ptr<display::Backend> backend;
};
Running& running() {
    static Running* r = new Running;  // outlives the static destructors of windows that still present
    return *r;
}

}  // namespace

std::string startDisplay() {
    Running& r = running();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.backend) return r.backend->name();
    // A static initialiser runs once, so repeated starts register a single exit handler.
    static const bool stopAtExit = std::atexit(stopDisplay) == 0;
    (void)stopAtExit;
    std::unique_ptr<display::Backend> backend;
    if (display::chooseBackend(std::getenv("PLAT_DISPLAY"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) ==
        "sdl") {
        std::string error;
        backend = display::makeSdlBackend(error);
        if (!backend) std::fprintf(stderr, "plat: no sdl display (%s); the screen stays in memory\n", error.c_str());
    }
    // Reached both when headless was chosen and when SDL failed.
    if (!backend) backend = display::makeHeadlessBackend();
    r.backend = std::move(backend);
    std::weak_ptr<display::Backend> presenter = r.backend;
    gfx::setPresentHook([presenter](const RECT& changed) {
        // The locked pointer keeps the back-end alive through a present that overlaps stopDisplay.
        if (auto b = presenter.lock()) b->present(changed);
    });
    gfx::setTurnHook([presenter] {
        if (auto b = presenter.lock()) b->turned();
    });
    return r.backend->name();
}

void stopDisplay() {
    // Declared outside the block so the back-end is released after the lock is dropped and the
    // hooks are cleared.
    std::shared_ptr<display::Backend> stopped;
    {
        Running& r = running();
        std::lock_guard<std::mutex> g(r.lock);
        stopped = std::move(r.backend);
    }
    gfx::setPresentHook(nullptr);
    gfx::setTurnHook(nullptr);
}

bool displayHasUser() {
    Running& r = running();
    std::lock_guard<std::mutex> g(r.lock);
    // Wrapped in std::string to compare the text, not the pointers.
    return r.backend && std::string(r.backend->name()) == "sdl";
}

}  // namespace plat
