// Verbs that give a window input as the stylus and the keys would: tap, hold, key.
#include "Command.h"

#include "plat/WindowControl.h"

#include <cstdint>

namespace platctl {
namespace {

// What a stylus message's lParam can carry.
constexpr int64_t kMaxCoordinate = 32767;
// Takes the place of a coordinate that does not parse. It lies above kMaxCoordinate, so the range
// check in stylus refuses bad text and numbers out of range alike.
constexpr int64_t kNoCoordinate = INT64_MAX;

using StylusCall = bool (*)(HWND, int, int);

// The body that tap and hold share: they differ in the verb's name and in call. Negative points
// pass, so -5 is accepted, while 40000 gets the usage text.
int stylus(const char* verb, const Args& args, StylusCall call) {
    const char* synopsis = "HWND X Y  (client coordinates)";
    if (args.size() != 3) return usage(verb, synopsis);
    const auto hwnd = parseHandle(args[0]);
    const int64_t x = parseNumber(args[1]).value_or(kNoCoordinate), y = parseNumber(args[2]).value_or(kNoCoordinate);
    if (!hwnd || x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate || y > kMaxCoordinate)
        return usage(verb, synopsis);
    if (!call(*hwnd, static_cast<int>(x), static_cast<int>(y)))
        return failWithLastError(std::string(verb) + " in " + args[0]);
    return kOk;
}

}  // namespace

int tapVerb(const Args& args) { return stylus("tap", args, plat::control::tap); }
int holdVerb(const Args& args) { return stylus("hold", args, plat::control::hold); }

int keyVerb(const Args& args) {
    if (args.size() != 2) return usage("key", "HWND VK");
    const auto hwnd = parseHandle(args[0]);
    // Text that is no number becomes 0, which the range check refuses along with real numbers
    // outside 1 to 0xFE.
    const int64_t vk = parseNumber(args[1]).value_or(0);
    if (!hwnd || vk < 1 || vk > 0xFE) return usage("key", "HWND VK");
    if (!plat::control::key(*hwnd, static_cast<UINT>(vk))) return failWithLastError("key to " + args[0]);
    return kOk;
}

}  // namespace platctl
