// The shot verb: a window (with its children and owned popups) or a program's whole screen, as a PNG file.
#include "Command.h"

#include "plat/WindowControl.h"
#include "plat/gfx/PngWriter.h"

namespace platctl {

int shotVerb(const Args& args) {
    if (args.size() != 2) return usage("shot", "HWND|screen FILE.png");
    HWND hwnd = nullptr;
    DWORD pid = 0;
    if (args[0] == "screen") {
        const auto shown = screenProcess();
        if (!shown) return fail("no program of this device root is running");
        pid = *shown;
    } else if (auto parsed = parseHandle(args[0])) {
        hwnd = *parsed;
    } else {
        return usage("shot", "HWND|screen FILE.png");
    }
    plat::gfx::Surface picture;
    if (!plat::control::shot(hwnd, pid, picture)) return failWithLastError("shot of " + args[0]);
    std::string error;
    if (!plat::gfx::writePng(picture, args[1], error)) return fail(error);
    return kOk;
}

}  // namespace platctl
