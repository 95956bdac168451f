// The device's turn, one line in the run-time folder ("480x640@192 landscape"): the start screen it applies to and
// the orientation. Replaced whole, so a program starting meanwhile reads one whole.
#include "ScreenTurnRecord.h"

#include "plat/DeviceRoot.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace plat::gfx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordName = "screen-turn";
constexpr const char* kPortrait = "portrait";
constexpr const char* kLandscape = "landscape";

std::string modeText(const ScreenMode& mode) {
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" + std::to_string(mode.dpi);
}

}  // namespace

std::optional<Orientation> recordedTurn(const ScreenMode& start) {
    const fs::path runtime = runtimeFolder();
    if (runtime.empty()) return std::nullopt;
    std::ifstream in(runtime / kRecordName);
    std::string screen, orientation, rest;
    if (!(in >> screen >> orientation) || (in >> rest) || screen != modeText(start)) return std::nullopt;
    if (orientation == kPortrait) return Orientation::Portrait;
    if (orientation == kLandscape) return Orientation::Landscape;
    return std::nullopt;
}

void recordDeviceTurn(Orientation to) {
    const fs::path runtime = runtimeFolder();
    if (runtime.empty()) return;
    const std::string line = modeText(startScreenMode()) + ' ' + (to == Orientation::Landscape ? kLandscape : kPortrait);
    replaceRuntimeFile(runtime / kRecordName, line + '\n');
}

std::optional<Orientation> deviceTurn() { return recordedTurn(startScreenMode()); }

}  // namespace plat::gfx
