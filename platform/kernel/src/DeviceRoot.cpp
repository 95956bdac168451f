// Where the device and desktop roots live on the host.
#include "plat/DeviceRoot.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace plat {
namespace {

struct Roots {
    std::mutex lock;  // guards device and desktop
    std::filesystem::path device;
    std::filesystem::path desktop;
};
Roots& roots() {
    static Roots* r = new Roots;
    return *r;
}
std::atomic<PathSpace> g_space{PathSpace::Device};

std::filesystem::path dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path resolve(std::filesystem::path& cached, const char* variable, const char* defaultName) {
    if (cached.empty()) {
        const char* value = std::getenv(variable);
        cached = value && *value ? std::filesystem::path(value) : dataHome() / defaultName;
        std::error_code ec;
        std::filesystem::create_directories(cached, ec);
        cached = std::filesystem::weakly_canonical(cached, ec);
    }
    return cached;
}

}  // namespace

std::filesystem::path deviceRoot() {
    std::lock_guard<std::mutex> g(roots().lock);
    return resolve(roots().device, "DEVICE_ROOT", "vexo-device");
}

std::filesystem::path desktopRoot() {
    std::lock_guard<std::mutex> g(roots().lock);
    return resolve(roots().desktop, "DESKTOP_ROOT", "vexo-desktop");
}

std::filesystem::path runtimeFolder() {
    auto folder = deviceRoot() / ".plat";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

void setDeviceRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> g(roots().lock);
    roots().device.clear();
    ::setenv("DEVICE_ROOT", root.c_str(), 1);
}

void setDesktopRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> g(roots().lock);
    roots().desktop.clear();
    ::setenv("DESKTOP_ROOT", root.c_str(), 1);
}

void setPathSpace(PathSpace space) { g_space.store(space); }
PathSpace pathSpace() { return g_space.load(); }

}  // namespace plat
