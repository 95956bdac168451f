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

// The kind of each unit in scan order.
const std::array<uint8_t, 27> kKinds = [] {
    std::array<uint8_t, 27> kinds{};
    for (int u = 0; u < 27; ++u) kinds[u] = uint8_t(u % 3 == 0 ? kUnitRow : u % 3 == 1 ? kUnitColumn : kUnitBox);
    return kinds;
}();

// The cells of each unit, in the unit's order.
const std::array<std::array<uint8_t, 9>, 27> kUnitCellList = [] {
    std::array<std::array<uint8_t, 9>, 27> cells{};
    for (int u = 0; u < 27; ++u)
        for (int i = 0; i < 9; ++i) cells[u][i] = uint8_t(cellOfUnit(u, i));
    return cells;
}();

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

// The row, column and box of each cell as units in scan order.
const std::array<std::array<uint8_t, 3>, kCellCount> kUnitsOfCell = [] {
    std::array<std::array<uint8_t, 3>, kCellCount> units{};
    for (int cell = 0; cell < kCellCount; ++cell)
        units[cell] = {uint8_t(3 * (cell / 9)), uint8_t(3 * (cell % 9) + 1),
                       uint8_t(3 * ((cell / 27) * 3 + cell % 9 / 3) + 2)};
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

// The same for the sets that the counters count: those of two or more candidates; 0 for the others.
const std::array<uint64_t, 512> kUndecided = [] {
    std::array<uint64_t, 512> undecided{};
    for (int bits = 0; bits < 512; ++bits) undecided[bits] = std::popcount(unsigned(bits)) >= 2 ? kSpread[bits] : 0;
    return undecided;
}();

constexpr uint64_t kNibbleOnes = 0x111111111;
constexpr uint64_t kNibbleLow3 = 0x777777777;
constexpr uint64_t kNibbleHigh = 0x888888888;

// The top bit of each counter that is exactly 1 (none when every counter is 0).
uint64_t countersAtOne(uint64_t counts) {
    const uint64_t t = counts ^ kNibbleOnes;
    return ~(((t & kNibbleLow3) + kNibbleLow3) | t) & kNibbleHigh;
}

// The digits of those counters.
int digitsOf(uint64_t counters) {
    int digits = 0;
    for (; counters != 0; counters &= counters - 1) digits |= 1 << (std::countr_zero(counters) / 4);
    return digits;
}

bool isSingle(int bits) { return (bits & (bits - 1)) == 0; }

int openCandidates(int32_t word) { return DigitOf(word) != 0 ? 0 : ~ExclusionsOf(word) & 0x1FF; }

}  // namespace

CellSet UnitCells(int unit) { return kUnitCells[unit]; }

void CandidateSets::rebuild(const int32_t* board) {
    uint64_t undecided[kCellCount];
    uint64_t naked[2] = {}, pairs[2] = {};  // cells 0-63 and 64-80
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int now = openCandidates(board[cell]);
        cands_[cell] = uint16_t(now);
        const int count = kBitCount[now];
        undecided[cell] = kUndecided[now];
        naked[cell >> 6] |= uint64_t(count == 1) << (cell & 63);
        pairs[cell >> 6] |= uint64_t(count == 2) << (cell & 63);
    }
    naked_ = CellSet(naked[1]) << 64 | naked[0];
    pairs_ = CellSet(pairs[1]) << 64 | pairs[0];
    for (int unit = 0; unit < 27; ++unit) {
        uint64_t counts = 0;
        for (const uint8_t cell : kUnitCellList[unit]) counts += undecided[cell];
        counts_[unit] = counts;
    }
    changed_ = 0;
    for (uint32_t& units : dirty_) units = kAllUnits;
}

bool CandidateSets::sameSets(const CandidateSets& other) const {
    for (int cell = 0; cell < kCellCount; ++cell)
        if (cands_[cell] != other.cands_[cell]) return false;
    for (int unit = 0; unit < 27; ++unit)
        if (counts_[unit] != other.counts_[unit]) return false;
    return naked_ == other.naked_ && pairs_ == other.pairs_;
}

void CandidateSets::update(int cell, int32_t word) { setCandidates(cell, openCandidates(word)); }

void CandidateSets::setCandidates(int cell, int now) {
    const int before = cands_[cell];
    if (now == before) return;
    cands_[cell] = uint16_t(now);
    changed_ |= kCellUnits[cell];
    // Without a branch: the counters take the difference (0 when neither set is counted), and the cell's bits in
    // the naked and pair sets are written whatever they were.
    const uint64_t delta = kUndecided[now] - kUndecided[before];
    const std::array<uint8_t, 3>& units = kUnitsOfCell[cell];
    counts_[units[0]] += delta;
    counts_[units[1]] += delta;
    counts_[units[2]] += delta;
    const int countNow = kBitCount[now];
    const CellSet bit = CellBit(cell);
    naked_ = (naked_ & ~bit) | (CellSet(countNow == 1) << cell);
    pairs_ = (pairs_ & ~bit) | (CellSet(countNow == 2) << cell);
}

void CandidateSets::placed(const int32_t* board, int cell) {
    update(cell, board[cell]);
    for (const uint8_t peer : kPeers[cell]) update(peer, board[peer]);
}


int CandidateSets::findSingles(int32_t* list, int count, int capacity) {
    const auto add = [&](int cell, int digit, int kind) {
        if (count < capacity) list[count++] = cell | (digit << kDigitShift) | (kind << kUnitKindShift);
    };
    flush();
    uint32_t foundNothing = 0;
    for (uint32_t waiting = dirty_[kScanStep]; waiting != 0; waiting &= waiting - 1) {
        const int unit = std::countr_zero(waiting);
        // Hidden singles need an undecided cell in the unit, which a counter at 1 implies.
        const uint64_t atOne = countersAtOne(counts_[unit]);
        CellSet naked = naked_ != 0 ? naked_ & kUnitCells[unit] : 0;
        if (naked == 0 && atOne == 0) {
            foundNothing |= uint32_t(1) << unit;
            continue;
        }
        const int kind = kKinds[unit];
        // Naked singles first, in the unit's cell order; their digits are not hidden singles of the unit.
        int handled = 0;
        for (; naked != 0; naked &= naked - 1) {
            const int cell = LowestCell(naked);
            handled |= cands_[cell];
            add(cell, std::countr_zero(unsigned(cands_[cell])) + 1, kind);
        }
        for (int hidden = digitsOf(atOne) & ~handled; hidden != 0; hidden &= hidden - 1) {
            const int bit = hidden & -hidden;
            for (const uint8_t cell : kUnitCellList[unit]) {
                if ((cands_[cell] & bit) && !isSingle(cands_[cell])) {
                    add(cell, std::countr_zero(unsigned(bit)) + 1, kind);
                    break;
                }
            }
        }
    }
    dirty_[kScanStep] &= ~foundNothing;
    return count;
}
