// Loads SDL2 and finds the calls the sdl back-end makes.
#include "SdlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace plat::display {
namespace {

// Opens the SDL2 shared library at run time and fills one table of function pointers from it,
// shared by the whole process. loadSdl does this on its first call: findAll looks up each entry
// through find, and the outcome stays in statics, so later calls give the same answer without
// loading again. A caller gets the table only when each symbol was found, and otherwise the reason
// as text.
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

template <class Call>
bool find(void* library, const char* name, Call& call, std::string& missing) {
    // Call is deduced from the table's field, so the pointer takes that field's type. Nothing
    // checks that the name string matches the field; the two must be kept in step by hand.
    call = reinterpret_cast<Call>(::dlsym(library, name));
    // Keeps the first name that failed; later failures leave it alone.
    if (!call && missing.empty()) missing = name;
    return call != nullptr;
}

bool findAll(void* library, SdlCalls& sdl, std::string& missing) {
    bool all = true;
    // &= does not short-circuit, so the remaining lookups still run after one has failed.
    all &= find(library, "SDL_SetHint", sdl.SetHint, missing);
    all &= find(library, "SDL_Init", sdl.Init, missing);
    all &= find(library, "SDL_Quit", sdl.Quit, missing);
    all &= find(library, "SDL_GetError", sdl.GetError, missing);
    all &= find(library, "SDL_RegisterEvents", sdl.RegisterEvents, missing);
    all &= find(library, "SDL_PushEvent", sdl.PushEvent, missing);
    all &= find(library, "SDL_WaitEvent", sdl.WaitEvent, missing);
    all &= find(library, "SDL_GetDesktopDisplayMode", sdl.GetDesktopDisplayMode, missing);
    all &= find(library, "SDL_CreateWindow", sdl.CreateWindow, missing);
    all &= find(library, "SDL_DestroyWindow", sdl.DestroyWindow, missing);
    all &= find(library, "SDL_SetWindowSize", sdl.SetWindowSize, missing);
    all &= find(library, "SDL_SetWindowTitle", sdl.SetWindowTitle, missing);
    all &= find(library, "SDL_GetWindowSurface", sdl.GetWindowSurface, missing);
    all &= find(library, "SDL_LockSurface", sdl.LockSurface, missing);
    all &= find(library, "SDL_UnlockSurface", sdl.UnlockSurface, missing);
    all &= find(library, "SDL_MapRGB", sdl.MapRGB, missing);
    all &= find(library, "SDL_UpdateWindowSurface", sdl.UpdateWindowSurface, missing);
    all &= find(library, "SDL_UpdateWindowSurfaceRects", sdl.UpdateWindowSurfaceRects, missing);
    all &= find(library, "SDL_StartTextInput", sdl.StartTextInput, missing);
    return all;
}

}  // namespace

const SdlCalls* loadSdl(std::string& error) {
    static SdlCalls sdl{};
    static std::string failure;
    static std::once_flag loaded;
    // Callers that arrive during the first load wait here until it ends, so the statics can be
    // read below without a lock.
    std::call_once(loaded, [] {
        // Kept loaded for the rest of the process: SDL's threads and hooks may outlive any one window.
        void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = ::dlerror();
            failure = std::string("cannot load ") + kLibraryName + ": " + (reason ? reason : "unknown error");
            return;
        }
        std::string missing;
        if (!findAll(library, sdl, missing)) failure = std::string(kLibraryName) + " lacks " + missing;
    });
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &sdl;
}

}  // namespace plat::display
