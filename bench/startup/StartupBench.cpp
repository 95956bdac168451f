// bench_startup: the real vexo started on a device root whose downloads list holds N downloads, timed from its
// exec to its main window shown and painted: once the window is visible, a picture of it is taken through the
// window server, which the window thread answers between its messages, after its start, by painting the window
// and its children. Vexo opens on its Home page; the Downloads list is built from the loaded list at start. Each
// size's list holds finished downloads as a heavy user's does (each with its sections, log, comment and group,
// made by the benchmarks' common generator); 0 is the empty list. It is made once, started once to settle (its
// files as a closed Vexo leaves them), and laid anew before every run.
// Prints the median of several runs beside the goals (0.5 s at 10,000, 2 s at 50,000), the median processor time
// the program had taken by then (all its threads: on a shared machine the wall clock waits for other programs too),
// and the median resident memory once the window is painted. Given two programs (say before and after a change), runs them alternately and
// prints both with their ratio.
//
//   bench_startup [--vexo PROGRAM]... [--runs N] [downloads]...     (0 10000 50000 unless given)
#include "AppServices.h"
#include "BenchDownloads.h"
#include "CommandIds.h"
#include "EngineJobView.h"
#include "Url.h"
#include "vxD.h"

#include "plat/DeviceRoot.h"
#include "plat/Messages.h"
#include "plat/WindowControl.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kExitLimit = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(1);
constexpr const char16_t* kFrameClass = u"WCE_VEXO2_CLASS";
const std::map<int, double> kGoalSeconds = {{10000, 0.5}, {50000, 2.0}};

struct Options {
    std::vector<fs::path> programs;
    std::vector<int> counts;
    int runs = 5;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--vexo" && i + 1 < argc) {
            options.programs.push_back(fs::absolute(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            options.counts.push_back(std::atoi(arg.c_str()));
        } else {
            return std::nullopt;
        }
    }
    if (options.programs.empty()) options.programs.push_back(VEXO_PROGRAM);
    if (options.counts.empty()) options.counts = {0, 10000, 50000};
    return options;
}

class DeviceRoot {
public:
    explicit DeviceRoot(fs::path base) : m_base(std::move(base)) {}
    fs::path device() const { return m_base / "device"; }
    fs::path programFolder() const { return device() / "Program Files" / "Vexo"; }
    fs::path data() const { return programFolder() / "Data"; }
    fs::path settled(int count) const { return m_base / ("settled-" + std::to_string(count)); }

    // A new file, not one written over: the program of the last run may still be mapped by its ending process.
    void install(const fs::path& program) const {
        fs::remove(programFolder() / "vexo");
        fs::copy_file(program, programFolder() / "vexo");
    }
    // The data folder as the settling start left it for that size.
    void layData(int count) const {
        fs::remove_all(data());
        fs::copy(settled(count), data(), fs::copy_options::recursive);
    }
    void keepData(int count) const {
        fs::remove_all(settled(count));
        fs::copy(data(), settled(count), fs::copy_options::recursive);
    }

private:
    fs::path m_base;
};

pid_t spawnVexo(const DeviceRoot& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string program = (root.programFolder() / "vexo").string();
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The program's main window once it is shown, or null when the program ended or the limit passed.
HWND shownFrame(pid_t pid, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        for (const auto& window : plat::control::topLevelWindows())
            if (window.processId == static_cast<DWORD>(pid) && window.visible && window.className == kFrameClass)
                return window.hwnd;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return nullptr;
        std::this_thread::sleep_for(kPoll);
    }
    return nullptr;
}

// Seconds from exec to the window painted; nullopt when the program never got there.
std::optional<double> timeStart(const DeviceRoot& root, pid_t& pid, HWND& frame) {
    const auto start = Clock::now();
    pid = spawnVexo(root);
    if (pid <= 0) return std::nullopt;
    const auto deadline = start + kStartLimit;
    frame = shownFrame(pid, deadline);
    if (!frame) return std::nullopt;
    plat::gfx::Surface picture;
    while (!plat::control::shot(frame, 0, picture))
        if (Clock::now() >= deadline) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of processor time all the process's threads have had so far, from the scheduler's own count.
double cpuSeconds(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    unsigned long long nanoseconds = 0;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        if (schedstat >> onCpu) nanoseconds += onCpu;
    }
    return nanoseconds / 1e9;
}

// The process's resident memory in KiB, from its status file; 0 when it cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void killVexo(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The Exit command, as the user gives it: the program saves everything and ends.
bool exitVexo(pid_t pid, HWND frame) {
    plat::control::postTo(frame, WM_COMMAND, ID_EXIT, 0);
    const auto deadline = Clock::now() + kExitLimit;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    killVexo(pid);
    return false;
}

// The list written, then one start and exit, so that every run finds the files a closed Vexo leaves.
bool settle(const DeviceRoot& root, int count, const fs::path& program) {
    fs::remove_all(root.data());
    fs::create_directories(root.data());
    std::mt19937 random(2160);
    if (!SaveBenchDownloadList(count, random)) return false;
    root.install(program);
    pid_t pid = -1;
    HWND frame = nullptr;
    if (!timeStart(root, pid, frame)) {
        if (pid > 0) killVexo(pid);
        return false;
    }
    if (!exitVexo(pid, frame)) return false;
    root.keepData(count);
    return true;
}

// The machine's load average over the last minute, five and fifteen, as the system gives it.
std::string loadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + "\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void prepareGenerator(const DeviceRoot& root) {
    ::setenv("DEVICE_ROOT", root.device().c_str(), 1);
    ::setenv("PLAT_DISPLAY", "headless", 1);
    plat::setDeviceRoot(root.device());
    InstallDownloadJobFactory();
    InstallEngineJobView();
    InstallUrlPathDecoder();
    AppServices services;
    services.dataFilePath = [](LPCTSTR name) { return CString(u"\\Program Files\\Vexo\\Data\\") + name; };
    SetAppServices(services);
}

void report(int count, const Options& options, const std::vector<std::vector<double>>& times,
            const std::vector<std::vector<double>>& cpu, const std::vector<std::vector<double>>& residentMiB) {
    const auto goal = kGoalSeconds.find(count);
    std::printf("%6d downloads:", count);
    for (size_t p = 0; p < times.size(); ++p) {
        std::printf("  %s %.3f s", options.programs.size() > 1 ? ("[" + std::to_string(p + 1) + "]").c_str() : "",
                    median(times[p]));
        if (goal != kGoalSeconds.end())
            std::printf(" (%s %.1f s)", median(times[p]) <= goal->second ? "within" : "OVER", goal->second);
    }
    if (times.size() > 1) std::printf("  ratio [2]/[1] %.2f", median(times[1]) / median(times[0]));
    std::printf("\n%6s processor:", "");
    for (size_t p = 0; p < cpu.size(); ++p)
        std::printf("  %s %.3f s", cpu.size() > 1 ? ("[" + std::to_string(p + 1) + "]").c_str() : "", median(cpu[p]));
    if (cpu.size() > 1) std::printf("  ratio [2]/[1] %.2f", median(cpu[1]) / median(cpu[0]));
    std::printf("\n%6s resident:", "");
    for (size_t p = 0; p < residentMiB.size(); ++p)
        std::printf("  %s %.1f MiB", residentMiB.size() > 1 ? ("[" + std::to_string(p + 1) + "]").c_str() : "",
                    median(residentMiB[p]));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: bench_startup [--vexo PROGRAM]... [--runs N] [downloads]...\n");
        return 2;
    }
    std::string base = (fs::temp_directory_path() / "vexo-bench-startup-XXXXXX").string();
    if (!::mkdtemp(base.data())) return 1;
    const DeviceRoot root(base);
    fs::create_directories(root.data());
    prepareGenerator(root);
    for (size_t p = 0; p < options->programs.size(); ++p)
        std::printf("[%zu] %s\n", p + 1, options->programs[p].c_str());
    std::printf("start to a painted window, median of %d runs (each program in turn); load average %s",
                options->runs, loadAverage().c_str());
    int status = 0;
    for (int count : options->counts) {
        if (!settle(root, count, options->programs.back())) {
            std::fprintf(stderr, "vexo did not start and end on a list of %d downloads\n", count);
            status = 1;
            break;
        }
        std::vector<std::vector<double>> times(options->programs.size());
        std::vector<std::vector<double>> cpu(options->programs.size());
        std::vector<std::vector<double>> residentMiB(options->programs.size());
        for (int run = 0; run < options->runs; ++run)
            for (size_t p = 0; p < options->programs.size(); ++p) {
                const size_t which = run % 2 == 0 ? p : options->programs.size() - 1 - p;
                root.install(options->programs[which]);
                root.layData(count);
                pid_t pid = -1;
                HWND frame = nullptr;
                const auto seconds = timeStart(root, pid, frame);
                if (seconds) {
                    cpu[which].push_back(cpuSeconds(pid));
                    residentMiB[which].push_back(residentKiB(pid) / 1024.0);
                }
                if (pid > 0) killVexo(pid);
                if (seconds) times[which].push_back(*seconds);
            }
        if (std::any_of(times.begin(), times.end(), [](const auto& t) { return t.empty(); })) {
            std::fprintf(stderr, "vexo never showed its window on a list of %d downloads\n", count);
            status = 1;
            break;
        }
        report(count, *options, times, cpu, residentMiB);
    }
    fs::remove_all(base);
    return status;
}
