// The screen turning at a tool's request, as the device turns it for every program at once.
#include "ControlRequests.h"
#include "WindowServer.h"

#include "plat/Errors.h"
#include "plat/Shell.h"

namespace plat::ipc {

std::string answerTurn(const std::string& request) {
    Reader in(request);
    const uint8_t to = in.u8();
    if (!in.ok() || to > uint8_t(gfx::Orientation::Landscape)) return resultPayload(false, 0, ERROR_INVALID_PARAMETER);
    gfx::recordDeviceTurn(gfx::Orientation(to));  // before the turn: a program starting meanwhile starts turned
    const bool turned = turnScreen(gfx::Orientation(to));
    const gfx::ScreenMode mode = gfx::screenMode();
    Writer w;
    w.u32(uint32_t(mode.width)).u32(uint32_t(mode.height)).u32(uint32_t(mode.dpi));
    return resultPayload(true, turned ? 1 : 0, 0, w.bytes());
}

}  // namespace plat::ipc
