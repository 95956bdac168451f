// The sdl back-end: a real window showing the device screen zoomed by a whole factor. Its own thread owns every
// SDL call: it opens the window, copies the changed parts of the screen when painting presents them, and turns
// the mouse into the stylus and the keyboard into the device's keys and typed text.
#include "Backend.h"

#include "plat/Input.h"
#include "plat/Messages.h"
#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"
#include "plat/gfx/Screen.h"

#include "SdlLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::display {
namespace {

// The keys the keyboard passes on as keys. Text comes as SDL's text input, in the desktop's own layout, so the
// keys that type characters are left out here: passed on as well they would type twice.
UINT deviceKeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_TAB: return VK_TAB;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_HOME: return VK_HOME;
        case SDLK_END: return VK_END;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_F1: return VK_F1;
        case SDLK_F2: return VK_F2;
        case SDLK_ESCAPE: return VK_ESCAPE;
        default: return 0;
    }
}

std::string windowTitle(const gfx::ScreenMode& mode) {
    return "Device screen " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
           std::to_string(mode.dpi);
}

RECT unite(const RECT& a, const RECT& b) {
    if (a.left >= a.right || a.top >= a.bottom) return b;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

class SdlBackend : public Backend {
public:
    explicit SdlBackend(const SdlCalls& sdl) : m_sdl(sdl) {}
    ~SdlBackend() override {
        if (!m_thread.joinable()) return;
        SDL_Event stop{};
        stop.type = m_stopEvent;
        m_sdl.PushEvent(&stop);
        m_thread.join();
    }

    const char* name() const override { return "sdl"; }

    bool start(std::string& error) {
        std::promise<std::string> opened;
        auto result = opened.get_future();
        m_thread = std::thread([this, &opened] { run(opened); });
        error = result.get();
        if (error.empty()) return true;
        m_thread.join();
        return false;
    }

    void present(const RECT& changed) override {
        {
            std::lock_guard<std::mutex> g(m_dirtyLock);
            m_dirty = unite(m_dirty, changed);
            if (m_copyQueued) return;
            m_copyQueued = true;
        }
        SDL_Event event{};
        event.type = m_presentEvent;
        if (m_sdl.PushEvent(&event) == 1) return;
        std::lock_guard<std::mutex> g(m_dirtyLock);
        m_copyQueued = false;  // the queue was full: the next present tries again
    }

    void turned() override {
        SDL_Event event{};
        event.type = m_turnEvent;
        m_sdl.PushEvent(&event);
    }

private:
    void run(std::promise<std::string>& opened) {
        // The click that brings the window to the front is a tap on the device too.
        m_sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Signals keep their meaning for the program: SDL would turn SIGINT and SIGTERM into a closed window.
        m_sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (m_sdl.Init(SDL_INIT_VIDEO) != 0) {
            opened.set_value(m_sdl.GetError());
            return;
        }
        const std::string error = openWindow();
        if (!error.empty()) {
            m_sdl.Quit();
            opened.set_value(error);
            return;
        }
        opened.set_value({});
        present(RECT{0, 0, m_screenW, m_screenH});
        pump();
        m_sdl.DestroyWindow(m_window);
        m_sdl.Quit();
    }

    std::string openWindow() {
        const Uint32 events = m_sdl.RegisterEvents(3);
        if (events == Uint32(-1)) return "no SDL events left";
        m_presentEvent = events;
        m_stopEvent = events + 1;
        m_turnEvent = events + 2;
        const gfx::ScreenMode mode = gfx::screenMode();
        m_screenW = mode.width;
        m_screenH = mode.height;
        SDL_DisplayMode desktop{};
        if (m_sdl.GetDesktopDisplayMode(0, &desktop) != 0) desktop.w = desktop.h = 0;
        m_zoom = chooseZoom(std::getenv("PLAT_ZOOM"), m_screenW, m_screenH, desktop.w, desktop.h);
        m_window = m_sdl.CreateWindow(windowTitle(mode).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, m_screenW * m_zoom,
                                    m_screenH * m_zoom, 0);
        if (!m_window) return m_sdl.GetError();
        // Typed text arrives as text events, whatever the desktop's keyboard layout.
        m_sdl.StartTextInput();
        return {};
    }

    void pump() {
        SDL_Event event;
        while (m_sdl.WaitEvent(&event)) {
            if (event.type == m_stopEvent) return;
            if (event.type == m_presentEvent) copyDirty();
            else if (event.type == m_turnEvent) followTurn();
            else handleInput(event);
        }
    }

    // The window takes the turned screen's shape at the same zoom; the windows' repaints then fill it.
    void followTurn() {
        const gfx::ScreenMode mode = gfx::screenMode();
        if (mode.width == m_screenW && mode.height == m_screenH) return;
        m_screenW = mode.width;
        m_screenH = mode.height;
        m_sdl.SetWindowSize(m_window, m_screenW * m_zoom, m_screenH * m_zoom);
        m_sdl.SetWindowTitle(m_window, windowTitle(mode).c_str());
        present(RECT{0, 0, m_screenW, m_screenH});
    }

    void copyAll() {
        {
            std::lock_guard<std::mutex> g(m_dirtyLock);
            m_dirty = RECT{0, 0, m_screenW, m_screenH};
        }
        copyDirty();
    }

    // Copies the changed part of the screen into the window, each screen pixel a zoom x zoom block.
    void copyDirty() {
        RECT dirty;
        {
            std::lock_guard<std::mutex> g(m_dirtyLock);
            dirty = m_dirty;
            m_dirty = RECT{0, 0, 0, 0};
            m_copyQueued = false;
        }
        SDL_Surface* window = m_sdl.GetWindowSurface(m_window);
        if (!window) return;
        dirty.left = std::max<LONG>(dirty.left, 0);
        dirty.top = std::max<LONG>(dirty.top, 0);
        dirty.right = std::min<LONG>(dirty.right, std::min(m_screenW, window->w / m_zoom));
        dirty.bottom = std::min<LONG>(dirty.bottom, std::min(m_screenH, window->h / m_zoom));
        if (dirty.left >= dirty.right || dirty.top >= dirty.bottom) return;
        m_sdl.LockSurface(window);
        {
            std::lock_guard<std::mutex> g(gfx::screenLock());
            const gfx::Surface& screen = gfx::screenSurface();
            for (int y = dirty.top; y < dirty.bottom && y < screen.height; ++y) {
                const gfx::Pixel* source = screen.row(y);
                for (int zy = 0; zy < m_zoom; ++zy) {
                    auto* target = reinterpret_cast<Uint32*>(static_cast<Uint8*>(window->pixels) +
                                                             std::ptrdiff_t(y * m_zoom + zy) * window->pitch);
                    for (int x = dirty.left; x < dirty.right && x < screen.width; ++x) {
                        const gfx::Pixel p = source[x];
                        const Uint32 mapped = m_sdl.MapRGB(window->format, Uint8(gfx::pixelRed(p)),
                                                         Uint8(gfx::pixelGreen(p)), Uint8(gfx::pixelBlue(p)));
                        std::fill_n(target + x * m_zoom, m_zoom, mapped);
                    }
                }
            }
        }
        m_sdl.UnlockSurface(window);
        const SDL_Rect area{int(dirty.left) * m_zoom, int(dirty.top) * m_zoom,
                            int(dirty.right - dirty.left) * m_zoom, int(dirty.bottom - dirty.top) * m_zoom};
        m_sdl.UpdateWindowSurfaceRects(m_window, &area, 1);
    }

    void handleInput(const SDL_Event& event) {
        switch (event.type) {
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT)
                    injectStylusDown(event.button.x / m_zoom, event.button.y / m_zoom);
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.state & SDL_BUTTON_LMASK)
                    injectStylusMove(event.motion.x / m_zoom, event.motion.y / m_zoom);
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT)
                    injectStylusUp(event.button.x / m_zoom, event.button.y / m_zoom);
                break;
            case SDL_KEYDOWN:
                if (UINT vk = deviceKeyOf(event.key.keysym.sym)) injectKeyDown(vk);
                break;
            case SDL_KEYUP:
                if (UINT vk = deviceKeyOf(event.key.keysym.sym)) injectKeyUp(vk);
                break;
            case SDL_TEXTINPUT:
                for (char16_t ch : fromUtf8(event.text.text)) injectCharacter(ch);
                break;
            case SDL_WINDOWEVENT:
                // A new size comes with a new, empty window surface, often after the copies made for the turn
                // (the window system resizes in its own time): the whole screen goes into it again.
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) copyAll();
                else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) m_sdl.UpdateWindowSurface(m_window);
                break;
            case SDL_QUIT:
                // Closing the window closes the program's windows, as the device's close would.
                for (HWND hwnd : localTopLevelHandles()) PostMessage(hwnd, WM_CLOSE, 0, 0);
                break;
            default:
                break;
        }
    }

    const SdlCalls& m_sdl;
    std::thread m_thread;
    SDL_Window* m_window = nullptr;  // used on m_thread only
    Uint32 m_presentEvent = 0, m_stopEvent = 0, m_turnEvent = 0;
    int m_screenW = 0, m_screenH = 0, m_zoom = 1;  // used on m_thread only
    std::mutex m_dirtyLock;     // guards m_dirty and m_copyQueued
    RECT m_dirty{0, 0, 0, 0};   // the screen area changed since the last copy
    bool m_copyQueued = false;  // a present event waits in SDL's queue
};

}  // namespace

std::unique_ptr<Backend> makeSdlBackend(std::string& error) {
    const SdlCalls* sdl = loadSdl(error);
    return sdl ? makeSdlBackend(*sdl, error) : nullptr;
}

std::unique_ptr<Backend> makeSdlBackend(const SdlCalls& sdl, std::string& error) {
    auto backend = std::make_unique<SdlBackend>(sdl);
    if (!backend->start(error)) return nullptr;
    return backend;
}

}  // namespace plat::display
