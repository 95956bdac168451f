// Puzzles as 81-character texts ('.' or '0' empty) in and out of the engine, and the published puzzles the
// tests solve.
#pragma once

#include "nonagrid/Engine.h"

#include <gtest/gtest.h>

#include <string>

namespace boards {

// A test with the engine made before and freed after it.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { InitEngine(); }
    void TearDown() override { FreeEngine(); }
    int32_t* board() { return Engine().board; }
};

// Singles only (a newspaper puzzle, also on the encyclopedia's Sudoku page).
inline const std::string kEasy = "53..7....6..195....98....6.8...6...34..8.3..17...2...6.6....28....419..5....8..79";
inline const std::string kEasySolution =
    "534678912672195348198342567859761423426853791713924856961537284287419635345286179";
// Arto Inkala's "hardest" puzzle: no logic step of this solver gets far without guessing.
inline const std::string kInkala = "8..........36......7..9.2...5...7.......457.....1...3...1....68..85...1..9....4..";
inline const std::string kInkalaSolution =
    "812753649943682175675491283154237896369845721287169534521974368438526917796318452";

// The engine emptied, then one given move per digit of the text; the solution left empty.
inline void loadGivens(const std::string& puzzle) {
    ClearEngine();
    for (int cell = 0; cell < kCellCount; ++cell) {
        const char c = puzzle[cell];
        if (c >= '1' && c <= '9') Engine().moves[MoveCount()++] = cell | ((c - '0') << kDigitShift) | kGivenBit;
    }
    ReplayMoves(Engine().board, false);
}

inline void loadSolution(const std::string& solution) {
    for (int cell = 0; cell < kCellCount; ++cell) Engine().solution[cell] = (solution[cell] - '0') << kDigitShift;
}

inline std::string text(const int32_t* board, bool givensOnly = false) {
    std::string out(kCellCount, '.');
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int digit = DigitOf(board[cell]);
        if (digit && (!givensOnly || (board[cell] & kGivenBit))) out[cell] = char('0' + digit);
    }
    return out;
}

}  // namespace boards
