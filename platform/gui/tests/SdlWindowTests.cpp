// The sdl back-end on a stand-in for SDL whose window system resizes a window in its own time, as X11 does: the
// window shows the screen after a turn, whatever came first, the copies or the new size. The desktop's keyboard
// types into the focused field and moves the focus.
#include "Backend.h"
#include "SdlLibrary.h"

#include "plat/Controls.h"
#include "plat/controls/Edit.h"
#include "plat/Dialogs.h"
#include "plat/Input.h"
#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace plat;
using namespace plat::display;

namespace {

// The window system: one window, its surface, the events, and a size asked for but not yet made.
struct FakeSdl {
    std::mutex lock;  // guards everything below
    std::condition_variable changed;
    std::deque<SDL_Event> events;
    bool waiting = false;  // the back-end's thread waits for an event
    SDL_Surface surface{};
    std::vector<Uint32> pixels;
    int pendingW = 0, pendingH = 0;

    void makeSurface(int w, int h) {
        pixels.assign(size_t(w) * size_t(h), 0);  // a new surface is black
        surface = SDL_Surface{};
        surface.w = w;
        surface.h = h;
        surface.pitch = w * 4;
        surface.pixels = pixels.data();
    }
    void push(const SDL_Event& event) {
        events.push_back(event);
        changed.notify_all();
    }
};
FakeSdl& fake() {
    static FakeSdl f;
    return f;
}
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x1);

SDL_bool setHint(const char*, const char*) { return SDL_TRUE; }
int init(Uint32) { return 0; }
void quit() {}
const char* getError() { return ""; }
Uint32 registerEvents(int) { return SDL_USEREVENT; }
int pushEvent(SDL_Event* event) {
    std::lock_guard<std::mutex> g(fake().lock);
    fake().push(*event);
    return 1;
}
int waitEvent(SDL_Event* event) {
    std::unique_lock<std::mutex> g(fake().lock);
    fake().waiting = true;
    fake().changed.notify_all();
    fake().changed.wait(g, [] { return !fake().events.empty(); });
    fake().waiting = false;
    *event = fake().events.front();
    fake().events.pop_front();
    return 1;
}
int desktopMode(int, SDL_DisplayMode* mode) {
    mode->w = 1920;
    mode->h = 1080;
    return 0;
}
SDL_Window* createWindow(const char*, int, int, int w, int h, Uint32) {
    std::lock_guard<std::mutex> g(fake().lock);
    fake().makeSurface(w, h);
    return kWindow;
}
void destroyWindow(SDL_Window*) {}
// The size is made later, when the test says so.
void setWindowSize(SDL_Window*, int w, int h) {
    std::lock_guard<std::mutex> g(fake().lock);
    fake().pendingW = w;
    fake().pendingH = h;
}
void setWindowTitle(SDL_Window*, const char*) {}
SDL_Surface* windowSurface(SDL_Window*) {
    std::lock_guard<std::mutex> g(fake().lock);
    return &fake().surface;
}
int lockSurface(SDL_Surface*) { return 0; }
void unlockSurface(SDL_Surface*) {}
Uint32 mapRgb(const SDL_PixelFormat*, Uint8 r, Uint8 g, Uint8 b) { return Uint32(r) << 16 | Uint32(g) << 8 | b; }
int updateWindowSurface(SDL_Window*) { return 0; }
int updateWindowSurfaceRects(SDL_Window*, const SDL_Rect*, int) { return 0; }
void startTextInput() {}

const SdlCalls kFakeCalls{setHint,       init,          quit,           getError,        registerEvents,
                          pushEvent,     waitEvent,     desktopMode,    createWindow,    destroyWindow,
                          setWindowSize, setWindowTitle, windowSurface, lockSurface,     unlockSurface,
                          mapRgb,        updateWindowSurface, updateWindowSurfaceRects, startTextInput};

// Once the back-end has handled every event given to it.
bool idle() {
    std::unique_lock<std::mutex> g(fake().lock);
    return fake().changed.wait_for(g, std::chrono::seconds(10),
                                   [] { return fake().waiting && fake().events.empty(); });
}

// The window system makes the size asked for: a new surface, then the events that tell of it.
void resizeNow() {
    std::lock_guard<std::mutex> g(fake().lock);
    fake().makeSurface(fake().pendingW, fake().pendingH);
    for (Uint8 what : {Uint8(SDL_WINDOWEVENT_SIZE_CHANGED), Uint8(SDL_WINDOWEVENT_EXPOSED)}) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        fake().push(event);
    }
}

void paintScreen(gfx::Pixel colour) {
    std::lock_guard<std::mutex> g(gfx::screenLock());
    gfx::Surface& screen = gfx::screenSurface();
    std::fill(screen.storage.begin(), screen.storage.end(), colour);
}

// The window's pixels that are not the colour.
int pixelsOtherThan(Uint32 rgb) {
    std::lock_guard<std::mutex> g(fake().lock);
    int count = 0;
    for (Uint32 p : fake().pixels) count += p != rgb;
    return count;
}

// The back-end on the stand-in, the screen shown at its own size.
std::unique_ptr<Backend> openWindow() {
    ::setenv("PLAT_ZOOM", "1", 1);
    std::string error;
    auto backend = makeSdlBackend(kFakeCalls, error);
    ::unsetenv("PLAT_ZOOM");
    EXPECT_TRUE(backend) << error;
    return backend;
}

}  // namespace

TEST(SdlWindow, ShowsTheTurnedScreenWhenTheWindowTakesItsNewSizeAfterTheCopies) {
    auto backend = openWindow();
    ASSERT_TRUE(backend);
    const gfx::ScreenMode portrait = gfx::screenMode();
    paintScreen(gfx::makePixel(0x10, 0x20, 0x30));
    backend->present(gfx::screenBounds());
    ASSERT_TRUE(idle());
    EXPECT_EQ(pixelsOtherThan(0x102030), 0) << "the screen before the turn";

    ASSERT_TRUE(gfx::setScreenOrientation(gfx::Orientation::Landscape));
    backend->turned();
    // The windows paint the turned screen before the window system has made the window's new size.
    paintScreen(gfx::makePixel(0xF8, 0xF5, 0xEC));
    backend->present(gfx::screenBounds());
    ASSERT_TRUE(idle());
    resizeNow();
    ASSERT_TRUE(idle());
    {
        std::lock_guard<std::mutex> g(fake().lock);
        EXPECT_EQ(fake().surface.w, portrait.height);
        EXPECT_EQ(fake().surface.h, portrait.width);
    }
    EXPECT_EQ(pixelsOtherThan(0xF8F5EC), 0) << "parts of the turned screen are missing";

    gfx::setScreenOrientation(gfx::Orientation::Portrait);
    backend.reset();
}

namespace {

void pushKey(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = key;
    std::lock_guard<std::mutex> g(fake().lock);
    fake().push(event);
}

// A key as the window system gives it: down, the text it typed if any, up.
void press(SDL_Keycode key, const char* typed = nullptr) {
    pushKey(key, true);
    if (typed) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
        std::lock_guard<std::mutex> g(fake().lock);
        fake().push(event);
    }
    pushKey(key, false);
}

void typeText(const char* utf8) {
    for (const char* p = utf8; *p; ++p) press(SDLK_UNKNOWN, std::string(1, *p).c_str());
}

constexpr int kNameField = 10, kCommentField = 11;

// A dialog of two text fields, in the extended template form.
std::vector<WORD> twoFieldDialog() {
    std::vector<WORD> t;
    auto add32 = [&](DWORD v) { t.insert(t.end(), {WORD(v & 0xFFFF), WORD(v >> 16)}); };
    t.insert(t.end(), {1, 0xFFFF});
    add32(0);
    add32(0);
    add32(WS_POPUP | WS_VISIBLE);
    t.insert(t.end(), {2, 0, 0, 120, 60, 0, 0, 0});  // two controls, the place, no menu, class or title
    for (int id : {kNameField, kCommentField}) {
        if (t.size() % 2) t.push_back(0);
        add32(0);
        add32(0);
        add32(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
        t.insert(t.end(), {4, WORD(id == kNameField ? 4 : 24), 110, 14});
        add32(DWORD(id));
        t.insert(t.end(), {0xFFFF, 0x0081, 0, 0});  // an edit, no text, no creation data
    }
    return t;
}

plat::wstring textOf(HWND hwnd) {
    char16_t text[64] = {};
    GetWindowText(hwnd, text, 64);
    return text;
}

}  // namespace

TEST(SdlWindow, TheDesktopKeyboardTypesIntoTheFocusedFieldAndTabMovesOn) {
    auto backend = openWindow();
    ASSERT_TRUE(backend);
    ensureStandardControls();
    const auto bytes = twoFieldDialog();
    const HWND form = CreateDialogIndirectParam(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()), nullptr,
                                                [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(form, nullptr);
    const HWND name = GetDlgItem(form, kNameField), comment = GetDlgItem(form, kCommentField);
    SetForegroundWindow(form);
    SetFocus(name);

    // A letter key gives its character once: as text, never as a key that would type it again.
    press(SDLK_v, "V");
    typeText("exo 1");
    press(SDLK_BACKSPACE);
    press(SDLK_HOME);
    press(SDLK_DELETE);
    press(SDLK_w, "W");
    press(SDLK_TAB);
    press(SDLK_u, "\xC3\xBC");          // one UTF-16 unit
    press(SDLK_UNKNOWN, "\xE2\x82\xAC\xF0\x9F\x98\x80");  // a euro sign and a character of two units
    pushKey(SDLK_LSHIFT, true);
    press(SDLK_TAB);
    pushKey(SDLK_LSHIFT, false);
    press(SDLK_END);
    press(SDLK_1, "!");
    ASSERT_TRUE(idle());

    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(form, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    EXPECT_EQ(textOf(name), u"Wexo !");
    EXPECT_EQ(textOf(comment), u"\u00FC\u20AC\U0001F600");
    EXPECT_EQ(GetFocus(), name) << "shift and tab go back";

    DestroyWindow(form);
    backend.reset();
}
