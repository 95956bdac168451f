// bench_install: the device installer on cabinets of many files of 1 KiB (3,000 and 10,000 unless given): the
// time to install and to remove each, as wall time and as the processor time the program took (user and system,
// which a busy machine changes less), the time per file (flat when the work grows with the number of files, rising
// when it grows faster), and beside it the floor: gcab unpacking the cabinet, `cp -r` of the unpacked files and
// `rm -r` of the copy (coreutils, default settings). Beside the removal, two more on a fresh install each: `rm -r`
// of the installed files, and the system calls alone that a removal must make for each file (see CallsAlone).
// Each measure runs --rounds times (5 unless given), all of them once a round, and shows its median with the
// spread; a run over twice its median is named. With --before PATH, that installer (an older build) runs the same
// cabinets in each round too, so one run shows before and after.
//
//   bench_install [--before CABINSTALL] [--rounds N] [files...]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Took {
    double wall = 0;
    double cpu = 0;  // user and system
};

// Runs a program to its end with its output dropped; its exit code and what it took.
int Run(const std::vector<std::string>& args, Took* took = nullptr) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (started != 0 || ::wait4(pid, &status, 0, &usage) < 0) return -1;
    if (took) {
        took->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        took->cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Took Measure(const std::vector<std::string>& args) {
    Took took;
    if (Run(args, &took) != 0) std::fprintf(stderr, "bench_install: %s %s failed\n", args[0].c_str(), args[1].c_str());
    return took;
}

// A cabinet of count small files, each named in its description, in ten folders.
fs::path MakeCabinet(const fs::path& stage, int count) {
    fs::create_directories(stage);
    std::ofstream description(stage / "_setup.ini");
    description << "[Application]\nName=Many\nInstallDir=%CE1%\\Many\n[Files]\n";
    std::vector<std::string> args = {GCAB, "-c", "-n", "-z", (stage / "many.cab").string(),
                                     (stage / "_setup.ini").string()};
    for (int i = 0; i < count; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        description << name << "=%InstallDir%\\Part" << i % 10 << "\n";
        std::ofstream(stage / name) << std::string(1024, char('a' + i % 26));
        args.push_back((stage / name).string());
    }
    description.close();
    if (Run(args) != 0) std::fprintf(stderr, "bench_install: gcab could not make the cabinet\n");
    return stage / "many.cab";
}

// The runs of one measure, and what a reader compares: the median and the spread of wall and processor time.
struct Runs {
    std::vector<Took> took;
    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::vector<double> Walls() const {
        std::vector<double> walls;
        for (const Took& t : took) walls.push_back(t.wall);
        return walls;
    }
    double Wall() const { return Median(Walls()); }
    double Cpu() const {
        std::vector<double> cpus;
        for (const Took& t : took) cpus.push_back(t.cpu);
        return Median(cpus);
    }
};

// Median wall and processor time of the runs, the spread of wall time, and every run over twice the median.
void Print(const char* what, int count, const Runs& runs) {
    const auto walls = runs.Walls();
    const auto [least, most] = std::minmax_element(walls.begin(), walls.end());
    std::printf("  %-20s wall %7.2f s (%6.1f us/file, %.2f-%.2f)   cpu %6.2f s (%6.1f us/file)", what, runs.Wall(),
                runs.Wall() / count * 1e6, *least, *most, runs.Cpu(), runs.Cpu() / count * 1e6);
    for (const double wall : walls)
        if (wall > 2 * runs.Wall()) std::printf("  run of %.2f s over twice the median", wall);
    std::printf("\n");
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The system calls that a removal makes for each file, and nothing else: open, look, read it to compare it with
// its record, the delete rule's gate and its check for an open that denies delete, unlink, close; then each
// emptied folder. On as many workers as the removal takes (one a processor this process may use, four at most and
// one a folder at most), each taking the next folder left. No program start, registry or record either: what a removal of
// these files can never go below.
Took CallsAlone(const fs::path& top) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(top))
        if (entry.is_directory()) folders.push_back(entry.path());
    cpu_set_t usable;
    const size_t processors = ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    const size_t workers = std::max<size_t>(1, std::min({processors, size_t(4), folders.size()}));
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::atomic<size_t> next{0};
    auto work = [&] {
        static thread_local char block[1 << 16];
        for (size_t at = next++; at < folders.size(); at = next++) {
            const int folder = ::open(folders[at].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* listing = ::opendir(folders[at].c_str());
            std::vector<std::string> names;
            while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
                if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
            if (listing) ::closedir(listing);
            for (const std::string& name : names) {
                const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOATIME);
                struct stat st {};
                ::fstat(file, &st);
                if (::read(file, block, sizeof block) < 0) std::perror("read");
                ::flock(file, LOCK_EX);
                struct flock held {};
                held.l_type = F_WRLCK;
                held.l_start = 0x7FFF'FFFF'0000'0000;
                held.l_len = 1;
                ::fcntl(file, F_OFD_GETLK, &held);
                ::unlinkat(folder, name.c_str(), 0);
                ::close(file);
            }
            ::close(folder);
            ::rmdir(folders[at].c_str());
        }
    };
    std::vector<std::thread> others;
    for (size_t worker = 1; worker < workers; ++worker) others.emplace_back(work);
    work();
    for (std::thread& other : others) other.join();
    ::rmdir(top.c_str());
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpuStart};
}

// A fresh device of its own with the cabinet installed; the folder the install made.
fs::path InstallOnly(const fs::path& cabinet, const fs::path& device) {
    std::error_code ec;
    fs::remove_all(device, ec);
    fs::create_directories(device);
    ::setenv("DEVICE_ROOT", device.c_str(), 1);
    Measure({CABINSTALL, cabinet.string()});
    return device / "Program Files" / "Many";
}

// One installer on the cabinet, in a fresh device of its own: install, then removal.
void InstallAndRemove(const std::string& installer, const fs::path& cabinet, const fs::path& device, Runs& install,
                      Runs& removal) {
    std::error_code ec;
    fs::remove_all(device, ec);
    fs::create_directories(device);
    ::setenv("DEVICE_ROOT", device.c_str(), 1);
    install.took.push_back(Measure({installer, cabinet.string()}));
    removal.took.push_back(Measure({installer, "--uninstall", "Many"}));
}

void Compare(const fs::path& work, int count, int rounds, const std::string& before) {
    const std::string tag = std::to_string(count);
    const fs::path cabinet = MakeCabinet(work / ("stage-" + tag), count);
    const fs::path unpacked = work / ("gcab-" + tag);
    fs::create_directories(unpacked);
    Runs gcab;
    gcab.took.push_back(Measure({GCAB, "-x", "-C", unpacked.string(), cabinet.string()}));
    std::printf("%d files of 1 KiB, medians of %d rounds (wall spread min-max)\n", count, rounds);
    Runs oldInstall, oldRemoval, install, removal, copy, remove, removeInstalled, callsAlone;
    // Each round runs every measure once, so that a busy moment of the machine falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        if (!before.empty()) InstallAndRemove(before, cabinet, work / ("device-before-" + tag), oldInstall, oldRemoval);
        InstallAndRemove(CABINSTALL, cabinet, work / ("device-" + tag), install, removal);
        const fs::path copyTarget = work / ("cp-" + tag) / "Program Files";
        fs::create_directories(copyTarget);
        copy.took.push_back(Measure({"cp", "-r", unpacked.string(), (copyTarget / "Many").string()}));
        remove.took.push_back(Measure({"rm", "-r", (copyTarget / "Many").string()}));
        removeInstalled.took.push_back(Measure({"rm", "-r", InstallOnly(cabinet, work / ("device-rm-" + tag))}));
        callsAlone.took.push_back(CallsAlone(InstallOnly(cabinet, work / ("device-calls-" + tag))));
    }
    if (!before.empty()) {
        Print("install (before)", count, oldInstall);
        Print("removal (before)", count, oldRemoval);
    }
    Print("install", count, install);
    Print("removal", count, removal);
    Print("gcab -x", count, gcab);
    Print("cp -r", count, copy);
    Print("rm -r", count, remove);
    Print("rm -r of an install", count, removeInstalled);
    Print("calls alone", count, callsAlone);
    if (!before.empty())
        std::printf("  now/before: install wall %.2fx cpu %.2fx, removal wall %.2fx cpu %.2fx\n",
                    install.Wall() / oldInstall.Wall(), install.Cpu() / oldInstall.Cpu(),
                    removal.Wall() / oldRemoval.Wall(), removal.Cpu() / oldRemoval.Cpu());
    std::printf("  install/cp -r: wall %.2fx cpu %.2fx (goal 2x)   removal/rm -r: wall %.2fx cpu %.2fx (goal 1.5x)\n",
                install.Wall() / copy.Wall(), install.Cpu() / copy.Cpu(), removal.Wall() / remove.Wall(),
                removal.Cpu() / remove.Cpu());
    std::printf("  removal/rm -r of an install: wall %.2fx   calls alone/rm -r: wall %.2fx\n",
                removal.Wall() / removeInstalled.Wall(), callsAlone.Wall() / remove.Wall());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string before;
    std::vector<int> counts;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--before") && i + 1 < argc) before = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {3000, 10000};
    const fs::path work = fs::temp_directory_path() / ("bench_install-" + std::to_string(::getpid()));
    for (const int count : counts) Compare(work, count, rounds, before);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
