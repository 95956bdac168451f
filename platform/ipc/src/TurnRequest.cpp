// The screen turning at a tool's request, as the device turns it for every program at once.
#include "ControlRequests.h"
#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/Shell.h"
#include "plat/gfx/Screen.h"

#include <optional>

namespace plat::ipc {

std::string answerTurn(const std::string& request) {
    Reader in(request);
    const uint8_t to = in.u8();
    if (!in.ok() || to > uint8_t(gfx::Orientation::Landscape)) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    // The side last recorded wins: a request of an earlier turn that arrives after a later one does not undo it.
    // A tool that recorded nothing for this screen has the request recorded first, so that a program starting
    // meanwhile starts turned.
    std::optional<gfx::Orientation> side = gfx::deviceTurn();
    if (!side) {
        gfx::recordDeviceTurn(gfx::Orientation(to));
        side = gfx::Orientation(to);
    }
    const bool turned = turnScreen(*side);
    const gfx::ScreenMode mode = gfx::screenMode();
    Writer w;
    w.u32(uint32_t(mode.width)).u32(uint32_t(mode.height)).u32(uint32_t(mode.dpi));
    return resultPayload(true, turned ? 1 : 0, 0, w.bytes());
}

}  // namespace plat::ipc
