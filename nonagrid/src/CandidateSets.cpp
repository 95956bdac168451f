#include "nonagrid/CandidateSets.h"

#include <array>
#include <bit>

namespace {

constexpr int cellOfUnit(int unit, int i) {
    const int k = unit / 3;
    switch (unit % 3) {
    case 0: return 9 * k + i;
    case 1: return k + 9 * i;
    default: return (k / 3) * 27 + (k % 3) * 3 + (i / 3) * 9 + i % 3;
    }
}

constexpr int kKinds[3] = {kUnitRow, kUnitColumn, kUnitBox};

const std::array<CellSet, 27> kUnitCells = [] {
    std::array<CellSet, 27> sets{};
    for (int u = 0; u < 27; ++u)
        for (int i = 0; i < 9; ++i) sets[u] |= CellBit(cellOfUnit(u, i));
    return sets;
}();

// The units of each cell (its row, column and box) as a set of unit bits.
const std::array<uint32_t, kCellCount> kCellUnits = [] {
    std::array<uint32_t, kCellCount> units{};
    for (int u = 0; u < 27; ++u)
        for (int i = 0; i < 9; ++i) units[cellOfUnit(u, i)] |= uint32_t(1) << u;
    return units;
}();

// A 9-bit set spread to one 4-bit counter per digit.
const std::array<uint64_t, 512> kSpread = [] {
    std::array<uint64_t, 512> spread{};
    for (int bits = 0; bits < 512; ++bits)
        for (int d = 0; d < 9; ++d)
            if (bits & (1 << d)) spread[bits] |= uint64_t(1) << (4 * d);
    return spread;
}();

constexpr uint64_t kNibbleOnes = 0x111111111;
constexpr uint64_t kNibbleLow3 = 0x777777777;
constexpr uint64_t kNibbleHigh = 0x888888888;

// The digits whose counter is exactly 1.
int countedOnce(uint64_t counts) {
    const uint64_t t = counts ^ kNibbleOnes;
    uint64_t zero = ~(((t & kNibbleLow3) + kNibbleLow3) | t) & kNibbleHigh;
    int digits = 0;
    for (; zero != 0; zero &= zero - 1) digits |= 1 << (std::countr_zero(zero) / 4);
    return digits;
}

int lowestCell(CellSet cells) {
    const uint64_t low = uint64_t(cells);
    return low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(uint64_t(cells >> 64));
}

bool isSingle(int bits) { return (bits & (bits - 1)) == 0; }

int openCandidates(int32_t word) { return DigitOf(word) != 0 ? 0 : ~ExclusionsOf(word) & 0x1FF; }

}  // namespace

CellSet UnitCells(int unit) { return kUnitCells[unit]; }

void CandidateSets::rebuild(const int32_t* board) {
    *this = CandidateSets{};
    for (int cell = 0; cell < kCellCount; ++cell) update(cell, board[cell]);
    for (uint32_t& units : dirty_) units = kAllUnits;
}

bool CandidateSets::sameSets(const CandidateSets& other) const {
    for (int cell = 0; cell < kCellCount; ++cell)
        if (cands_[cell] != other.cands_[cell]) return false;
    for (int unit = 0; unit < 27; ++unit)
        if (counts_[unit] != other.counts_[unit]) return false;
    return naked_ == other.naked_ && pairs_ == other.pairs_;
}

void CandidateSets::update(int cell, int32_t word) {
    const int now = openCandidates(word);
    const int before = cands_[cell];
    if (now == before) return;
    cands_[cell] = uint16_t(now);
    for (uint32_t& units : dirty_) units |= kCellUnits[cell];
    const int countNow = kBitCount[now];
    // Only cells with two or more candidates are counted per unit.
    const int undecidedBefore = kBitCount[before] >= 2 ? before : 0;
    const int undecidedNow = countNow >= 2 ? now : 0;
    if (undecidedBefore != undecidedNow) {
        const uint64_t delta = kSpread[undecidedNow] - kSpread[undecidedBefore];
        const int column = cell % 9;
        counts_[3 * (cell / 9)] += delta;
        counts_[3 * column + 1] += delta;
        counts_[3 * ((cell / 27) * 3 + column / 3) + 2] += delta;
    }
    const CellSet bit = CellBit(cell);
    naked_ = countNow == 1 ? naked_ | bit : naked_ & ~bit;
    pairs_ = countNow == 2 ? pairs_ | bit : pairs_ & ~bit;
}

void CandidateSets::placed(const int32_t* board, int cell) {
    const int rowStart = (cell / 9) * 9, column = cell % 9;
    const int boxStart = (cell / 27) * 27 + (column / 3) * 3;
    for (int i = 0; i < 9; ++i) {
        update(rowStart + i, board[rowStart + i]);
        update(column + 9 * i, board[column + 9 * i]);
        const int inBox = boxStart + (i / 3) * 9 + i % 3;
        update(inBox, board[inBox]);
    }
}

int CandidateSets::findSingles(int32_t* list, int count, int capacity) {
    const auto add = [&](int cell, int digit, int kind) {
        if (count < capacity) list[count++] = cell | (digit << kDigitShift) | (kind << kUnitKindShift);
    };
    for (uint32_t waiting = dirty_[kScanStep]; waiting != 0; waiting &= waiting - 1) {
        const int unit = std::countr_zero(waiting);
        const uint64_t counts = counts_[unit];
        CellSet naked = naked_ & kUnitCells[unit];
        const int hiddenCandidates = counts != 0 ? countedOnce(counts) : 0;
        if (naked == 0 && hiddenCandidates == 0) {
            dirty_[kScanStep] &= ~(uint32_t(1) << unit);
            continue;
        }
        const int kind = kKinds[unit % 3];
        // Naked singles first, in the unit's cell order; their digits are not hidden singles of the unit.
        int handled = 0;
        for (; naked != 0; naked &= naked - 1) {
            const int cell = lowestCell(naked);
            handled |= cands_[cell];
            add(cell, std::countr_zero(unsigned(cands_[cell])) + 1, kind);
        }
        // Hidden singles need an undecided cell in the unit, which a non-zero counter implies.
        for (int hidden = hiddenCandidates & ~handled; hidden != 0; hidden &= hidden - 1) {
            const int bit = hidden & -hidden;
            for (int i = 0; i < 9; ++i) {
                const int cell = cellOfUnit(unit, i);
                if ((cands_[cell] & bit) && !isSingle(cands_[cell])) {
                    add(cell, std::countr_zero(unsigned(bit)) + 1, kind);
                    break;
                }
            }
        }
    }
    return count;
}
