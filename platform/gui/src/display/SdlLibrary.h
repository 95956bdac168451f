// SDL2's calls as the sdl back-end makes them, loaded when that back-end opens: a program on the headless screen
// (every test and every tool) starts without SDL and the forty libraries it brings with it.
#pragma once

#include <SDL.h>

#include <string>

namespace plat::display {

struct SdlCalls {
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_Init) Init;
    decltype(&::SDL_Quit) Quit;
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_RegisterEvents) RegisterEvents;
    decltype(&::SDL_PushEvent) PushEvent;
    decltype(&::SDL_WaitEvent) WaitEvent;
    decltype(&::SDL_GetDesktopDisplayMode) GetDesktopDisplayMode;
    decltype(&::SDL_CreateWindow) CreateWindow;
    decltype(&::SDL_DestroyWindow) DestroyWindow;
    decltype(&::SDL_SetWindowSize) SetWindowSize;
    decltype(&::SDL_SetWindowTitle) SetWindowTitle;
    decltype(&::SDL_GetWindowSurface) GetWindowSurface;
    decltype(&::SDL_LockSurface) LockSurface;
    decltype(&::SDL_UnlockSurface) UnlockSurface;
    decltype(&::SDL_MapRGB) MapRGB;
    decltype(&::SDL_UpdateWindowSurface) UpdateWindowSurface;
    decltype(&::SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&::SDL_StartTextInput) StartTextInput;
};

// The calls, loaded on the first use and kept; nullptr, with the reason in error, when SDL2 cannot be loaded.
const SdlCalls* loadSdl(std::string& error);

}  // namespace plat::display
