// Any bytes as an entry of the window directory, which every process of the device root writes and every look-up
// reads. What an entry gives must be an entry for the window its name says, and whatever a reader took from it must
// be written back and read again the same.
#include "../platform/ipc/src/WindowDirectory.h"

#include "FuzzDeviceRoot.h"

#include "plat/DeviceRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A window of another process, as the entry's file name gives it.
const HWND kWindow = reinterpret_cast<HWND>((uint64_t{4242} << 32) | 0x2a);
constexpr char kEntryName[] = "4242-10920000002a";  // the process id, then the handle in hex

fs::path makeRuntime() {
    fuzz::makeDeviceRoot("window_directory");
    const fs::path runtime = plat::runtimeFolder();
    if (runtime.empty()) std::abort();
    fs::create_directories(runtime / "windows");
    return runtime;
}

bool sameWindow(const plat::WindowSummary& a, const plat::WindowSummary& b) {
    return a.hwnd == b.hwnd && a.processId == b.processId && a.threadId == b.threadId &&
           a.className == b.className && a.title == b.title && a.visible == b.visible;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path runtime = makeRuntime();
    const plat::ipc::WindowDirectory directory(runtime);
    std::ofstream(runtime / "windows" / kEntryName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const auto listed = directory.list();
    if (listed.size() > 1) __builtin_trap();
    for (const auto& entry : listed)
        if (!entry.window.hwnd || !entry.window.processId) __builtin_trap();
    const auto read = directory.read(kWindow);
    if (!read) return 0;
    if (read->window.hwnd != kWindow || listed.size() != 1 || !sameWindow(listed[0].window, read->window))
        __builtin_trap();
    directory.write(read->window);
    const auto again = directory.read(kWindow);
    if (!again || !sameWindow(again->window, read->window)) __builtin_trap();
    return 0;
}
