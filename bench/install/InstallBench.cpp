// bench_install: the device installer on cabinets of many small files (3,000, 10,000 and 30,000 unless given):
// the time to install and to remove each, as wall time and as the processor time the program took (user and
// system, which a busy machine changes less), the time per file (flat when the work grows with the number of
// files, rising when it grows faster), and beside it the floor: gcab unpacking the cabinet, and `cp -r` of the
// unpacked files (coreutils, default settings) into a fresh device. With --before PATH, that installer (an older
// build) runs the same cabinets first, so one run shows before and after.
//
//   bench_install [--before CABINSTALL] [files...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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
        std::ofstream(stage / name) << "the bytes of file " << i << "\n";
        args.push_back((stage / name).string());
    }
    description.close();
    if (Run(args) != 0) std::fprintf(stderr, "bench_install: gcab could not make the cabinet\n");
    return stage / "many.cab";
}

void Print(const char* what, int count, const Took& took) {
    std::printf("  %-22s wall %8.2f s (%7.1f us/file)   cpu %7.2f s (%6.1f us/file)\n", what, took.wall,
                took.wall / count * 1e6, took.cpu, took.cpu / count * 1e6);
}

// One installer on the cabinet, in a device of its own: install, then removal.
std::pair<Took, Took> InstallAndRemove(const std::string& installer, const fs::path& cabinet, const fs::path& device) {
    fs::create_directories(device);
    ::setenv("DEVICE_ROOT", device.c_str(), 1);
    const Took install = Measure({installer, cabinet.string()});
    const Took removal = Measure({installer, "--uninstall", "Many"});
    return {install, removal};
}

void Compare(const fs::path& work, int count, const std::string& before) {
    const std::string tag = std::to_string(count);
    const fs::path cabinet = MakeCabinet(work / ("stage-" + tag), count);
    std::printf("%d files\n", count);
    std::pair<Took, Took> old;
    if (!before.empty()) {
        old = InstallAndRemove(before, cabinet, work / ("device-before-" + tag));
        Print("install (before)", count, old.first);
        Print("removal (before)", count, old.second);
    }
    const auto now = InstallAndRemove(CABINSTALL, cabinet, work / ("device-" + tag));
    Print("install", count, now.first);
    Print("removal", count, now.second);

    const fs::path unpacked = work / ("gcab-" + tag);
    fs::create_directories(unpacked);
    const Took gcab = Measure({GCAB, "-x", "-C", unpacked.string(), cabinet.string()});
    Print("gcab -x", count, gcab);
    const fs::path copyTarget = work / ("cp-" + tag) / "Program Files";
    fs::create_directories(copyTarget);
    const Took copy = Measure({"cp", "-r", unpacked.string(), (copyTarget / "Many").string()});
    Print("cp -r", count, copy);
    if (!before.empty())
        std::printf("  install now/before: wall %.2fx cpu %.2fx\n", now.first.wall / old.first.wall,
                    now.first.cpu / old.first.cpu);
    std::printf("  install/(gcab -x + cp -r): wall %.1fx cpu %.1fx\n", now.first.wall / (gcab.wall + copy.wall),
                now.first.cpu / (gcab.cpu + copy.cpu));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string before;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--before") && i + 1 < argc) before = argv[++i];
        else counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {3000, 10000, 30000};
    const fs::path work = fs::temp_directory_path() / ("bench_install-" + std::to_string(::getpid()));
    for (const int count : counts) Compare(work, count, before);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
