// Pictures for platctl: a window rendered with its children and owned popups, or the process's whole screen.
#include "ControlRequests.h"
#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"
#include "plat/gfx/Screen.h"

#include <mutex>

namespace plat::ipc {

std::string answerShot(HWND hwnd) {
    // A window whose thread does not answer fails the shot well before the caller gives up on the call.
    const DWORD waitMs = remoteTimeouts().quickCallMs / 2;
    gfx::Surface picture;
    if (hwnd) {
        if (!gfx::renderWindow(hwnd, picture, waitMs)) return resultPayload(false, 0, GetLastError());
    } else {
        // Paints that are still due land on the screen first, so the picture shows what the windows say now.
        gfx::Surface scratch;
        for (HWND top : localTopLevelHandles())
            if (IsWindowVisible(top)) gfx::renderWindow(top, scratch, waitMs);
        std::lock_guard<std::mutex> g(gfx::screenLock());
        picture = gfx::screenSurface();
    }
    std::string pixels;
    pixels.reserve(size_t(picture.width) * size_t(picture.height) * sizeof(gfx::Pixel));
    for (int y = 0; y < picture.height; ++y)
        pixels.append(reinterpret_cast<const char*>(picture.row(y)), size_t(picture.width) * sizeof(gfx::Pixel));
    Writer w;
    w.u32(uint32_t(picture.width)).u32(uint32_t(picture.height)).blob(pixels.data(), pixels.size());
    return resultPayload(true, 0, 0, w.bytes());
}

}  // namespace plat::ipc
