#include "nonagrid/Generator.h"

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
        NextRandom(4242);
        GeneratePuzzle(1);
        const std::string puzzle = boards::text(Engine().board);
        if (run == 0) first = puzzle;
        else EXPECT_EQ(puzzle, first);
    }
}

TEST_F(GeneratorTest, EveryPuzzleFillsOneLayoutOfItsTypeAndHasOneSolution) {
    struct Case { int level, type; };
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
        }
    }
}

TEST_F(GeneratorTest, EveryLayoutCanMakeAUniquePuzzle) {
    NextRandom(99);
    for (int type = 0; type < kLayoutTypes; ++type) {
        for (int layout = 0; layout < kLayoutsPerType; ++layout) {
            bool made = false;
            for (int attempt = 0; attempt < 400 && !made; ++attempt) {
                int effort = 0;
                const int givens = BuildCandidatePuzzle(type, layout, &effort);
                if (givens == 0) continue;
                std::string puzzle(kCellCount, '.');
                for (int i = 0; i < givens; ++i) {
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
    InitEngine();
    struct Case { int givens, type, effort, band, distance; };
    const Case cases[] = {
        {36, 0, 2, 0, 0},   // c = 45 > 15b
        {36, 0, 4, 2, 16},  // 15b - c + 1
        {36, 1, 4, 2, 3},   // max(c - 15b + 1, 12b - c)
        {36, 2, 4, 2, 0},
        {36, 5, 4, 2, 29},  // c - 4b
        {36, 4, 12, 5, 3},  // max(c - 6b + 1, 4b - c)
    };
    for (const Case& c : cases) {
        int distance = -1;
        EXPECT_EQ(RateDifficulty(c.givens, c.type, &distance, c.effort), c.band) << c.givens << "/" << c.effort;
        EXPECT_EQ(distance, c.distance) << c.type << "/" << c.effort;
    }
    FreeEngine();
}

}  // namespace
