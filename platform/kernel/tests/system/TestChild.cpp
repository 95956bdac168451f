// A child program for the process tests. It notes how it was started (its arguments, its folder and the path it
// finds for itself) in the device root, then does what its first argument asks: "exit N", "wait", "signal" (write
// "done" into the FIFO "gate" in the root, which a test that has no handle to wait on reads), or nothing.
#include "plat/DeviceRoot.h"
#include "plat/Module.h"
#include "plat/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::filesystem::path root = plat::deviceRoot();
    {
        std::ofstream out(root / "child-args", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
    }
    {
        WCHAR self[MAX_PATH];
        const DWORD n = GetModuleFileName(nullptr, self, MAX_PATH);
        std::ofstream out(root / "child-where", std::ios::binary | std::ios::trunc);
        out << plat::toUtf8(plat::wstring_view(self, n)) << '\0' << std::filesystem::current_path().string();
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "wait")
        for (;;) pause();
    if (mode == "signal") std::ofstream(root / "gate") << "done";
    return 0;
}
