// The logic solver: forced cells first, a few elimination patterns next, guesses with backtracking last.
// Its effort (productive passes) rates puzzles; its single-finding drives the hints.
#pragma once

#include <cstdint>

constexpr int kDefaultPassLimit = 32000;

struct SolverState {
    int32_t* board;
    int effort = 0;
    int limit = 0;  // 0: kDefaultPassLimit
};

// 0 when the board was completed, -1 when it has no solution or the pass limit was reached.
int SolveBoard(int32_t* board, int limit, int* effort = nullptr);
int LogicSolve(SolverState& state);
// The next hint for the engine's board; cell -1 and digit 0 when there is none.
void FindHint(int* cell, int* digit, int* unitKind);

// One pass of single-finding into the engine's singles list: the number found, and whether the elimination
// steps were needed.
int FindSinglesPass(int32_t* board, bool* usedEliminations = nullptr);
