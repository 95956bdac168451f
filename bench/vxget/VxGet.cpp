// vxget: one download through Vexo's engine with the default options, for the side-by-side benchmark and by
// hand. It starts one vxD and waits for its end; nothing else.
//
//   vxget URL FILE [--sections N] [-v]
//
// FILE is a path of this computer; its folder serves as the device root of the run. Exit code 0 when the file is
// complete. With -v the download's lines and the engine's log (its debug lines included) go to the error output.
#include "vxD.h"

#include "AppLog.h"
#include "AppServices.h"

#include "plat/DeviceRoot.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_ended{false};
std::atomic<bool> g_verbose{false};

int onEvent(vxD*, DWORD code, DWORD_PTR argument, void*) {
    if (code == DOWNLOAD_JOB_STATE && argument == JOB_THREAD_ENDED) g_ended = true;
    return 1;
}

void onLine(vxD*, int kind, LPCWSTR text, void*) {
    if (kind == LINE_ERROR || g_verbose) std::fprintf(stderr, "vxget: %s\n", plat::toUtf8(plat::view(text)).c_str());
}

void showEngineLog() {
    AppServices services;
    services.logSwitches = [] {
        LogSwitches switches;
        switches.bDebug = true;
        return switches;
    };
    services.echo = [](int, LPCWSTR text) {
        std::fprintf(stderr, "vxget log: %s\n", plat::toUtf8(plat::view(text)).c_str());
    };
    SetAppServices(std::move(services));
}

int usage() {
    std::fprintf(stderr, "usage: vxget URL FILE [--sections N] [-v]\n");
    return 2;
}

struct Arguments {
    std::string address;
    std::string file;
    long sections = 0;
};

// False for anything but the two names and the known options.
bool parseArguments(int argc, char** argv, Arguments& out) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-v") {
            g_verbose = true;
        } else if (argument == "--sections" && i + 1 < argc) {
            out.sections = std::strtol(argv[++i], nullptr, 10);
            if (out.sections < 1) return false;
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() != 2) return false;
    out.address = names[0];
    out.file = names[1];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) return usage();
    if (g_verbose) showEngineLog();
    const std::filesystem::path file = std::filesystem::absolute(arguments.file);
    plat::setDeviceRoot(file.parent_path());

    vxD download;
    if (download.SetUrl(CString(plat::fromUtf8(arguments.address).c_str()), FALSE) != INET_SUCCESS) {
        std::fprintf(stderr, "vxget: not a download address: %s\n", arguments.address.c_str());
        return 2;
    }
    const CString localPath = CString(u"\\") + CString(plat::fromUtf8(file.filename().string()).c_str());
    download.GetOptions().strLocalPath.Assign(localPath);
    if (arguments.sections) download.GetOptions().nMaxSections = static_cast<LONG>(arguments.sections);
    download.SetMirrorCheckInterval(0);
    download.SetEventCallback(&onEvent, nullptr);
    download.SetMessageCallback(&onLine, nullptr);
    if (download.Start() != 0) return 1;
    while (!g_ended) Sleep(50);
    return download.IsComplete() ? 0 : 1;
}
