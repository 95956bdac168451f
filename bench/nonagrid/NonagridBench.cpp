// bench_nonagrid: Nonagrid's generator beside qqwing (Debian), like with like. For each of our levels it makes N
// puzzles and times them, has qqwing rate them (its classes simple, easy, intermediate, expert) and count their
// solutions, then sets our rate against the rate at which qqwing, generating N puzzles of each class in one process
// (--generate N, its own in-process time), would make the same mix of classes. Puzzles per second, the rating
// mix, the ratio per level and whether every puzzle is unique are printed; our puzzles, one line of 81 characters
// each ('.' empty), go to a file.
//   bench_nonagrid <puzzles file> [puzzles per level, default 200] [seed, default 1]
#include "nonagrid/Engine.h"
#include "nonagrid/Generator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Level {
    int level;
    const char* name;
};
const Level kLevels[] = {{0, "Easy"}, {1, "Medium"}, {2, "Hard"}, {3, "Expert"}, {5, "type 5"}};

// qqwing's classes, as its --difficulty takes them and as its rating prints them.
constexpr int kClasses = 4;
const std::array<const char*, kClasses> kClassArgs = {"simple", "easy", "intermediate", "expert"};
const std::array<const char*, kClasses> kClassNames = {"Simple", "Easy", "Intermediate", "Expert"};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string boardText() {
    std::string line(kCellCount, '.');
    for (int cell = 0; cell < kCellCount; ++cell)
        if (int digit = DigitOf(Engine().board[cell])) line[std::size_t(cell)] = char('0' + digit);
    return line;
}

// Runs qqwing with the arguments (and standard input from a file when given); its output lines, or nothing when it
// could not run or failed.
std::optional<std::vector<std::string>> runQqwing(std::vector<std::string> args, const char* input = nullptr) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    args.insert(args.begin(), "qqwing");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "qqwing", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[1 << 16];
    for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, std::size_t(got));
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// qqwing's rate for one class: puzzles per second by its own clock ("N puzzles generated in T seconds."), which
// leaves out its process start; 0 when it could not run.
double qqwingRate(int cls, int count) {
    const auto lines =
        runQqwing({"--generate", std::to_string(count), "--difficulty", kClassArgs[std::size_t(cls)], "--one-line",
                   "--timer"});
    if (!lines) return 0;
    for (const std::string& line : *lines) {
        int made = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "%d puzzles generated in %lf seconds", &made, &seconds) == 2 && seconds > 0)
            return made / seconds;
    }
    return 0;
}

struct Rating {
    std::array<int, kClasses> perClass{};
    int rated = 0;
    int unique = 0;
};

// qqwing's class and solution count for each puzzle of the file (its CSV: "count,...,difficulty,").
std::optional<Rating> qqwingRating(const std::string& file) {
    const auto lines = runQqwing({"--solve", "--csv", "--stats", "--nosolution", "--count-solutions"}, file.c_str());
    if (!lines) return std::nullopt;
    Rating rating;
    for (const std::string& line : *lines) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        if (fields.size() < 2 || fields[0] == "Solution Count") continue;
        for (int cls = 0; cls < kClasses; ++cls) {
            if (fields.back() != kClassNames[std::size_t(cls)]) continue;
            ++rating.perClass[std::size_t(cls)];
            ++rating.rated;
            rating.unique += fields[0] == "1";
        }
    }
    return rating;
}

// The rate at which qqwing makes the same mix of classes: the time it takes for each class's share, summed.
double qqwingRateForMix(const Rating& rating, const std::array<double, kClasses>& qqwingRates) {
    double secondsPerPuzzle = 0;
    for (int cls = 0; cls < kClasses; ++cls) {
        const double share = double(rating.perClass[std::size_t(cls)]) / rating.rated;
        if (share == 0) continue;
        if (qqwingRates[std::size_t(cls)] <= 0) return 0;
        secondsPerPuzzle += share / qqwingRates[std::size_t(cls)];
    }
    return secondsPerPuzzle > 0 ? 1 / secondsPerPuzzle : 0;
}

// Makes count puzzles of the level into the file; our puzzles per second.
double generate(int level, int count, const std::string& file) {
    std::vector<std::string> puzzles;
    puzzles.reserve(std::size_t(count));
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        GeneratePuzzle(level);
        puzzles.push_back(boardText());
    }
    const double rate = count / secondsSince(start);
    std::ofstream out(file);
    for (const std::string& p : puzzles) out << p << '\n';
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <puzzles file> [puzzles per level] [seed]\n", argv[0]);
        return 2;
    }
    const std::string puzzlesFile = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1;
    if (count <= 0 || !std::ofstream(puzzlesFile)) {
        std::fprintf(stderr, "cannot write %s, or no puzzles asked for\n", puzzlesFile.c_str());
        return 1;
    }

    std::array<double, kClasses> qqwingRates{};
    std::printf("qqwing generating %d puzzles of each class in one process (its own clock):\n", count);
    std::printf("  %-13s %10s\n", "class", "puzzles/s");
    for (int cls = 0; cls < kClasses; ++cls) {
        qqwingRates[std::size_t(cls)] = qqwingRate(cls, count);
        std::printf("  %-13s %10.1f\n", kClassArgs[std::size_t(cls)], qqwingRates[std::size_t(cls)]);
    }

    InitEngine();
    NextRandom(seed);
    std::printf("\nOur levels, %d puzzles each, rated by qqwing; qqwing/s is its rate for the same mix of classes:\n",
                count);
    std::printf("  %-8s %10s %8s %8s %8s %8s %8s %10s %7s\n", "level", "ours/s", "unique", "simple", "easy", "interm.",
                "expert", "qqwing/s", "ratio");
    std::ofstream all(puzzlesFile);
    bool everyUnique = true, goalMet = true;
    for (const Level& level : kLevels) {
        const std::string levelFile = puzzlesFile + ".level" + std::to_string(level.level);
        const double ours = generate(level.level, count, levelFile);
        all << std::ifstream(levelFile).rdbuf();
        const std::optional<Rating> rating = qqwingRating(levelFile);
        std::remove(levelFile.c_str());
        if (!rating || rating->rated == 0) {
            std::printf("  %-8s %10.1f  (qqwing could not rate the puzzles)\n", level.name, ours);
            goalMet = false;
            continue;
        }
        const double peer = qqwingRateForMix(*rating, qqwingRates);
        const double ratio = peer > 0 ? ours / peer : 0;
        everyUnique = everyUnique && rating->unique == count && rating->rated == count;
        goalMet = goalMet && ratio >= 1;
        std::printf("  %-8s %10.1f %8d", level.name, ours, rating->unique);
        for (int share : rating->perClass) std::printf(" %7.0f%%", 100.0 * share / rating->rated);
        std::printf(" %10.1f %7.2f\n", peer, ratio);
    }
    FreeEngine();
    std::printf("\nevery puzzle unique: %s; at least qqwing's rate at each level's mix of classes: %s\n",
                everyUnique ? "yes" : "NO", goalMet ? "yes" : "NO");
    return everyUnique ? 0 : 1;
}
