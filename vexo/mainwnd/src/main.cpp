// Vexo's entry: the display, then the framework's start-up with the application object.
#include "MainApp.h"

#include "plat/Display.h"
#include "plat/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
constexpr const char* kHugeHeapTunable = "glibc.malloc.hugetlb=1";

// A start with a long list makes its downloads' records by the thousand, and the faults of fresh 4 KiB heap pages
// were most of its time. The allocator can ask for 2 MiB pages where the kernel gives them on request, but it reads
// that setting only as a process starts: the program starts itself once more with it. Nothing happens when the
// setting is there already, or when the start fails (the program then runs as it is).
void restartWithHugeHeapPages(char** argv) {
    const char* tunables = std::getenv(kTunablesVariable);
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
    std::string wanted = tunables && *tunables ? std::string(tunables) + ":" + kHugeHeapTunable : kHugeHeapTunable;
    if (::setenv(kTunablesVariable, wanted.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
    restartWithHugeHeapPages(argv);
    // One Vexo per device: a second start shows the first one's window and ends, or says that it cannot.
    const InstanceClaim claim = ClaimSingleInstance();
    if (claim == InstanceClaim::ShownRunning) return 0;
    const std::string display = plat::startDisplay();
    if (claim == InstanceClaim::RunningUnreachable) return ReportRunningUnreachable();
    if (display == "headless")
        std::fprintf(stderr, "vexo: no display; running headless (drive it with platctl)\n");
    // Without a display, boxes stay open until platctl or the user answers them, as on the device.
    if (!plat::displayHasUser()) plat::MessageBoxResponder::install([](const plat::MessageBoxCall&) { return 0; });
    return AfxRunMain(argc, argv);
}
