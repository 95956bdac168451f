// Vexo's entry: the display, then the framework's start-up with the application object.
#include "DownloadsManager.h"
#include "MainApp.h"

#include "plat/Display.h"
#include "plat/MessageBox.h"

#include <cstdio>
#include <malloc.h>

namespace {
constexpr int kHeapBlocksBelow = 1 << 20;  // larger blocks are mapped for themselves and given back when freed
}

int main(int argc, char** argv) {
    // Fixed heap limits: once a large block is freed (a list read or written whole) the allocator would raise both
    // to its size and then keep up to twice that much freed memory until an explicit trim.
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlocksBelow);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlocksBelow);
    // One Vexo per device: a second start shows the first one's window and ends, or says that it cannot.
    const InstanceClaim claim = ClaimSingleInstance();
    if (claim == InstanceClaim::ShownRunning) return 0;
    const std::string display = plat::startDisplay();
    if (claim == InstanceClaim::RunningUnreachable) return ReportRunningUnreachable();
    if (display == "headless")
        std::fprintf(stderr, "vexo: no display; running headless (drive it with platctl)\n");
    // Without a display, boxes stay open until platctl or the user answers them, as on the device.
    if (!plat::displayHasUser()) plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return 0; });
    // The process ends with the program: its list is saved at Exit and need not be freed download by download.
    g_DownloadsManager.LeaveListToProcessEnd();
    return AfxRunMain(argc, argv);
}
