/*
 * Checks that puzzle making is repeatable, that the puzzles are unique and suit their level, and
 * that difficulty rating gives exact numbers. The generating tests seed the random sequence with
 * NextRandom, make a puzzle, then read board, solution or moves from the shared Engine().
 * Uniqueness is judged by CountSolutions on the puzzle's text, apart from the engine's own
 * solution. The sequence runs on from one puzzle to the next, so a seed must come directly before
 * a puzzle whose digits are expected exactly.
 */
#include "nonagrid/Generator.h"
#include "nonagrid/Solver.h"

#include "Boards.h"
#include "CountingSolver.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using GeneratorTest = boards::EngineTest;

std::set<int> givenCells() {
    std::set<int> cells;
    for (int cell = 0; cell < kCellCount; ++cell)
        if (Engine().board[cell] & kGivenBit) cells.insert(cell);
    return cells;
}

// Compares whole sets, so the order of a layout's cells does not matter, while one given too many
// or too few rules the layout out.
bool isLayoutOfType(const std::set<int>& cells, int type) {
    for (int layout = 0; layout < kLayoutsPerType; ++layout) {
        int layoutCells[kCellCount], n = 0;
        GetLayoutCells(type, layout, layoutCells, &n);
        if (std::set<int>(layoutCells, layoutCells + n) == cells) return true;
    }
    return false;
}

TEST_F(GeneratorTest, AFixedSeedGivesTheSamePuzzleEveryRun) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
        // Seeded inside the loop: otherwise the second run would carry on where the first left the
        // sequence.
        NextRandom(4242);
        GeneratePuzzle(1);
        const std::string puzzle = boards::text(Engine().board);
        if (run == 0) first = puzzle;
        else EXPECT_EQ(puzzle, first);
    }
}

// Puzzles made at fixed seeds by the straightforward solver that rated our levels first: a faster solver must find
// the same singles, passes and guesses, so that every level keeps making exactly these puzzles.
TEST_F(GeneratorTest, FixedSeedsKeepMakingTheSamePuzzles) {
    struct Case { int level; uint32_t seed; const char* puzzle; };
    const Case cases[] = {
        {0, 11, "..9.7.4...124.536.34..2..51.719.623.....5.....683.751.78..6..93.368.472...5.3.8.."},
        {0, 2026, "9.57.83.464.5.9.72..81.26..8.7...9.3.9.8.6.4.1.4...2.7..26.47..58.2.7.364.69.31.5"},
        {1, 11, "..29.76..4.72.61.58.......7.7.4.5.2.2.47915.3.9.3.8.1.7.......29.85.34.6..38.29.."},
        {1, 2026, ".2615...9..79..1321...4.6..8..5..3.7.73.2.59.4.9..6..1..5.8...6761..29..9...1572."},
        {2, 11, "..1..27...2..38.1.54.7..6..475.1..8...........1..6.354..4..6.39.6.98..7...91..5.."},
        {2, 2026, "5..2.3..7.17...23....9.4....3.8.5.9.6.4...3.8.2.4.7.6....7.1....92...75.4..3.9..6"},
        {3, 11, "..6...4..7..4.6..2.9..1..5...2...8..5..2.8..9..1...5...2..7..4.4..1.9..3..8...6.."},
        {3, 2026, ".623.879.5.......6.9.....8.1..7.4..8...5.2...9..6.3..2.7.....6.6.......5.149.532."},
        {5, 11, "....4....47.381.25..27.61..3.......6.2..7..1.1.......9..51.78..74.829.31....5...."},
        {5, 2026, ".....52...6..19..4..364...9..8.9..6..3.7.4.8..1..3.5..8...267..3..95..2...21....."},
    };
    for (const Case& c : cases) {
        NextRandom(c.seed);
        GeneratePuzzle(c.level);
        EXPECT_EQ(boards::text(Engine().board), c.puzzle) << "level " << c.level << " seed " << c.seed;
    }
}

TEST_F(GeneratorTest, EveryPuzzleFillsOneLayoutOfItsTypeAndHasOneSolution) {
    struct Case { int level, type; };
    // Level and layout type are not the same number: levels 3 and 4 both use type 4, and levels 5
    // and 9 both use type 5.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 5}, {9, 5}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            NextRandom(seed * 7919);
            GeneratePuzzle(c.level);
            const std::string puzzle = boards::text(Engine().board);
            EXPECT_TRUE(isLayoutOfType(givenCells(), c.type)) << "level " << c.level << ": " << puzzle;
            std::string solution;
            ASSERT_EQ(CountSolutions(puzzle, 2, &solution), 1) << "level " << c.level << ": " << puzzle;
            EXPECT_EQ(boards::text(Engine().solution), solution);
            EXPECT_EQ(boards::text(Engine().board, true), puzzle) << "the board holds only givens";
            EXPECT_EQ(UndoMove(), -1);
            // Solved again from its givens, the kept puzzle rates within the acceptable distance of its type.
            const int givens = MoveCount();
            int effort = 0;
            // The effort of this fresh solve feeds the rating below, together with the number of
            // givens read beforehand.
            ASSERT_EQ(SolveBoard(Engine().board, 0, &effort), 0) << puzzle;
            int distance = -1;
            RateDifficulty(givens, c.type, &distance, effort);
            EXPECT_LT(distance, 10) << "level " << c.level << ": " << puzzle;
        }
    }
}

TEST_F(GeneratorTest, EveryLayoutCanMakeAUniquePuzzle) {
    // Seeded once for all layouts, so repeated attempts at a layout draw on new random numbers.
    NextRandom(99);
    for (int type = 0; type < kLayoutTypes; ++type) {
        for (int layout = 0; layout < kLayoutsPerType; ++layout) {
            bool made = false;
            for (int attempt = 0; attempt < 400 && !made; ++attempt) {
                int effort = 0;
                const int givens = BuildCandidatePuzzle(type, layout, &effort);
                // Zero givens means the attempt produced no puzzle, so the next one is tried.
                if (givens == 0) continue;
                std::string puzzle(kCellCount, '.');
                for (int i = 0; i < givens; ++i) {
                    // The first moves are the givens, with cell and digit packed into one number.
                    const int32_t move = Engine().moves[i];
                    puzzle[move & kMoveCellMask] = char('0' + DigitOf(move));
                }
                made = CountSolutions(puzzle) == 1;
            }
            EXPECT_TRUE(made) << "type " << type << " layout " << layout;
        }
    }
}

TEST(RateDifficulty, BandsAndDistances) {
    // A plain TEST has no fixture to set the engine up, so it is done by hand. The checks are
    // EXPECTs, which let a failing case run on to FreeEngine.
    InitEngine();
    struct Case { int givens, type, effort, band, distance; };
    // In the notes, b is the effort and c the open cells, 81 - 36 = 45. With effort 4, type 0
    // gives 60 - 45 + 1 = 16, type 1 gives max(-14, 3) = 3 and type 5 gives 45 - 16 = 29. Where
    // the band equals the type, the distance is 0.
    const Case cases[] = {
        {36, 0, 2, 0, 0},   // c = 45 > 15b
        {36, 0, 4, 2, 16},  // 15b - c + 1
        {36, 1, 4, 2, 3},   // max(c - 15b + 1, 12b - c)
        {36, 2, 4, 2, 0},
        {36, 5, 4, 2, 29},  // c - 4b
        {36, 4, 12, 5, 3},  // max(c - 6b + 1, 4b - c)
    };
    for (const Case& c : cases) {
        // No case expects -1, so a distance left unwritten fails the check.
        int distance = -1;
        EXPECT_EQ(RateDifficulty(c.givens, c.type, &distance, c.effort), c.band) << c.givens << "/" << c.effort;
        EXPECT_EQ(distance, c.distance) << c.type << "/" << c.effort;
    }
    FreeEngine();
}

}  // namespace
