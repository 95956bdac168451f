// bench_startup: the real vexo started on a device root whose downloads list holds N downloads, timed from its
// exec to the Downloads page painted with its rows, as a user who opens the program to look at the list waits for
// it: once the main window is visible (Vexo opens on its Home page), the Downloads page is asked for as its tab
// asks, and a picture of the window is taken through the window server, which the window thread answers between
// its messages by painting the window and its children. The time to the Home page is printed beside it. Each
// size's list holds finished downloads as a heavy user's does (each with its sections, comment, group and the log
// its run wrote, made by the benchmarks' common generator); 0 is the empty list, and F+U lists F finished ones and
// U stopped part-way. Every listed file exists on the card, as in a list the user keeps. The list is made once,
// started once to settle (its files as a closed Vexo leaves them), and laid anew before every run. A second state
// is what a kill leaves: the settled list with a journal holding changes to one download in fifty since the list
// was last written whole; its start is timed too.
// Each start is cold where the machine allows it: the laid files are written through and the system's page cache
// (and its cached folders) dropped, as after a reboot; where dropping is not permitted, the program's own files
// (its binary, its data and the listed files) are evicted one by one, and the header says so. --warm keeps the
// cache (the run right after a previous one).
// Prints the median of several runs with their spread beside the goals (0.3 s at 10,000, 1 s at 50,000; 120 MiB
// resident at 50,000 and at 45,000+5,000), the median processor time the program had taken by then (all its
// threads: on a shared machine the wall clock waits for other programs too), the resident memory once the page is
// painted, and the time of the exit with nothing changed (wall and the processor time of the whole run). Given two
// programs (say before and after a change), runs them alternately and prints both with their ratio.
//
//   bench_startup [--vexo PROGRAM]... [--runs N] [--warm] [downloads]...   (0 10000 50000 45000+5000 unless given)
#include "AppServices.h"
#include "BenchDownloads.h"
#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadListFile.h"
#include "DownloadsManager.h"
#include "ListJournal.h"
#include "EngineJobView.h"
#include "Url.h"
#include "vxD.h"

#include "plat/DevicePath.h"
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
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
// The kill state's journal holds a change of one listed download in this many.
constexpr int kChangedOneIn = 50;

// A list of finished downloads and downloads stopped part-way.
struct ListSize {
    int finished = 0;
    int unfinished = 0;
    std::string label() const {
        return unfinished ? std::to_string(finished) + "+" + std::to_string(unfinished) : std::to_string(finished);
    }
};

const std::map<std::string, double> kGoalSeconds = {{"10000", 0.3}, {"50000", 1.0}};
const std::map<std::string, double> kGoalResidentMiB = {{"50000", 120.0}, {"45000+5000", 120.0}};

struct Options {
    std::vector<fs::path> programs;
    std::vector<ListSize> sizes;
    int runs = 5;
    bool warm = false;
};

// "N" or "F+U"; nullopt for anything else.
std::optional<ListSize> parseSize(const std::string& text) {
    const size_t plus = text.find('+');
    const std::string finished = text.substr(0, plus);
    const std::string unfinished = plus == std::string::npos ? "0" : text.substr(plus + 1);
    for (const std::string& part : {finished, unfinished})
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return ListSize{std::atoi(finished.c_str()), std::atoi(unfinished.c_str())};
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--vexo" && i + 1 < argc) {
            options.programs.push_back(fs::absolute(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--warm") {
            options.warm = true;
        } else if (const auto size = parseSize(arg)) {
            options.sizes.push_back(*size);
        } else {
            return std::nullopt;
        }
    }
    if (options.programs.empty()) options.programs.push_back(VEXO_PROGRAM);
    if (options.sizes.empty()) options.sizes = {{0, 0}, {10000, 0}, {50000, 0}, {45000, 5000}};
    return options;
}

class DeviceRoot {
public:
    explicit DeviceRoot(fs::path base) : m_base(std::move(base)) {}
    fs::path device() const { return m_base / "device"; }
    fs::path programFolder() const { return device() / "Program Files" / "Vexo"; }
    fs::path data() const { return programFolder() / "Data"; }
    fs::path settled(const std::string& state) const { return m_base / ("settled-" + state); }

    // A new file, not one written over: the program of the last run may still be mapped by its ending process.
    void install(const fs::path& program) const {
        fs::remove(programFolder() / "vexo");
        fs::copy_file(program, programFolder() / "vexo");
    }
    // The data folder as the settling start left it for that size.
    void layData(const std::string& state) const {
        fs::remove_all(data());
        fs::copy(settled(state), data(), fs::copy_options::recursive);
    }
    void keepData(const std::string& state) const {
        fs::remove_all(settled(state));
        fs::copy(data(), settled(state), fs::copy_options::recursive);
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

struct StartTimes {
    double home = 0;       // the main window painted on its Home page
    double downloads = 0;  // then the Downloads page painted with its rows
};

bool painted(HWND frame, Clock::time_point deadline) {
    plat::gfx::Surface picture;
    while (!plat::control::shot(frame, 0, picture))
        if (Clock::now() >= deadline) return false;
    return true;
}

// Seconds from exec to the Home page painted, and to the Downloads page painted; nullopt when the program never
// got there.
std::optional<StartTimes> timeStart(const DeviceRoot& root, pid_t& pid, HWND& frame) {
    const auto start = Clock::now();
    pid = spawnVexo(root);
    if (pid <= 0) return std::nullopt;
    const auto deadline = start + kStartLimit;
    frame = shownFrame(pid, deadline);
    if (!frame || !painted(frame, deadline)) return std::nullopt;
    StartTimes times;
    times.home = std::chrono::duration<double>(Clock::now() - start).count();
    LRESULT handled = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!plat::control::sendTo(frame, WM_COMMAND, ID_VIEW_DOWNLOADS, 0, handled, static_cast<DWORD>(std::max<long>(left, 1))) ||
        !painted(frame, deadline))
        return std::nullopt;
    times.downloads = std::chrono::duration<double>(Clock::now() - start).count();
    return times;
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

struct ExitTimes {
    double wall = 0;
    double cpuSeconds = 0;  // the whole run's processor time, all threads, as the ended process reports it
};

// The Exit command, as the user gives it: the program saves everything and ends. nullopt when it did not end.
std::optional<ExitTimes> exitVexo(pid_t pid, HWND frame) {
    const auto start = Clock::now();
    plat::control::postTo(frame, WM_COMMAND, ID_EXIT, 0);
    const auto deadline = start + kExitLimit;
    while (Clock::now() < deadline) {
        struct rusage usage {};
        if (::wait4(pid, nullptr, WNOHANG, &usage) == pid) {
            auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
            return ExitTimes{std::chrono::duration<double>(Clock::now() - start).count(),
                             seconds(usage.ru_utime) + seconds(usage.ru_stime)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    killVexo(pid);
    return std::nullopt;
}

std::string killState(const ListSize& size) { return size.label() + "-killed"; }

// Every listed download's file on the card, at its size (sparse): the rows find their files there.
bool layListedFiles(const DownloadSet& list) {
    for (const CRefPtr& download : list) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        CString devicePath;
        handle->GetLocalPath(devicePath);
        fs::path host;
        if (plat::mapPath(devicePath.GetString(), host) != 0) return false;
        std::error_code error;
        fs::create_directories(host.parent_path(), error);
        const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const ULONGLONG total = handle->GetKnownTotalSize();
        const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(total == ~0ULL ? 0 : total)) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized) return false;
    }
    return true;
}

// What a kill leaves after the settled list: a journal holding changes made since the list was written whole,
// written by the program's own journal.
bool makeKillState(const DeviceRoot& root, const ListSize& size) {
    root.layData(size.label());
    CGroupStore groups;
    if (!groups.Load()) return false;
    DownloadSet list;
    CListJournal journal(kDownloadListName);
    journal.Load(list, groups);
    if (list.size() != static_cast<size_t>(size.finished + size.unfinished)) return false;
    for (size_t i = 0; i < list.size(); i += kChangedOneIn) {
        EntryOf(list[i])->SetComment(u"changed before the kill");
        journal.Note(list[i]);
    }
    std::mutex lock;
    if (!journal.Save(lock, list, false) || !journal.FlushToDisk(lock, list)) return false;
    root.keepData(killState(size));
    return true;
}

// The list written with its files on the card, then one start and exit, so that every run finds the files a
// closed Vexo leaves; then the kill state made from them.
bool settle(const DeviceRoot& root, const ListSize& size, const fs::path& program) {
    fs::remove_all(root.data());
    fs::create_directories(root.data());
    std::mt19937 random(2160);
    {
        CGroupStore groups;
        groups.CreateDefaultGroups();
        const DownloadSet list = MakeBenchDownloadList(size.finished, size.unfinished, random, groups);
        if (list.size() != static_cast<size_t>(size.finished + size.unfinished) || !layListedFiles(list) ||
            !groups.Save() || !SaveDownloadList(list, kDownloadListName))
            return false;
    }
    root.install(program);
    pid_t pid = -1;
    HWND frame = nullptr;
    if (!timeStart(root, pid, frame)) {
        if (pid > 0) killVexo(pid);
        return false;
    }
    if (!exitVexo(pid, frame)) return false;
    root.keepData(size.label());
    return makeKillState(root, size);
}

// How the starts find the page cache.
enum class Cache { Warm, Dropped, ProgramFilesEvicted };

// Writes every file under folder through to the disk and, when evict is set, drops its cached pages.
void writeThrough(const fs::path& folder, bool evict) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        if (evict) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Makes the next start cold: the device's files written through, then the whole page cache dropped (as after a
// reboot), or where that is not permitted the device's own files evicted. Returns what it could do.
Cache makeCold(const DeviceRoot& root) {
    writeThrough(root.device(), false);
    {
        std::ofstream drop("/proc/sys/vm/drop_caches");
        if (drop << "3" << std::flush) return Cache::Dropped;
    }
    writeThrough(root.device(), true);
    return Cache::ProgramFilesEvicted;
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

// One program's runs at one size.
struct Samples {
    std::vector<double> home, downloads, cpu, residentMiB, exit, exitCpu;
    std::vector<double> killedHome, killedDownloads, killedCpu;  // the starts from the kill state
    int listRewrites = 0;  // exits with nothing changed that wrote downloads.sav anew
    int stuck = 0;         // starts that never reached the Downloads page, exits that never ended (killed)
};

// "median (min-max)", each number with the given decimals.
std::string spread(const std::vector<double>& values, int decimals) {
    if (values.empty()) return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, median(values), decimals, *low, decimals, *high);
    return text;
}

void reportLine(const char* what, const std::vector<Samples>& samples, std::vector<double> Samples::*field,
                int decimals, const char* unit, std::optional<double> goal) {
    std::printf("%8s %-18s", "", what);
    for (size_t p = 0; p < samples.size(); ++p) {
        const std::vector<double>& values = samples[p].*field;
        std::printf("  %s%s %s", samples.size() > 1 ? ("[" + std::to_string(p + 1) + "] ").c_str() : "",
                    spread(values, decimals).c_str(), unit);
        if (goal && !values.empty())
            std::printf(" (%s %g %s)", median(values) <= *goal ? "within" : "OVER", *goal, unit);
    }
    if (samples.size() > 1 && !(samples[0].*field).empty() && !(samples[1].*field).empty())
        std::printf("  ratio [2]/[1] %.2f", median(samples[1].*field) / median(samples[0].*field));
    std::printf("\n");
}

std::optional<double> goalAt(const std::map<std::string, double>& goals, const std::string& size) {
    const auto goal = goals.find(size);
    return goal == goals.end() ? std::nullopt : std::optional<double>(goal->second);
}

void report(const ListSize& size, const std::vector<Samples>& samples) {
    std::printf("%s downloads\n", size.label().c_str());
    reportLine("Home page", samples, &Samples::home, 3, "s", std::nullopt);
    reportLine("Downloads page", samples, &Samples::downloads, 3, "s", goalAt(kGoalSeconds, size.label()));
    reportLine("processor", samples, &Samples::cpu, 3, "s", std::nullopt);
    reportLine("resident", samples, &Samples::residentMiB, 1, "MiB", goalAt(kGoalResidentMiB, size.label()));
    reportLine("exit, no change", samples, &Samples::exit, 3, "s", std::nullopt);
    reportLine("exit processor", samples, &Samples::exitCpu, 3, "s", std::nullopt);
    reportLine("killed: Home", samples, &Samples::killedHome, 3, "s", std::nullopt);
    reportLine("killed: Downloads", samples, &Samples::killedDownloads, 3, "s", std::nullopt);
    reportLine("killed: processor", samples, &Samples::killedCpu, 3, "s", std::nullopt);
    std::printf("%8s %-18s", "", "list rewritten");
    for (size_t p = 0; p < samples.size(); ++p)
        std::printf("  %s%d of %zu exits, %d runs stuck",
                    samples.size() > 1 ? ("[" + std::to_string(p + 1) + "] ").c_str() : "", samples[p].listRewrites,
                    samples[p].exit.size(), samples[p].stuck);
    std::printf("\n");
}

// What identifies the list file on disk: a rewrite (through a new file and a rename) gives it another inode.
std::string listFileIdentity(const DeviceRoot& root) {
    struct stat status {};
    if (::stat((root.data() / "downloads.sav").c_str(), &status) != 0) return "";
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

struct Started {
    pid_t pid = -1;
    HWND frame = nullptr;
    StartTimes times;
    double cpu = 0;  // seconds of processor time by then
};

// One start, measured; nullopt (counted as stuck) when it never reached the Downloads page.
std::optional<Started> measuredStart(const DeviceRoot& root, Samples& samples) {
    Started started;
    const auto times = timeStart(root, started.pid, started.frame);
    if (!times) {
        if (started.pid > 0) killVexo(started.pid);
        ++samples.stuck;
        return std::nullopt;
    }
    started.times = *times;
    started.cpu = cpuSeconds(started.pid);
    return started;
}

// One start from the settled list, measured, then the exit with nothing changed, measured.
void run(const DeviceRoot& root, Samples& samples) {
    const auto started = measuredStart(root, samples);
    if (!started) return;
    samples.home.push_back(started->times.home);
    samples.downloads.push_back(started->times.downloads);
    samples.cpu.push_back(started->cpu);
    samples.residentMiB.push_back(residentKiB(started->pid) / 1024.0);
    const std::string before = listFileIdentity(root);
    if (const auto exited = exitVexo(started->pid, started->frame)) {
        samples.exit.push_back(exited->wall);
        samples.exitCpu.push_back(std::max(0.0, exited->cpuSeconds - started->cpu));
        if (listFileIdentity(root) != before) ++samples.listRewrites;
    } else {
        ++samples.stuck;
    }
}

// One start from the kill state, measured; its exit (which writes the journal's changes into the list) is not.
void runKilled(const DeviceRoot& root, Samples& samples) {
    const auto started = measuredStart(root, samples);
    if (!started) return;
    samples.killedHome.push_back(started->times.home);
    samples.killedDownloads.push_back(started->times.downloads);
    samples.killedCpu.push_back(started->cpu);
    if (!exitVexo(started->pid, started->frame)) ++samples.stuck;
}

const char* cacheText(Cache cache) {
    switch (cache) {
        case Cache::Warm: return "warm page cache (--warm)";
        case Cache::Dropped: return "cold: written through and the page cache dropped before each start";
        case Cache::ProgramFilesEvicted:
            return "cold for the program's own files only: the system did not let its page cache be dropped, so "
                   "shared libraries and fonts stay cached";
    }
    return "";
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
    std::printf("start to the Downloads page painted with its rows, median (min-max) of %d runs (each program in turn); "
                "load average %s",
                options->runs, loadAverage().c_str());
    Cache cache = Cache::Warm;
    // Lays the state and the program, then makes the start cold unless asked not to.
    auto lay = [&](size_t which, const std::string& state) {
        root.install(options->programs[which]);
        root.layData(state);
        if (!options->warm) cache = makeCold(root);
    };
    int status = 0;
    for (const ListSize& size : options->sizes) {
        if (!settle(root, size, options->programs.back())) {
            std::fprintf(stderr, "vexo did not start and end on a list of %s downloads\n", size.label().c_str());
            status = 1;
            break;
        }
        std::vector<Samples> samples(options->programs.size());
        for (int round = 0; round < options->runs; ++round)
            for (size_t p = 0; p < options->programs.size(); ++p) {
                const size_t which = round % 2 == 0 ? p : options->programs.size() - 1 - p;
                lay(which, size.label());
                run(root, samples[which]);
                lay(which, killState(size));
                runKilled(root, samples[which]);
            }
        if (std::any_of(samples.begin(), samples.end(), [](const Samples& s) { return s.downloads.empty(); })) {
            std::fprintf(stderr, "vexo never showed its Downloads page on a list of %s downloads\n",
                         size.label().c_str());
            status = 1;
            break;
        }
        report(size, samples);
    }
    std::printf("%s\n", cacheText(cache));
    fs::remove_all(base);
    return status;
}
