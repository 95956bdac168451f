// The logic solver and the hints. Works in place on a board and the engine's move and singles lists.
#include "nonagrid/Solver.h"

#include "nonagrid/CandidateSets.h"
#include "nonagrid/Engine.h"

#include <array>
#include <bit>

namespace {

struct Unit {
    const uint8_t* cells;
    int kind;
};

// Scan order: row 0, column 0, box 0, row 1, ...
Unit unitAt(int index) {
    const int k = index / 3;
    switch (index % 3) {
    case 0: return {kRowUnits.data() + 9 * k, kUnitRow};
    case 1: return {kColumnUnits.data() + 9 * k, kUnitColumn};
    default: return {kBoxUnits.data() + 9 * k, kUnitBox};
    }
}

bool isOpen(int32_t word) { return DigitOf(word) == 0; }
int digitOfBit(int bits) { return std::countr_zero(unsigned(bits)) + 1; }

int& singlesCount() {
    static int count = 0;
    return count;
}

// The candidates of the board being solved, followed through every placement and exclusion of the solver and
// recounted after each rebuild of the board.
CandidateSets& tracked() {
    static CandidateSets sets;
    return sets;
}

int scanAllUnits() {
    singlesCount() = tracked().findSingles(Engine().singles, 0, kCellCount);
    return singlesCount();
}

// Set when an elimination step took a candidate away; a scan of an unchanged board finds nothing new.
bool& candidatesRemoved() {
    static bool removed = false;
    return removed;
}

void exclude(int32_t* board, int cell, int digitBits) {
    const int32_t word = board[cell] | digitBits << 7;
    if (word == board[cell]) return;
    candidatesRemoved() = true;
    board[cell] = word;
    tracked().update(cell, word);
}

void eliminateNakedPairs(int32_t* board) {
    // Units without a cell down to two candidates are skipped, and so are units unchanged since this step last
    // went through them: what it would exclude there is excluded already.
    CandidateSets& sets = tracked();
    for (int u = 0; (u = sets.takeNextChanged(CandidateSets::kPairStep, u)) >= 0; ++u) {
        const CellSet unitCells = UnitCells(u);
        // The unit's cells in its order are its cells by number. Each cell down to two candidates is matched with
        // the later ones; the cells are read again after each exclusion, which can make a later cell a pair.
        for (CellSet later = unitCells;;) {
            const CellSet pairs = sets.pairCells() & later;
            if (pairs == 0) break;
            const int a = LowestCell(pairs);
            later &= ~CellSet(0) << (a + 1);
            const int pair = sets.candidates(a);
            // A cell that matches later cannot turn up: the exclusions take the pair's digits away.
            for (CellSet partners = sets.pairCells() & later; partners != 0; partners &= partners - 1) {
                const int b = LowestCell(partners);
                if (sets.candidates(b) != pair) continue;
                for (CellSet others = unitCells & ~(CellBit(a) | CellBit(b)); others != 0; others &= others - 1) {
                    const int cell = LowestCell(others);
                    if (sets.candidates(cell) & pair) exclude(board, cell, pair);
                }
            }
        }
    }
}

// For a set of a box's cells (bit i = the box's i-th cell, row-major): the row within the box that holds them all
// plus 1 (bits 0-1) and the column plus 1 (bits 2-3); 0 where they span more than one, or there are none.
const std::array<uint8_t, 512> kBoxLines = [] {
    std::array<uint8_t, 512> lines{};
    for (int cells = 1; cells < 512; ++cells) {
        for (int k = 0; k < 3; ++k) {
            if ((cells & ~(0x7 << 3 * k)) == 0) lines[cells] |= uint8_t(k + 1);
            if ((cells & ~(0x49 << k)) == 0) lines[cells] |= uint8_t((k + 1) << 2);
        }
    }
    return lines;
}();

// A set of candidates as one bit per digit at bit 9(d - 1) for digits 1 to 7, and 9(d - 8) for digits 8 and 9.
const std::array<uint64_t, 512> kDigitFieldsLow = [] {
    std::array<uint64_t, 512> fields{};
    for (int bits = 0; bits < 512; ++bits)
        for (int d = 0; d < 7; ++d)
            if (bits & (1 << d)) fields[bits] |= uint64_t(1) << (9 * d);
    return fields;
}();
const std::array<uint64_t, 512> kDigitFieldsHigh = [] {
    std::array<uint64_t, 512> fields{};
    for (int bits = 0; bits < 512; ++bits)
        for (int d = 7; d < 9; ++d)
            if (bits & (1 << d)) fields[bits] |= uint64_t(1) << (9 * (d - 7));
    return fields;
}();

// Excludes the digits from the cells first, first + step, ... (nine of them) but the three from `skipFrom` on.
void excludeAlongLine(int32_t* board, int first, int step, int skipFrom, int digitBits) {
    const CandidateSets& sets = tracked();
    for (int i = 0; i < 9; ++i) {
        if (i == skipFrom) i += 3;
        if (i >= 9) break;
        const int cell = first + i * step;
        if (sets.candidates(cell) & digitBits) exclude(board, cell, digitBits);
    }
}

void eliminateInBox(int32_t* board, int box) {
    const CandidateSets& sets = tracked();
    const int top = (box / 3) * 3, left = (box % 3) * 3;
    const uint8_t* cells = kBoxUnits.data() + 9 * box;
    // Per digit, the open cells (bit i = the box's i-th cell) that allow it: each cell's candidates spread to one
    // 9-bit field per digit and shifted to the cell's bit, without a branch per candidate.
    uint64_t low = 0, high = 0;  // digits 1-7, digits 8-9
    int openMask = 0, present = 0;
    for (int i = 0; i < 9; ++i) {
        const int cell = cells[i];
        const int digit = DigitOf(board[cell]);
        present |= (1 << digit) >> 1;
        openMask |= int(digit == 0) << i;
        const int candidates = sets.candidates(cell);
        low |= kDigitFieldsLow[candidates] << i;
        high |= kDigitFieldsHigh[candidates] << i;
    }
    int cellsWith[9];
    for (int d = 0; d < 7; ++d) cellsWith[d] = int(low >> 9 * d) & 0x1FF;
    for (int d = 7; d < 9; ++d) cellsWith[d] = int(high >> 9 * (d - 7)) & 0x1FF;
    // What confinement and pointing take from each row and column of the box, outside it. These exclusions and
    // the hidden pairs' (inside the box) read nothing that the others write, so their order does not matter.
    int rowDigits[3] = {}, columnDigits[3] = {};
    const auto confine = [&](int cellMask, int digitBits) {
        const int lines = kBoxLines[cellMask];
        if (lines & 3) rowDigits[(lines & 3) - 1] |= digitBits;
        if (lines >> 2) columnDigits[(lines >> 2) - 1] |= digitBits;
    };
    confine(openMask, ~present & 0x1FF);
    for (int d = 0; d < 9; ++d) confine(cellsWith[d], 1 << d);
    for (int k = 0; k < 3; ++k) {
        if (rowDigits[k]) excludeAlongLine(board, (top + k) * 9, 1, left, rowDigits[k]);
        if (columnDigits[k]) excludeAlongLine(board, left + k, 9, top, columnDigits[k]);
    }
    for (int d1 = 0; d1 < 9; ++d1) {
        if (kBitCount[cellsWith[d1]] != 2) continue;
        for (int d2 = d1 + 1; d2 < 9; ++d2) {
            if (cellsWith[d2] != cellsWith[d1]) continue;
            const int others = 0x1FF & ~((1 << d1) | (1 << d2));
            for (int i = 0; i < 9; ++i)
                if (cellsWith[d1] & (1 << i)) exclude(board, cells[i], others);
        }
    }
}

// EliminateCandidates for a digit just placed, telling the tracked sets of each cell it changed.
void eliminateAround(int32_t* board, int cell, int digit) {
    CandidateSets& sets = tracked();
    board[cell] |= kAllExcluded;
    sets.update(cell, board[cell]);
    // Only the peers that still allow the digit change: the others are filled or exclude it already. They are
    // picked out first without a branch per peer.
    const int32_t bit = ExclusionBit(digit);
    const std::array<uint8_t, 20>& peers = kPeers[cell];
    uint32_t allowing = 0;
    for (int i = 0; i < 20; ++i) allowing |= uint32_t((sets.candidates(peers[i]) >> (digit - 1)) & 1) << i;
    for (; allowing != 0; allowing &= allowing - 1) {
        const int peer = peers[std::countr_zero(allowing)];
        board[peer] |= bit;
        sets.setCandidates(peer, sets.candidates(peer) & ~(1 << (digit - 1)));
    }
}

void appendSolverMove(int32_t move) {
    if (MoveCount() == kMoveCapacity) CompactMoves(kCellCount);
    Engine().moves[MoveCount()++] = move;
}

enum class Applied { Placed, Contradiction };

Applied applySingles(int32_t* board, int count) {
    for (int i = 0; i < count; ++i) {
        const int32_t single = Engine().singles[i];
        const int cell = single & kMoveCellMask;
        const int digit = DigitOf(single);
        const int current = DigitOf(board[cell]);
        if (current == digit) continue;
        if (current != 0 || (board[cell] & ExclusionBit(digit))) return Applied::Contradiction;
        board[cell] |= digit << kDigitShift;
        eliminateAround(board, cell, digit);
        appendSolverMove(cell | (digit << kDigitShift));
    }
    return Applied::Placed;
}

// The open cell with the fewest candidates (the highest index among equals); -1 when the board is full.
int mostConstrainedCell(const int32_t* board) {
    // The largest of exclusions x 128 + cell over the open cells, in plain arithmetic that the compiler can run
    // over several cells at once: the exclusions are counted bit-parallel rather than looked up.
    int best = -1;
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int32_t word = board[cell];
        int excluded = ExclusionsOf(word);
        excluded = excluded - ((excluded >> 1) & 0x155);
        excluded = (excluded & 0x133) + ((excluded >> 2) & 0x133);
        excluded = (excluded + (excluded >> 4)) & 0x10F;
        excluded = (excluded & 0xF) + (excluded >> 8);
        const int key = (word & kDigitMask) == 0 ? excluded << 7 | cell : -1;
        best = key > best ? key : best;
    }
    return best < 0 ? -1 : best & 0x7F;
}

int emptyCellsIn(const int32_t* board, int cell, int kind) {
    const std::array<uint8_t, 81>& table = kind == kUnitRow ? kRowUnits : kind == kUnitColumn ? kColumnUnits : kBoxUnits;
    const int unit = kind == kUnitRow ? cell / 9 : kind == kUnitColumn ? cell % 9 : (cell / 27) * 3 + (cell % 9) / 3;
    int empty = 0;
    for (int i = 0; i < 9; ++i) empty += isOpen(board[table[unit * 9 + i]]);
    return empty;
}

bool hintFromFullUnit(const int32_t* board, int* cell, int* digit, int* unitKind) {
    for (int u = 0; u < 27; ++u) {
        const Unit unit = unitAt(u);
        int empty = -1, emptyCount = 0, present = 0;
        for (int i = 0; i < 9; ++i) {
            const int32_t word = board[unit.cells[i]];
            if (isOpen(word)) {
                empty = unit.cells[i];
                ++emptyCount;
            } else {
                present |= 1 << (DigitOf(word) - 1);
            }
        }
        if (emptyCount != 1) continue;
        const int lacking = ~present & 0x1FF;
        if (kBitCount[lacking] != 1) continue;
        *cell = empty;
        *digit = digitOfBit(lacking);
        *unitKind = unit.kind;
        return true;
    }
    return false;
}

}  // namespace

namespace {

// One pass of single-finding on the tracked candidates of the board.
int trackedSinglesPass(int32_t* board, bool* usedEliminations) {
    if (usedEliminations) *usedEliminations = false;
    if (scanAllUnits() > 0) return singlesCount();
    if (usedEliminations) *usedEliminations = true;
    candidatesRemoved() = false;
    eliminateNakedPairs(board);
    if (candidatesRemoved() && scanAllUnits() > 0) return singlesCount();
    candidatesRemoved() = false;
    // A box unchanged since its last turn would only exclude what it excluded then.
    CandidateSets& sets = tracked();
    for (int u = 0; (u = sets.takeNextChanged(CandidateSets::kBoxStep, u, CandidateSets::kBoxes)) >= 0; ++u)
        eliminateInBox(board, u / 3);
    return candidatesRemoved() ? scanAllUnits() : 0;
}

}  // namespace

int FindSinglesPass(int32_t* board, bool* usedEliminations) {
    tracked().rebuild(board);
    return trackedSinglesPass(board, usedEliminations);
}

int LogicSolve(SolverState& state) {
    if (state.limit == 0) state.limit = kDefaultPassLimit;
    int32_t* board = state.board;
    CandidateSets& sets = tracked();
    sets.rebuild(board);
    for (;;) {
        bool contradiction = false;
        const int found = trackedSinglesPass(board, nullptr);
        if (found > 0) {
            ++state.effort;
            contradiction = state.effort >= state.limit || applySingles(board, found) == Applied::Contradiction;
        } else {
            const int cell = mostConstrainedCell(board);
            if (cell < 0) return 0;
            contradiction = PlaceGuess(board, cell, 1) < 0;
            if (!contradiction) sets.placed(board, cell);
        }
        if (contradiction) {
            if (BacktrackGuess(board) < 0) return -1;
            // The board was rebuilt from its moves.
            sets.rebuild(board);
        }
    }
}

int SolveBoard(int32_t* board, int limit, int* effort) {
    SolverState state{board, 0, limit};
    const int result = LogicSolve(state);
    if (effort) *effort = state.effort;
    return result;
}

void FindHint(int* cell, int* digit, int* unitKind) {
    *cell = -1;
    *digit = 0;
    *unitKind = 0;
    int32_t* board = Engine().board;
    if (hintFromFullUnit(board, cell, digit, unitKind)) return;
    bool usedEliminations = false;
    const int found = FindSinglesPass(board, &usedEliminations);
    if (usedEliminations && found > 0) ReplayMoves(board, false);
    int fewestEmpty = 10;
    for (int i = 0; i < found; ++i) {
        const int32_t single = Engine().singles[i];
        const int kind = single >> kUnitKindShift;
        const int empty = emptyCellsIn(board, single & kMoveCellMask, kind);
        if (empty < fewestEmpty) {
            fewestEmpty = empty;
            *cell = single & kMoveCellMask;
            *digit = DigitOf(single);
            *unitKind = kind;
        }
    }
}
