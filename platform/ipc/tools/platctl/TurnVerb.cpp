// The turn verb: the device screen turns between portrait and landscape for every program of the root, as the
// device turns when the user turns it; prints the screen the programs now have.
#include "Command.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/WindowControl.h"

#include <cstdio>

namespace platctl {

int turnVerb(const Args& args) {
    if (args.size() != 1 || (args[0] != "portrait" && args[0] != "landscape"))
        return usage("turn", "portrait|landscape");
    const auto to = args[0] == "landscape" ? plat::gfx::Orientation::Landscape : plat::gfx::Orientation::Portrait;
    plat::gfx::ScreenMode now;
    if (!plat::control::turnScreen(to, now)) {
        if (GetLastError() == ERROR_NOT_FOUND) return fail("no program of this device root is running");
        return failWithLastError("turn " + args[0]);
    }
    std::printf("%dx%d@%d\n", now.width, now.height, now.dpi);
    return kOk;
}

}  // namespace platctl
