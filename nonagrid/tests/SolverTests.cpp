/*
 * Checks the solver on boards with known answers: whole solutions, single deduction passes, the
 * pass limit and hints. A test loads a board as text with loadGivens, runs SolveBoard,
 * FindSinglesPass or FindHint on board(), and reads the outcome from the cells or from the
 * engine's lists of moves and singles. Solving fills the board in place, so a test that solves
 * again must load the givens again first. CountSolutions works on the puzzle's text instead and
 * tells whether the solution is unique.
 */
#include "nonagrid/Solver.h"

#include "Boards.h"
#include "CountingSolver.h"

#include <gtest/gtest.h>

namespace {

class SolverTest : public boards::EngineTest {
protected:
    // Counts the entries of the engine's move list that carry the guess flag, so it has a meaning
    // only after a solve. Zero means that the board was filled by deduction alone.
    int guessedMoves() {
        int n = 0;
        for (int i = 0; i < MoveCount(); ++i) n += (Engine().moves[i] & kGuessedBit) ? 1 : 0;
        return n;
    }
};

TEST_F(SolverTest, SolvesPublishedPuzzlesAndGuessesOnlyWhereLogicEnds) {
    struct Case { const char* name; const std::string& puzzle; const std::string& solution; bool needsGuess; };
    const Case cases[] = {
        {"singles only", boards::kEasy, boards::kEasySolution, false},
        {"Inkala", boards::kInkala, boards::kInkalaSolution, true},
    };
    for (const Case& c : cases) {
        boards::loadGivens(c.puzzle);
        // Starting at -1 makes an effort that is never written fail the check below.
        int effort = -1;
        EXPECT_EQ(SolveBoard(board(), 0, &effort), 0) << c.name;
        EXPECT_EQ(boards::text(board()), c.solution) << c.name;
        // The comparison works both ways: the easy board must be solved without a guess, and the
        // hard one must record at least one.
        EXPECT_EQ(guessedMoves() > 0, c.needsGuess) << c.name;
        EXPECT_GT(effort, 0) << c.name;
    }
}

TEST_F(SolverTest, PassesFindOnlyTheSolutionsDigitsAndExcludeNothingOfIt) {
    // Both stall the singles early, so the passes go on to naked pairs, confinement, pointing and hidden pairs.
    const std::string escargot = "1....7.9..3..2...8..96..5....53..9...1..8...26....4...3......1..4......7..7...3..";
    for (const std::string& puzzle : {boards::kInkala, escargot}) {
        std::string solution;
        // A single solution is what makes the checks below valid. With two, a sound deduction
        // could differ from the one held here.
        ASSERT_EQ(CountSolutions(puzzle, 2, &solution), 1);
        boards::loadGivens(puzzle);
        bool anyEliminations = false;
        // A pass only lists the singles it finds; the loop places them, so that the next pass
        // starts from a fuller board. It ends when a pass finds none, which may be well before the
        // board is full.
        for (;;) {
            bool usedEliminations = false;
            const int found = FindSinglesPass(board(), &usedEliminations);
            anyEliminations = anyEliminations || usedEliminations;
            for (int cell = 0; cell < kCellCount; ++cell) {
                // An empty cell carries a bit for each digit ruled out. Should the solution's own
                // digit be among them, a deduction was wrong even if no wrong single has come of
                // it yet.
                if (DigitOf(board()[cell]) == 0) {
                    ASSERT_FALSE(board()[cell] & ExclusionBit(solution[cell] - '0')) << "cell " << cell;
                }
            }
            if (found == 0) break;
            for (int i = 0; i < found; ++i) {
                // An entry packs the cell number, under kMoveCellMask, together with the digit
                // that DigitOf extracts.
                const int32_t single = Engine().singles[i];
                ASSERT_EQ(DigitOf(single), solution[single & kMoveCellMask] - '0');
                PlaceDigitIfAllowed(board(), single & kMoveCellMask, DigitOf(single));
            }
        }
        // Without this, puzzles that singles alone could carry would pass while the elimination
        // rules went untested.
        EXPECT_TRUE(anyEliminations);
    }
}

TEST_F(SolverTest, AFullBoardNeedsNoEffort) {
    boards::loadGivens(boards::kEasySolution);
    int effort = -1;
    EXPECT_EQ(SolveBoard(board(), 0, &effort), 0);
    // The effort must be written as 0 even when there is nothing to do; it started at -1.
    EXPECT_EQ(effort, 0);
}

TEST_F(SolverTest, ACellWithoutCandidatesFails) {
    // Cell 0 sees 1-8 in its row and 9 in its column.
    boards::loadGivens(".12345678" "9........" + std::string(63, '.'));
    EXPECT_EQ(SolveBoard(board(), 0), -1);
}

TEST_F(SolverTest, ThePassLimitCountsProductivePasses) {
    boards::loadGivens(boards::kEasy);
    int effort = 0;
    // A limit of 0 means no limit. The effort reported here is the number of passes needed, and a
    // limit must be greater than it: if it were 5, a limit of 5 would fail and 6 would succeed.
    ASSERT_EQ(SolveBoard(board(), 0, &effort), 0);
    boards::loadGivens(boards::kEasy);
    EXPECT_EQ(SolveBoard(board(), effort), -1) << "a board that needs exactly `limit` passes fails";
    boards::loadGivens(boards::kEasy);
    EXPECT_EQ(SolveBoard(board(), effort + 1), 0);
}

TEST_F(SolverTest, APuzzleWithTwoSolutionsIsCompletedWithOne) {
    const std::string puzzle = "123456789" + std::string(72, '.');
    // Counting stops at two, so this says "more than one"; a lone full row leaves far more
    // completions.
    ASSERT_EQ(CountSolutions(puzzle), 2);
    boards::loadGivens(puzzle);
    ASSERT_EQ(SolveBoard(board(), 0), 0);
    const std::string solved = boards::text(board());
    // Which solution the solver picks is left open. Only the givens and the validity of the grid
    // are checked.
    EXPECT_EQ(solved.substr(0, 9), "123456789");
    EXPECT_EQ(CountSolutions(solved), 1) << "a valid full grid";
}

TEST_F(SolverTest, HintOnOneEmptyCellNamesTheFirstUnitScanned) {
    // Scan order row k, column k, box k: the lowest number wins, a row before a column before a box.
    struct Case { int row, column, kind; };
    // Units are numbered from 0. Cell (5,5) lies in row 5, column 5 and box 4, so the box wins;
    // (5,4) has column 4 and box 4, and the column goes first; (8,8) has 8 for all three, so the
    // row wins.
    const Case cases[] = {
        {0, 5, kUnitRow}, {5, 0, kUnitColumn}, {4, 4, kUnitRow}, {5, 5, kUnitBox},
        {5, 4, kUnitColumn}, {8, 7, kUnitColumn}, {4, 5, kUnitRow}, {8, 8, kUnitRow},
    };
    for (const Case& c : cases) {
        std::string puzzle = boards::kEasySolution;
        const int cell = c.row * 9 + c.column;
        puzzle[cell] = '.';
        boards::loadGivens(puzzle);
        int hintCell = 0, digit = 0, kind = 0;
        FindHint(&hintCell, &digit, &kind);
        EXPECT_EQ(hintCell, cell);
        EXPECT_EQ(digit, boards::kEasySolution[cell] - '0');
        EXPECT_EQ(kind, c.kind) << c.row << "," << c.column;
    }
}

TEST_F(SolverTest, HintsAlwaysGiveTheSolutionsDigitAndLeaveTheBoardAsItWas) {
    boards::loadGivens(boards::kEasy);
    // The bound keeps a hint that never ends from hanging the test. Sixty steps are enough for a
    // board with at least 21 givens, as 81 - 60 = 21.
    for (int step = 0; step < 60; ++step) {
        int cell = 0, digit = 0, kind = 0;
        FindHint(&cell, &digit, &kind);
        if (cell < 0) break;
        ASSERT_EQ(digit, boards::kEasySolution[cell] - '0') << "step " << step;
        // FindHint must only name the digit. The cell is still empty here, and the test itself
        // fills it so that the next hint moves on.
        ASSERT_EQ(DigitOf(board()[cell]), 0);
        SetCellDigit(board(), cell, digit);
    }
    EXPECT_EQ(boards::text(board()), boards::kEasySolution);
}

TEST_F(SolverTest, NoHintWithoutAnEmptyCell) {
    boards::loadGivens(boards::kEasySolution);
    // Both start at values other than the expected ones, so FindHint has to write them. A cell of
    // -1 is the sign of no hint, on which the loop in the test above stops.
    int cell = 0, digit = 5, kind = 0;
    FindHint(&cell, &digit, &kind);
    EXPECT_EQ(cell, -1);
    EXPECT_EQ(digit, 0);
}

}  // namespace
