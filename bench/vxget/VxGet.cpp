// vxget: downloads through Vexo's engine with the default options, for the side-by-side benchmarks and by hand.
// It runs one vxD at a time and waits for its end; nothing else.
//
//   vxget URL FILE [--sections N] [--limit BYTES] [--progress] [-v]
//   vxget -i LIST FOLDER [--sections N] [-v]
//
// FILE (or FOLDER) is a path of this computer; its folder serves as the device root of the run. With -i each
// line of LIST is an address, fetched one after another into FOLDER under the last part of its path. --limit is
// the download's speed limit in bytes per second; --progress prints "progress MS BYTES" every second (the bytes
// the download holds, MS since its start). Exit code 0 when every file is complete. With -v the download's lines
// and the engine's log (its debug lines included) go to the error output.
#include "vxD.h"

#include "AppLog.h"
#include "AppServices.h"
#include "LocalFileName.h"

#include "plat/DeviceRoot.h"
#include "plat/Text.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_endLock;  // with g_endChanged: g_ended
std::condition_variable g_endChanged;
bool g_ended = false;
bool g_verbose = false;

int onEvent(vxD*, DWORD code, DWORD_PTR argument, void*) {
    if (code == DOWNLOAD_JOB_STATE && argument == JOB_THREAD_ENDED) {
        std::lock_guard hold(g_endLock);
        g_ended = true;
        g_endChanged.notify_all();
    }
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
    std::fprintf(stderr,
                 "usage: vxget URL FILE [--sections N] [--limit BYTES] [--progress] [-v]\n"
                 "       vxget -i LIST FOLDER [--sections N] [-v]\n");
    return 2;
}

struct Arguments {
    std::string address;  // or the list's path with -i
    std::string target;   // the file, or the folder with -i
    bool list = false;
    bool progress = false;
    long sections = 0;
    long limit = -1;
};

bool readCount(const char* text, long& out) {
    out = std::strtol(text, nullptr, 10);
    return out >= 1;
}

// False for anything but the two names and the known options.
bool parseArguments(int argc, char** argv, Arguments& out) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool valued = i + 1 < argc;
        if (argument == "-v") {
            g_verbose = true;
        } else if (argument == "-i") {
            out.list = true;
        } else if (argument == "--progress") {
            out.progress = true;
        } else if (argument == "--sections" && valued) {
            if (!readCount(argv[++i], out.sections)) return false;
        } else if (argument == "--limit" && valued) {
            if (!readCount(argv[++i], out.limit)) return false;
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() != 2 || (out.list && (out.progress || out.limit > 0))) return false;
    out.address = names[0];
    out.target = names[1];
    return true;
}

// Waits for the job's end; with progress, prints what the download holds every second meanwhile.
void waitForEnd(vxD& download, bool progress) {
    const auto started = std::chrono::steady_clock::now();
    auto next = started;
    std::unique_lock hold(g_endLock);
    while (!g_ended) {
        if (!progress) {
            g_endChanged.wait(hold, [] { return g_ended; });
            break;
        }
        next += std::chrono::seconds(1);
        if (g_endChanged.wait_until(hold, next, [] { return g_ended; })) break;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("progress %lld %llu\n", static_cast<long long>(ms.count()),
                    static_cast<unsigned long long>(download.GetEngine()->GetDownloadedBytes()));
        std::fflush(stdout);
    }
}

// One download to its end: true when the file is complete.
bool fetch(const std::string& address, const std::filesystem::path& file, const Arguments& arguments) {
    vxD download;
    if (download.SetUrl(CString(plat::fromUtf8(address).c_str()), FALSE) != INET_SUCCESS) {
        std::fprintf(stderr, "vxget: not a download address: %s\n", address.c_str());
        return false;
    }
    DownloadOptions& options = download.GetOptions();
    options.strLocalPath.Assign(CString(u"\\") + CString(plat::fromUtf8(file.filename().string()).c_str()));
    if (arguments.sections) options.nMaxSections = static_cast<LONG>(arguments.sections);
    if (arguments.limit > 0) {
        options.bFullSpeed = FALSE;
        options.dwSpeedLimit = static_cast<DWORD>(arguments.limit);
    }
    download.SetMirrorCheckInterval(0);
    download.SetEventCallback(&onEvent, nullptr);
    download.SetMessageCallback(&onLine, nullptr);
    {
        std::lock_guard hold(g_endLock);
        g_ended = false;
    }
    if (download.Start() != 0) return false;
    waitForEnd(download, arguments.progress);
    return download.IsComplete();
}

// The last part of an address's path, without its query, as the engine makes a plain file name of it: the file's
// name in the folder; empty when it names none (a device name such as "CON" or "nul.txt", or only dots).
std::string nameOf(const std::string& address) {
    const std::string path = address.substr(0, address.find_first_of("?#"));
    const std::string last = path.substr(path.find_last_of('/') + 1);
    const CString plain = MakePlainFileName(CString(plat::fromUtf8(last).c_str()));
    return plat::toUtf8(plat::view(plain.GetString()));
}

int fetchList(const Arguments& arguments) {
    std::ifstream list(arguments.address);
    if (!list) {
        std::fprintf(stderr, "vxget: cannot read the list %s\n", arguments.address.c_str());
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(arguments.target);
    plat::setDeviceRoot(folder);
    bool allComplete = true;
    for (std::string address; std::getline(list, address);) {
        if (address.empty()) continue;
        const std::string name = nameOf(address);
        if (name.empty()) {
            std::fprintf(stderr, "vxget: no file name for %s\n", address.c_str());
            allComplete = false;
            continue;
        }
        allComplete = fetch(address, folder / name, arguments) && allComplete;
    }
    return allComplete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) return usage();
    if (g_verbose) showEngineLog();
    if (arguments.list) return fetchList(arguments);
    const std::filesystem::path file = std::filesystem::absolute(arguments.target);
    plat::setDeviceRoot(file.parent_path());
    return fetch(arguments.address, file, arguments) ? 0 : 1;
}
