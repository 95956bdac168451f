// bench_nonagrid: puzzles per second of Nonagrid's generator at each level, beside qqwing (run as a process) at
// its nearest difficulty, in one run. Writes our puzzles, one line of 81 characters each ('.' empty), to a file.
//   bench_nonagrid <puzzles file> [puzzles per level, default 200] [seed, default 1]
#include "nonagrid/Engine.h"
#include "nonagrid/Generator.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Level {
    int level;
    const char* name;
    const char* qqwingDifficulty;
};

const Level kLevels[] = {
    {0, "Easy", "simple"}, {1, "Medium", "easy"}, {2, "Hard", "intermediate"}, {3, "Expert", "expert"},
    {5, "type 5", "expert"},
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string boardText() {
    std::string line(kCellCount, '.');
    for (int cell = 0; cell < kCellCount; ++cell)
        if (int digit = DigitOf(Engine().board[cell])) line[cell] = char('0' + digit);
    return line;
}

// Runs qqwing for `count` puzzles; the number of puzzle lines it printed, -1 when it could not run.
int runQqwing(const char* difficulty, int count) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string countText = std::to_string(count);
    std::vector<char*> argv = {const_cast<char*>("qqwing"), const_cast<char*>("--generate"),
                               const_cast<char*>(countText.c_str()), const_cast<char*>("--difficulty"),
                               const_cast<char*>(difficulty), const_cast<char*>("--one-line"), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "qqwing", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    int lines = 0;
    char buffer[1 << 16];
    for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;)
        for (ssize_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
    close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <puzzles file> [puzzles per level] [seed]\n", argv[0]);
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1;
    std::ofstream puzzles(argv[1]);
    if (!puzzles) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    InitEngine();
    NextRandom(seed);
    std::printf("%-8s %6s %12s %14s %12s %8s\n", "level", "count", "ours/s", "qqwing", "qqwing/s", "ratio");
    for (const Level& level : kLevels) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            GeneratePuzzle(level.level);
            puzzles << boardText() << '\n';
        }
        const double ours = count / secondsSince(start);
        const auto peerStart = Clock::now();
        const int made = runQqwing(level.qqwingDifficulty, count);
        const double peer = made > 0 ? made / secondsSince(peerStart) : 0;
        std::printf("%-8s %6d %12.1f %14s %12.1f %8.2f\n", level.name, count, ours, level.qqwingDifficulty, peer,
                    peer > 0 ? ours / peer : 0.0);
    }
    FreeEngine();
    return 0;
}
