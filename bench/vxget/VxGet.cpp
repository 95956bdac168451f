// vxget: one download through Vexo's engine with the default options, for the side-by-side benchmark and by
// hand. It starts one vxD and waits for its end; nothing else.
//
//   vxget URL FILE [--sections N]
//
// FILE is a path of this computer; its folder serves as the device root of the run. Exit code 0 when the file is
// complete.
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::atomic<bool> g_ended{false};

int onEvent(vxD*, DWORD code, DWORD_PTR argument, void*) {
    if (code == DOWNLOAD_JOB_STATE && argument == JOB_THREAD_ENDED) g_ended = true;
    return 1;
}

void onLine(vxD*, int kind, LPCWSTR text, void*) {
    if (kind == LINE_ERROR) std::fprintf(stderr, "vxget: %s\n", plat::toUtf8(plat::view(text)).c_str());
}

int usage() {
    std::fprintf(stderr, "usage: vxget URL FILE [--sections N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return usage();
    long sections = 0;
    if (argc == 5) {
        if (std::string(argv[3]) != "--sections") return usage();
        sections = std::strtol(argv[4], nullptr, 10);
        if (sections < 1) return usage();
    }
    const std::filesystem::path file = std::filesystem::absolute(argv[2]);
    plat::setDeviceRoot(file.parent_path());

    vxD download;
    if (download.SetUrl(CString(plat::fromUtf8(argv[1]).c_str()), FALSE) != INET_SUCCESS) {
        std::fprintf(stderr, "vxget: not a download address: %s\n", argv[1]);
        return 2;
    }
    const CString localPath = CString(u"\\") + CString(plat::fromUtf8(file.filename().string()).c_str());
    download.GetOptions().strLocalPath.Assign(localPath);
    if (sections) download.GetOptions().nMaxSections = static_cast<LONG>(sections);
    download.SetMirrorCheckInterval(0);
    download.SetEventCallback(&onEvent, nullptr);
    download.SetMessageCallback(&onLine, nullptr);
    if (download.Start() != 0) return 1;
    while (!g_ended) Sleep(50);
    return download.IsComplete() ? 0 : 1;
}
