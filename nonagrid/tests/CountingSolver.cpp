/*
 * Counts a puzzle's solutions by depth-first search on one shared grid. The entry function loads
 * the text, answers 0 at once when two givens clash, and otherwise starts a recursive count that
 * takes the empty cell with the fewest options first and undoes each trial digit before the next.
 * The search ends at the caller's limit, so a limit of 2 is enough to tell one solution from
 * several.
 */
#include "CountingSolver.h"

namespace {

struct Grid {
    int cells[81];
    int rows[9] = {}, columns[9] = {}, boxes[9] = {};
};

int boxOf(int cell) { return (cell / 27) * 3 + (cell % 9) / 3; }

int count(Grid& g, int stopAt, std::string* firstSolution) {
    int best = -1, bestFree = 0, bestOptions = 10;
    for (int cell = 0; cell < 81; ++cell) {
        if (g.cells[cell]) continue;
        const int used = g.rows[cell / 9] | g.columns[cell % 9] | g.boxes[boxOf(cell)];
        // Bits 1 to 9 stand for the digits; a cell with no option wins the choice and ends its
        // branch with 0.
        const int free = ~used & 0x3FE;
        const int options = __builtin_popcount(free);
        if (options < bestOptions) {
            best = cell;
            bestFree = free;
            bestOptions = options;
        }
    }
    if (best < 0) {
        if (firstSolution && firstSolution->empty())
            for (int cell = 0; cell < 81; ++cell) firstSolution->push_back(char('0' + g.cells[cell]));
        return 1;
    }
    int found = 0;
    for (int d = 1; d <= 9 && found < stopAt; ++d) {
        if (!(bestFree & (1 << d))) continue;
        g.cells[best] = d;
        g.rows[best / 9] |= 1 << d;
        g.columns[best % 9] |= 1 << d;
        g.boxes[boxOf(best)] |= 1 << d;
        // The limit passed down shrinks by what is already found.
        found += count(g, stopAt - found, firstSolution);
        g.cells[best] = 0;
        g.rows[best / 9] &= ~(1 << d);
        g.columns[best % 9] &= ~(1 << d);
        g.boxes[boxOf(best)] &= ~(1 << d);
    }
    return found;
}

}  // namespace

int CountSolutions(const std::string& puzzle, int stopAt, std::string* firstSolution) {
    if (firstSolution) firstSolution->clear();
    Grid g{};
    for (int cell = 0; cell < 81; ++cell) {
        const char c = puzzle[cell];
        const int d = c >= '1' && c <= '9' ? c - '0' : 0;
        g.cells[cell] = d;
        if (!d) continue;
        const int bit = 1 << d;
        if ((g.rows[cell / 9] | g.columns[cell % 9] | g.boxes[boxOf(cell)]) & bit) return 0;
        g.rows[cell / 9] |= bit;
        g.columns[cell % 9] |= bit;
        g.boxes[boxOf(cell)] |= bit;
    }
    return count(g, stopAt, firstSolution);
}
