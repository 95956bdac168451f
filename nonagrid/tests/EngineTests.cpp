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
    EXPECT_EQ(NextRandom(0), 130);
}

TEST_F(EngineTest, EditingOneCellHundredsOfTimesNeverOverflowsTheMoveList) {
    boards::loadGivens(boards::kEasy);
    for (int i = 0; i < 1000; ++i) {
        SetCellDigit(board(), 2, 1 + i % 9);
        ASSERT_LE(MoveCount(), kMoveCapacity);
        ASSERT_EQ(digitAt(2), 1 + i % 9);
    }
    EXPECT_EQ(boards::text(board(), true), boards::kEasy) << "the givens survive compaction";
}

TEST_F(EngineTest, UndoWalksBackThroughReplaceAndClear) {
    boards::loadGivens(boards::kEasy);
    SetCellDigit(board(), 2, 4);
    SetCellDigit(board(), 2, 7);
    SetCellDigit(board(), 2, 0);
    ASSERT_EQ(digitAt(2), 0);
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
    SetCellDigit(board(), 8, 5);
    const int count = MoveCount();
    std::vector<int32_t> before(board(), board() + kCellCount);
    EXPECT_EQ(MakeGivens(), 0);
    EXPECT_EQ(MoveCount(), count);
    EXPECT_EQ(std::vector<int32_t>(board(), board() + kCellCount), before);
    EXPECT_EQ(Engine().moves[0] & kGivenBit, 0);
}

TEST_F(EngineTest, MakeGivensDropsSupersededMovesAndFreezesTheBoard) {
    boards::loadGivens(std::string(81, '.'));
    SetCellDigit(board(), 0, 5);
    SetCellDigit(board(), 0, 6);
    SetCellDigit(board(), 10, 1);
    int count = 0;
    ASSERT_EQ(MakeGivens(&count), 1);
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
    PushMove(80, 5, 0);
    EXPECT_EQ(ReplayMoves(board(), true), 0);
    PushMove(1, 5, 0);
    EXPECT_EQ(ReplayMoves(board(), true), -1);
    EXPECT_EQ(digitAt(1), 5) << "the move is applied all the same";
}

TEST_F(EngineTest, GuessesBacktrackToTheNextAllowedDigit) {
    boards::loadGivens(boards::kEasy);
    // Cell 2 allows 1, 2 and 4.
    EXPECT_EQ(PlaceGuess(board(), 2, 1), 1);
    EXPECT_EQ(BacktrackGuess(board()), 2);
    EXPECT_EQ(digitAt(2), 2);
    EXPECT_EQ(BacktrackGuess(board()), 2);
    EXPECT_EQ(digitAt(2), 4);
    EXPECT_EQ(BacktrackGuess(board()), -1) << "no digit left and no earlier guess";
    EXPECT_EQ(MoveCount(), 0);
}

TEST_F(EngineTest, CellInfoAndConflicts) {
    boards::loadGivens(boards::kEasy);
    boards::loadSolution(boards::kEasySolution);
    SetCellDigit(board(), 2, 4);  // right
    SetCellDigit(board(), 3, 5);  // wrong, and 5 is given in row 0
    int digit = 0, flags = 0;
    EXPECT_EQ(GetCellInfo(0, &digit, &flags), 5);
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
            for (int cell : given) EXPECT_TRUE(given.count(80 - cell)) << type << "/" << layout << " cell " << cell;
        }
    }
}

TEST(Layouts, TypesOutsideZeroToFourReadTypeFive) {
    for (int type : {-1, 5, 9}) EXPECT_EQ(masksOf(type, 3), masksOf(5, 3));
}

}  // namespace
