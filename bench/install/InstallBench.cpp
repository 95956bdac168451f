// bench_install: the device installer on cabinets of many small files (1,000, 3,000 and 10,000 unless given):
// the time to install and to remove each (the processor time the program took, user and system, which a busy
// machine changes less than the wall time), the time per file (flat when the work grows with the number of
// files, rising when it grows faster), and gcab unpacking the same cabinet beside it, with the ratio.
//
//   bench_install [files...]
#include <cstdio>
#include <cstdlib>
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

// Runs a program to its end with its output dropped; its exit code, and the processor time it took in seconds.
int Run(const std::vector<std::string>& args, double* seconds = nullptr) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (started != 0 || ::wait4(pid, &status, 0, &usage) < 0) return -1;
    if (seconds)
        *seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const std::vector<std::string>& args) {
    double seconds = 0;
    if (Run(args, &seconds) != 0) std::fprintf(stderr, "bench_install: %s failed\n", args[0].c_str());
    return seconds;
}

// A cabinet of count small files, each named in its description.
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

void Measure(const fs::path& work, int count) {
    const fs::path cabinet = MakeCabinet(work / ("stage-" + std::to_string(count)), count);
    const fs::path device = work / ("device-" + std::to_string(count));
    fs::create_directories(device);
    ::setenv("DEVICE_ROOT", device.c_str(), 1);
    const double install = Seconds({CABINSTALL, cabinet.string()});
    const double removal = Seconds({CABINSTALL, "--uninstall", "Many"});
    const fs::path unpacked = work / ("gcab-" + std::to_string(count));
    fs::create_directories(unpacked);
    const double gcab = Seconds({GCAB, "-x", "-C", unpacked.string(), cabinet.string()});
    std::printf("%6d files  install %7.2f s (%6.1f us/file)  removal %7.2f s (%6.1f us/file)  gcab -x %6.2f s  "
                "install/gcab %6.1fx\n",
                count, install, install / count * 1e6, removal, removal / count * 1e6, gcab, install / gcab);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1000, 3000, 10000};
    const fs::path work = fs::temp_directory_path() / ("bench_install-" + std::to_string(::getpid()));
    for (const int count : counts) Measure(work, count);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
