// bench_nonagrid: Nonagrid's generator beside qqwing (Debian), like with like. Each run makes N puzzles at each of
// our levels and N puzzles with qqwing (any class, so that it discards none), timing every puzzle on its own
// (ours around each generation, qqwing by its own per-puzzle timer, which leaves out its process start). qqwing
// then rates every puzzle of both sides (class and givens). Per qqwing class the rates are compared twice: over all
// puzzles of the class, and over the puzzles whose givens lie in the range both sides reach at that class (qqwing
// takes givens away as far as it can, ours stop earlier, so a puzzle with more givens is less work); a class
// where the ranges do not meet says so and is not compared there. The two sides alternate which goes first, run
// after run; medians over the runs are printed. Our puzzles, one line of 81 characters each ('.' empty), go to a
// file.
//   bench_nonagrid <puzzles file> [puzzles per level, default 200] [runs, default 5] [seed, default 1]
#include "nonagrid/Engine.h"
#include "nonagrid/Generator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Our levels: Easy, Medium, Hard, Expert and type 5.
const int kLevels[] = {0, 1, 2, 3, 5};

// qqwing's classes, as its rating prints them.
constexpr int kClasses = 4;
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

struct Puzzle {
    std::string text;
    double ms = 0;
    int givens = 0;
    int cls = -1;  // qqwing's class, -1 while unrated
    bool unique = false;
};

// qqwing makes count puzzles of any class, each timed by its own clock.
std::vector<Puzzle> qqwingPuzzles(int count) {
    std::vector<Puzzle> made;
    const auto lines = runQqwing({"--generate", std::to_string(count), "--one-line", "--timer"});
    if (!lines) return made;
    for (const std::string& line : *lines) {
        double ms = 0;
        if (line.size() == kCellCount) made.push_back({line});
        else if (std::sscanf(line.c_str(), "Time: %lf milliseconds", &ms) == 1 && !made.empty()) made.back().ms = ms;
    }
    return made;
}

// qqwing's class, givens and solution count for each puzzle, in order (its CSV: "count,givens,...,difficulty,").
bool rate(std::vector<Puzzle>& puzzles, const std::string& file) {
    {
        std::ofstream out(file);
        for (const Puzzle& p : puzzles) out << p.text << '\n';
    }
    const auto lines = runQqwing({"--solve", "--csv", "--stats", "--nosolution", "--count-solutions"}, file.c_str());
    std::remove(file.c_str());
    if (!lines) return false;
    size_t next = 0;
    for (const std::string& line : *lines) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        if (fields.size() < 3 || fields[0] == "Solution Count" || next == puzzles.size()) continue;
        Puzzle& p = puzzles[next++];
        p.unique = fields[0] == "1";
        p.givens = std::atoi(fields[1].c_str());
        for (int cls = 0; cls < kClasses; ++cls)
            if (fields.back() == kClassNames[std::size_t(cls)]) p.cls = cls;
    }
    return next == puzzles.size();
}

// Makes count puzzles at each of our levels, each timed.
std::vector<Puzzle> ourPuzzles(int count) {
    std::vector<Puzzle> made;
    for (int level : kLevels)
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            GeneratePuzzle(level);
            const double ms = secondsSince(start) * 1000;
            made.push_back({boardText(), ms});
        }
    return made;
}

// Puzzles per second over the puzzles of a class whose givens lie in [low, high]; 0 when there are none.
struct Share {
    double rate = 0;
    int count = 0;
};
Share rateOf(const std::vector<Puzzle>& puzzles, int cls, int low, int high) {
    Share share;
    double ms = 0;
    for (const Puzzle& p : puzzles) {
        if (p.cls != cls || p.givens < low || p.givens > high) continue;
        ++share.count;
        ms += p.ms;
    }
    share.rate = ms > 0 ? share.count * 1000 / ms : 0;
    return share;
}

std::pair<int, int> givensRange(const std::vector<Puzzle>& puzzles, int cls) {
    int low = kCellCount, high = -1;
    for (const Puzzle& p : puzzles)
        if (p.cls == cls) low = std::min(low, p.givens), high = std::max(high, p.givens);
    return {low, high};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One class's samples over the runs.
struct ClassRuns {
    std::vector<double> ours, qqwing, oursAlike, qqwingAlike;
    int oursLow = kCellCount, oursHigh = -1, qqLow = kCellCount, qqHigh = -1;
};

std::string range(int low, int high) {
    return high < 0 ? std::string("-") : std::to_string(low) + "-" + std::to_string(high);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <puzzles file> [puzzles per level] [runs] [seed]\n", argv[0]);
        return 2;
    }
    const std::string puzzlesFile = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const uint32_t seed = argc > 4 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 1;
    if (count <= 0 || runs <= 0 || !std::ofstream(puzzlesFile)) {
        std::fprintf(stderr, "cannot write %s, or no puzzles or runs asked for\n", puzzlesFile.c_str());
        return 1;
    }
    InitEngine();
    NextRandom(seed);
    std::array<ClassRuns, kClasses> classes;
    bool everyUnique = true;
    std::ofstream all(puzzlesFile);
    for (int run = 0; run < runs; ++run) {
        // The sides take turns at going first, so neither always meets a cold cache or a busy machine.
        std::vector<Puzzle> ours, theirs;
        if (run % 2 == 0) ours = ourPuzzles(count), theirs = qqwingPuzzles(count * int(std::size(kLevels)));
        else theirs = qqwingPuzzles(count * int(std::size(kLevels))), ours = ourPuzzles(count);
        if (theirs.empty() || !rate(ours, puzzlesFile + ".rate") || !rate(theirs, puzzlesFile + ".rate")) {
            std::fprintf(stderr, "qqwing could not make or rate the puzzles\n");
            return 1;
        }
        for (const Puzzle& p : ours) {
            all << p.text << '\n';
            everyUnique = everyUnique && p.unique;
        }
        for (int cls = 0; cls < kClasses; ++cls) {
            ClassRuns& c = classes[std::size_t(cls)];
            const auto [oursLow, oursHigh] = givensRange(ours, cls);
            const auto [qqLow, qqHigh] = givensRange(theirs, cls);
            c.oursLow = std::min(c.oursLow, oursLow), c.oursHigh = std::max(c.oursHigh, oursHigh);
            c.qqLow = std::min(c.qqLow, qqLow), c.qqHigh = std::max(c.qqHigh, qqHigh);
            const Share o = rateOf(ours, cls, 0, kCellCount), q = rateOf(theirs, cls, 0, kCellCount);
            if (o.count) c.ours.push_back(o.rate);
            if (q.count) c.qqwing.push_back(q.rate);
            const int low = std::max(oursLow, qqLow), high = std::min(oursHigh, qqHigh);
            const Share oa = rateOf(ours, cls, low, high), qa = rateOf(theirs, cls, low, high);
            if (oa.count && qa.count) c.oursAlike.push_back(oa.rate), c.qqwingAlike.push_back(qa.rate);
        }
    }
    FreeEngine();

    std::printf("%d runs, the sides alternating; each run %d puzzles at each of our %zu levels and %zu with qqwing "
                "(any class).\nRates are puzzles per second of generation time, medians over the runs.\n\n",
                runs, count, std::size(kLevels), count * std::size(kLevels));
    std::printf("  %-13s %9s %8s %9s %8s %7s   %-28s\n", "qqwing class", "ours/s", "givens", "qqwing/s", "givens",
                "ratio", "same class and givens: ratio");
    for (int cls = 0; cls < kClasses; ++cls) {
        const ClassRuns& c = classes[std::size_t(cls)];
        const double ours = median(c.ours), theirs = median(c.qqwing);
        char ratio[16] = "-";
        if (ours > 0 && theirs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / theirs);
        std::printf("  %-13s %9.1f %8s %9.1f %8s %7s   ", kClassNames[std::size_t(cls)], ours,
                    range(c.oursLow, c.oursHigh).c_str(), theirs, range(c.qqLow, c.qqHigh).c_str(), ratio);
        if (c.oursAlike.empty())
            std::printf("not compared: no givens both sides reach\n");
        else
            std::printf("%.2f over %zu runs\n", median(c.oursAlike) / median(c.qqwingAlike), c.oursAlike.size());
    }
    std::printf("\nevery puzzle of ours unique: %s\n", everyUnique ? "yes" : "NO");
    return everyUnique ? 0 : 1;
}
