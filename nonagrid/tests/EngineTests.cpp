/*
 * Checks the engine through its shared state: the random numbers, the move list with undo and
 * givens, the replay that rebuilds the board from the moves, guessing, cell queries, candidate
 * marks, the saved record and the table of layouts. The board follows from the move list, so many
 * tests make moves first and then read digits, given bits or exclusions back from the board's
 * words. Tests on the fixture start from a freshly made engine; the random-number and layout tests
 * run without one.
 */
#include "nonagrid/Engine.h"

#include "Boards.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

class EngineTest : public boards::EngineTest {
protected:
    int digitAt(int cell) { return DigitOf(board()[cell]); }
};

TEST(NextRandom, FollowsTheLinearCongruentialSequenceFromSeedOne) {
    EXPECT_EQ(NextRandom(1), 346);
    // The order of the two calls matters: 130 is the number after 346, so the argument 0 goes on
    // from the state the seed 1 left and does not seed again.
    EXPECT_EQ(NextRandom(0), 130);
}

TEST_F(EngineTest, EditingOneCellHundredsOfTimesNeverOverflowsTheMoveList) {
    boards::loadGivens(boards::kEasy);
    for (int i = 0; i < 1000; ++i) {
        // Neighbouring rounds differ in their digit (9 is followed by 1), so each round is a real
        // change to the cell.
        SetCellDigit(board(), 2, 1 + i % 9);
        ASSERT_LE(MoveCount(), kMoveCapacity);
        ASSERT_EQ(digitAt(2), 1 + i % 9);
    }
    // Cell 2 still holds the player's 1 from the last round (999 % 9 is 0), so the text is taken
    // from the givens alone.
    EXPECT_EQ(boards::text(board(), true), boards::kEasy) << "the givens survive compaction";
}

TEST_F(EngineTest, UndoWalksBackThroughReplaceAndClear) {
    boards::loadGivens(boards::kEasy);
    SetCellDigit(board(), 2, 4);
    SetCellDigit(board(), 2, 7);
    SetCellDigit(board(), 2, 0);
    ASSERT_EQ(digitAt(2), 0);
    // The digits are the edits read backwards: the clearing is undone to 7, the 7 to 4, and the 4
    // to the empty cell.
    const int shown[] = {7, 4, 0};
    for (int expected : shown) {
        EXPECT_EQ(UndoMove(), 2);
        EXPECT_EQ(digitAt(2), expected);
    }
    EXPECT_EQ(UndoMove(), -1) << "a given move is never undone";
    EXPECT_EQ(boards::text(board()), boards::kEasy);
}

TEST_F(EngineTest, MakeGivensRefusesAConflictAndChangesNothing) {
    boards::loadGivens(std::string(81, '.'));
    SetCellDigit(board(), 0, 5);
    // Cells 0 and 8 are the two ends of row 0, so the second 5 clashes with the first.
    SetCellDigit(board(), 8, 5);
    const int count = MoveCount();
    std::vector<int32_t> before(board(), board() + kCellCount);
    EXPECT_EQ(MakeGivens(), 0);
    EXPECT_EQ(MoveCount(), count);
    EXPECT_EQ(std::vector<int32_t>(board(), board() + kCellCount), before);
    // A refusal must come before the first move is marked as given, or the player could no longer
    // undo it.
    EXPECT_EQ(Engine().moves[0] & kGivenBit, 0);
}

TEST_F(EngineTest, MakeGivensDropsSupersededMovesAndFreezesTheBoard) {
    boards::loadGivens(std::string(81, '.'));
    SetCellDigit(board(), 0, 5);
    SetCellDigit(board(), 0, 6);
    SetCellDigit(board(), 10, 1);
    int count = 0;
    ASSERT_EQ(MakeGivens(&count), 1);
    // Three moves were made, but the 5 on cell 0 was replaced by the 6, which leaves one live move
    // on cell 0 and one on cell 10.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(digitAt(0), 6);
    EXPECT_TRUE(board()[10] & kGivenBit);
    EXPECT_EQ(UndoMove(), -1);
}

TEST_F(EngineTest, ReplayShowsOnlyTheLatestLiveMovePerCell) {
    ClearEngine();
    PushMove(3, 4, 0);
    PushMove(3, 0, kSupersededBit);
    PushMove(5, 0, 0);
    PushMove(7, 2, 0);
    PushMove(7, 9, 0);
    EXPECT_EQ(ReplayMoves(board(), true), 0);
    // The 4 on cell 3 was pushed as a live move; the later push on the same cell takes it out of
    // play, as the 9 does with the 2 on cell 7.
    EXPECT_EQ(digitAt(3), 0);
    EXPECT_EQ(digitAt(5), 0);
    EXPECT_EQ(digitAt(7), 9);
    EXPECT_EQ(board()[7] & kAllExcluded, kAllExcluded);
    EXPECT_TRUE(board()[8] & ExclusionBit(9)) << "a peer in the row";
    EXPECT_TRUE(board()[7 + 27] & ExclusionBit(9)) << "a peer in the column";
    EXPECT_FALSE(board()[8] & ExclusionBit(2)) << "the replaced digit excludes nothing";
}

TEST_F(EngineTest, ReplayWithCheckReportsAMoveOnAnExcludedDigit) {
    ClearEngine();
    PushMove(0, 5, 0);
    // Cells 0 and 80 share no row, column or box, so two 5s are allowed there; cell 1 lies in row
    // 0 beside cell 0.
    PushMove(80, 5, 0);
    EXPECT_EQ(ReplayMoves(board(), true), 0);
    PushMove(1, 5, 0);
    EXPECT_EQ(ReplayMoves(board(), true), -1);
    EXPECT_EQ(digitAt(1), 5) << "the move is applied all the same";
}

// The board placing each live move in turn builds: the digit (and given bit) on its cell, every digit of the cell
// and the digit on the cells of its row, column and box excluded; whether a move met a digit or an exclusion.
bool placeOneByOne(const std::vector<int32_t>& moves, int32_t* board) {
    std::memset(board, 0, sizeof(int32_t) * kCellCount);
    bool conflict = false;
    for (const int32_t move : moves) {
        const int cell = move & kMoveCellMask, digit = DigitOf(move);
        if ((move & kSupersededBit) || digit == 0) continue;
        // Tested before the digit is placed, because placing it excludes the digit on its own cell
        // too and every move would then look like a conflict.
        conflict = conflict || DigitOf(board[cell]) != 0 || (board[cell] & ExclusionBit(digit));
        // The old digit's bits are cleared first, as a 9 laid over a 2 would otherwise read 11.
        // The exclusions the old digit left on other cells stay.
        board[cell] = (board[cell] & ~(kDigitMask | kGivenBit)) | (digit << kDigitShift) | (move & kGivenBit);
        board[cell] |= kAllExcluded;
        for (int other = 0; other < kCellCount; ++other) {
            const bool sameBox = other / 27 == cell / 27 && other % 9 / 3 == cell % 9 / 3;
            if (other / 9 == cell / 9 || other % 9 == cell % 9 || sameBox) board[other] |= ExclusionBit(digit);
        }
    }
    return conflict;
}

// Lists mostly of moves that fit (as the solver's are) and now and then one that meets a digit in its row, column
// or box or on its cell, with cleared, superseded and given moves among them.
TEST_F(EngineTest, ReplayBuildsWhatPlacingEachMoveInTurnBuilds) {
    uint32_t state = 58;
    const auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out.
        // The fixed start value gives the same lists on every run.
        return (state >> 8) % n;
    };
    int conflicting = 0, clean = 0;
    for (int list = 0; list < 400; ++list) {
        ClearEngine();
        std::vector<int32_t> moves;
        int32_t expected[kCellCount];
        const int length = int(next(70));
        for (int i = 0; i < length; ++i) {
            int cell = int(next(kCellCount)), digit = int(next(9)) + 1;
            if (next(20) != 0) {
                // A digit that fits, when the cell has one.
                placeOneByOne(moves, expected);
                // A cell with every digit excluded is passed over for the next one, going round
                // from 80 to 0; the loop below then steps the digit, 9 going on to 1, until one is
                // allowed.
                for (int tries = 0; tries < 81 && (expected[cell] & kAllExcluded) == kAllExcluded; ++tries)
                    cell = (cell + 1) % kCellCount;
                for (int tries = 0; tries < 9 && (expected[cell] & ExclusionBit(digit)); ++tries)
                    digit = digit % 9 + 1;
            }
            int32_t flags = next(2) ? kGivenBit : 0;
            if (next(12) == 0) flags |= kSupersededBit;
            if (next(12) == 0) digit = 0;
            moves.push_back(cell | (digit << kDigitShift) | flags);
        }
        // The list is written straight into the engine, as pushing the moves would mark earlier
        // ones on the same cell as superseded and the clashes on one cell would be lost.
        std::copy(moves.begin(), moves.end(), Engine().moves);
        MoveCount() = int(moves.size());
        const bool conflict = placeOneByOne(moves, expected);
        (conflict ? conflicting : clean)++;
        ASSERT_EQ(ReplayMoves(board(), true), conflict ? -1 : 0) << "list " << list;
        for (int cell = 0; cell < kCellCount; ++cell)
            ASSERT_EQ(board()[cell], expected[cell]) << "list " << list << " cell " << cell;
    }
    // Both outcomes have to turn up often, or the comparison would say little about one of them.
    EXPECT_GT(conflicting, 50);
    EXPECT_GT(clean, 50);
}

TEST_F(EngineTest, GuessesBacktrackToTheNextAllowedDigit) {
    boards::loadGivens(boards::kEasy);
    // Cell 2 allows 1, 2 and 4.
    EXPECT_EQ(PlaceGuess(board(), 2, 1), 1);
    // The answer is the cell, not the digit: it is 2 both times, while the digit goes from 1 to 2
    // and then, past the excluded 3, to 4.
    EXPECT_EQ(BacktrackGuess(board()), 2);
    EXPECT_EQ(digitAt(2), 2);
    EXPECT_EQ(BacktrackGuess(board()), 2);
    EXPECT_EQ(digitAt(2), 4);
    EXPECT_EQ(BacktrackGuess(board()), -1) << "no digit left and no earlier guess";
    // The 30 givens are gone from the list as well, so a failed search has to be followed by
    // loading the puzzle again.
    EXPECT_EQ(MoveCount(), 0);
}

TEST_F(EngineTest, CellInfoAndConflicts) {
    boards::loadGivens(boards::kEasy);
    boards::loadSolution(boards::kEasySolution);
    SetCellDigit(board(), 2, 4);  // right
    SetCellDigit(board(), 3, 5);  // wrong, and 5 is given in row 0
    int digit = 0, flags = 0;
    EXPECT_EQ(GetCellInfo(0, &digit, &flags), 5);
    // Bit 0 says given and bit 1 says equal to the solution: 3 for the given 5, 2 for the player's
    // right 4, 0 for the 5 where the solution has 6.
    EXPECT_EQ(flags, 3);
    GetCellInfo(2, &digit, &flags);
    EXPECT_EQ(flags, 2);
    GetCellInfo(3, &digit, &flags);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(HasNoConflict(3, 5), 0);
    EXPECT_EQ(HasNoConflict(2, 4), 1);
    EXPECT_EQ(IsSolved(), 0);
    FillFromSolution();
    EXPECT_EQ(IsSolved(), 1);
}

TEST_F(EngineTest, CandidateMarksListTheDigitsStillAllowed) {
    boards::loadGivens(boards::kEasy);
    int32_t marks[kCellCount];
    std::fill(marks, marks + kCellCount, 0x3FE);
    ComputeCandidateMarks(marks, true);
    EXPECT_EQ(marks[0], 0) << "a filled cell";
    EXPECT_EQ(marks[2], (1 << 1) | (1 << 2) | (1 << 4));
    marks[2] = 1 << 4;
    ComputeCandidateMarks(marks, false);
    // Without the reset a mark the player has narrowed stays narrow: 1 and 2 are still allowed on
    // cell 2 but do not come back.
    EXPECT_EQ(marks[2], 1 << 4);
}

TEST_F(EngineTest, GameRecordRoundTripsAndRefusesImpossibleRecords) {
    boards::loadGivens(boards::kEasy);
    boards::loadSolution(boards::kEasySolution);
    SetCellDigit(board(), 2, 4);
    SetCellDigit(board(), 2, 1);
    uint8_t record[kGameRecordSize];
    CopySaveSlot(record, SlotDirection::Store);
    const EngineBlock saved = Engine();
    const int savedCount = MoveCount();
    ClearEngine();
    ASSERT_TRUE(CopySaveSlot(record, SlotDirection::Load));
    EXPECT_EQ(MoveCount(), savedCount);
    EXPECT_EQ(0, std::memcmp(Engine().board, saved.board, sizeof(saved.board)));
    EXPECT_EQ(0, std::memcmp(Engine().solution, saved.solution, sizeof(saved.solution)));
    EXPECT_EQ(UndoMove(), 2);
    EXPECT_EQ(digitAt(2), 4);

    // Each case overwrites one 32-bit word of a good record, so a refusal can come from that word
    // alone. The moves start at byte 324, after the 81 words of the board, and the last case hits
    // the first move after the 30 givens, whose cell has a later live move.
    struct Case { const char* what; size_t at; uint32_t value; };
    const Case damaged[] = {
        {"move count past the list", 1296, 5000},
        {"negative move count", 1296, 0xFFFFFFFF},
        {"move on cell 200", 324, 200 | (5 << 16)},
        {"digit 12 in a move", 324, 2 | (12 << 16)},
        {"digit 15 in the board", 0, 15 << 16},
        {"a live move before a later one on its cell", 324 + 4 * 30, uint32_t(2 | (3 << 16))},
    };
    for (const Case& c : damaged) {
        uint8_t bad[kGameRecordSize];
        std::memcpy(bad, record, sizeof(bad));
        for (int i = 0; i < 4; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
        ClearEngine();
        EXPECT_FALSE(CopySaveSlot(bad, SlotDirection::Load)) << c.what;
        EXPECT_EQ(MoveCount(), 0) << c.what;
    }
}

// Row masks as the layout table holds them, read back through the cell lists.
std::vector<int> masksOf(int type, int layout) {
    int cells[kCellCount], n = 0;
    GetLayoutCells(type, layout, cells, &n);
    std::vector<int> masks(9, 0);
    // Bit x of mask y is the cell in column x of row y: cell 13 sets bit 4 of mask 1.
    for (int i = 0; i < n; ++i) masks[cells[i] / 9] |= 1 << (cells[i] % 9);
    return masks;
}

TEST(Layouts, KeepTheRowsThatAreFixed) {
    struct Case { int type, layout; std::vector<int> masks; };
    const Case fixed[] = {
        {0, 3, {0x1BB, 0x092, 0x129, 0x16D, 0x06C, 0x16D, 0x129, 0x092, 0x1BB}},
        {0, 21, {0x06C, 0x0D2, 0x16F, 0x129, 0x092, 0x129, 0x1ED, 0x096, 0x06C}},
        {1, 12, {0x155, 0x092, 0x129, 0x155, 0x06C, 0x155, 0x129, 0x092, 0x155}},
        {2, 6, {0x000, 0x0AA, 0x1C7, 0x07C, 0x000, 0x07C, 0x1C7, 0x0AA, 0x000}},
        {3, 0, {0x0AA, 0x129, 0x092, 0x044, 0x183, 0x044, 0x092, 0x129, 0x0AA}},
        {4, 23, {0x0EE, 0x000, 0x183, 0x06C, 0x092, 0x06C, 0x183, 0x000, 0x0EE}},
        {5, 3, {0x0BA, 0x101, 0x044, 0x0AA, 0x000, 0x0AA, 0x044, 0x101, 0x0BA}},
    };
    for (const Case& c : fixed) EXPECT_EQ(masksOf(c.type, c.layout), c.masks) << c.type << "/" << c.layout;
}

TEST(Layouts, AreSymmetricAndWithinTheirTypesBounds) {
    const int low[] = {40, 34, 28, 24, 25, 24};
    const int high[] = {50, 40, 32, 31, 31, 32};
    for (int type = 0; type < kLayoutTypes; ++type) {
        for (int layout = 0; layout < kLayoutsPerType; ++layout) {
            int cells[kCellCount], n = 0;
            GetLayoutCells(type, layout, cells, &n);
            EXPECT_GE(n, low[type]) << type << "/" << layout;
            EXPECT_LE(n, high[type]) << type << "/" << layout;
            const std::set<int> given(cells, cells + n);
            // 80 - cell is the cell after half a turn of the board: cell 10 (row 1, column 1) goes
            // with cell 70 (row 7, column 7).
            for (int cell : given) EXPECT_TRUE(given.count(80 - cell)) << type << "/" << layout << " cell " << cell;
        }
    }
}

TEST(Layouts, TypesOutsideZeroToFourReadTypeFive) {
    for (int type : {-1, 5, 9}) EXPECT_EQ(masksOf(type, 3), masksOf(5, 3));
}

}  // namespace
