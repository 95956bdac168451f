// Puzzle generation and difficulty rating.
#include "nonagrid/Generator.h"

#include "nonagrid/Engine.h"
#include "nonagrid/Solver.h"
#include "plat/Tick.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr DWORD kSearchBudgetMs = 9999;
// Past this, the best unique candidate found so far is taken whatever its distance, so that the window thread
// never hangs on a search that finds nothing inside the usual bound.
constexpr DWORD kHardLimitMs = 30000;
constexpr int kAcceptableDistance = 10;
constexpr int kMinimumPlaced = 21;
constexpr int kFirstSolveLimit = 30;
constexpr int kGuessCost = 5;

int guessesInFirstMoves() {
    const int n = std::min(MoveCount(), kCellCount);
    int guesses = 0;
    for (int i = 0; i < n; ++i) guesses += (Engine().moves[i] & kGuessedBit) ? 1 : 0;
    return guesses;
}

// One solution: the solver never guessed, or continuing its search past the first solution finds no other.
bool hasOneSolution(int32_t* board) {
    if (BacktrackGuess(board) < 0) return true;
    return SolveBoard(board, 0) != 0;
}

// True when a board can never be completed: an open cell allows no digit, or a unit has no room left for a digit
// it lacks. The exclusions that the placed digits cause stay through every later step and backtrack of the solver,
// so the solver could only fail on it; it fails at once instead of after its search.
bool cannotBeCompleted(const int32_t* board) {
    for (int cell = 0; cell < kCellCount; ++cell)
        if (DigitOf(board[cell]) == 0 && ExclusionsOf(board[cell]) == 0x1FF) return true;
    for (const std::array<uint8_t, 81>* table : {&kRowUnits, &kColumnUnits, &kBoxUnits}) {
        for (int unit = 0; unit < 9; ++unit) {
            int covered = 0;
            for (int i = 0; i < 9; ++i) {
                const int32_t word = board[(*table)[unit * 9 + i]];
                covered |= DigitOf(word) ? 1 << (DigitOf(word) - 1) : ~ExclusionsOf(word) & 0x1FF;
            }
            if (covered != 0x1FF) return true;
        }
    }
    return false;
}

}  // namespace

int PuzzleTypeForLevel(int level) {
    static const int kTypes[] = {0, 1, 2, 4, 4, 5};
    return level < 0 ? 0 : level > 5 ? 5 : kTypes[level];
}

int BuildCandidatePuzzle(int type, int layout, int* effort) {
    int digits[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    RotateArray(digits, 9, NextRandom() % 8 + 1);
    ShuffleArray(digits, 9);
    int cells[kCellCount];
    int n = 0;
    GetLayoutCells(type, layout, cells, &n);
    RotateArray(cells, n, NextRandom() % (n - 1) + 1);
    ShuffleArray(cells, n);

    int32_t* board = Engine().board;
    std::memset(board, 0, sizeof(Engine().board));
    MoveCount() = 0;
    int placed = 0;
    for (int i = 0; i < n; ++i)
        if (PlaceDigitIfAllowed(board, cells[i], digits[i % 9]) == 0) ++placed;
    if (placed < kMinimumPlaced || cannotBeCompleted(board)) return 0;
    if (SolveBoard(board, kFirstSolveLimit) != 0 || MoveCount() < kCellCount) return 0;

    MoveCount() = 0;
    for (int i = 0; i < n; ++i)
        Engine().moves[MoveCount()++] = cells[i] | (board[cells[i]] & kDigitMask) | kGivenBit;
    ReplayMoves(board, false);
    if (SolveBoard(board, 0, effort) != 0) return 0;
    return MoveCount() > 80 ? n : 0;
}

int RateDifficulty(int givens, int type, int* distance, int effort) {
    const int b = effort;
    const int c = kCellCount - givens - kGuessCost * guessesInFirstMoves();
    const int band = 15 * b < c ? 0 : 12 * b < c ? 1 : 9 * b < c ? 2 : 6 * b < c ? 3 : 4 * b < c ? 4 : 5;
    if (!distance) return band;
    static const int kHigh[] = {0, 15, 12, 9, 6};
    static const int kLow[] = {0, 12, 9, 6, 4};
    if (band == type) *distance = 0;
    else if (type == 0) *distance = 15 * b - c + 1;
    else if (type <= 4) *distance = std::max(c - kHigh[type] * b + 1, kLow[type] * b - c);
    else *distance = c - 4 * b;
    return band;
}

int GeneratePuzzle(int level) {
    const DWORD start = GetTickCount();
    SeedRandomOnce();
    const int type = PuzzleTypeForLevel(level);
    int bestDistance = 1000;
    int32_t kept[kCellCount] = {};
    bool haveKept = false;
    for (;;) {
        const int layout = NextRandom() % kLayoutsPerType;
        int effort = 0;
        const int givens = BuildCandidatePuzzle(type, layout, &effort);
        if (givens == 0) continue;
        const DWORD elapsed = GetTickCount() - start;
        int distance = 0;
        RateDifficulty(givens, type, &distance, effort);
        const bool better = distance < bestDistance && (distance < kAcceptableDistance || elapsed > kHardLimitMs);
        if (better) {
            int32_t copy[kCellCount];
            std::memcpy(copy, Engine().board, sizeof(copy));
            if (hasOneSolution(Engine().board)) {
                std::memcpy(kept, copy, sizeof(kept));
                haveKept = true;
                bestDistance = distance;
                if (bestDistance < 1 || elapsed > kSearchBudgetMs) break;
            }
        } else if (haveKept && elapsed > kSearchBudgetMs && (bestDistance < kAcceptableDistance || elapsed > kHardLimitMs)) {
            break;
        }
    }
    std::memcpy(Engine().solution, kept, sizeof(kept));
    SetGivensFromSolution(kept);
    return 0;
}
