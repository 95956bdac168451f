// A plain backtracking solution counter, independent of the engine, to check the generator's puzzles.
#pragma once

#include <string>

// The number of solutions of an 81-character puzzle ('.' or '0' empty), counting no further than `stopAt`.
// The first solution found goes to `firstSolution` when one is asked for.
int CountSolutions(const std::string& puzzle, int stopAt = 2, std::string* firstSolution = nullptr);
