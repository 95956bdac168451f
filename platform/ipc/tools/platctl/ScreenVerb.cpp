// The screen verb: the device screen that programs started with this environment get, read from PLAT_SCREEN and
// the device's turn the way they read them, so scripts choose what suits it (a skin) without parsing it themselves.
#include "Command.h"

#include "plat/gfx/Screen.h"

#include <cstdio>

namespace platctl {

int screenVerb(const Args& args) {
    if (!args.empty()) return usage("screen", "");
    // Read again each time: a session may have started before the last turn. An unreadable PLAT_SCREEN ends here,
    // explained.
    const plat::gfx::ScreenMode mode = plat::gfx::newProgramsScreenMode();
    std::printf("%dx%d@%d\n", mode.width, mode.height, mode.dpi);
    return kOk;
}

}  // namespace platctl
