// The open candidates of a board, kept up to date cell by cell as digits are placed and excluded, with what
// single-finding needs per unit, so that a pass need not recount the whole board.
#pragma once

#include "nonagrid/Engine.h"

#include <array>
#include <bit>
#include <cstdint>

using CellSet = unsigned __int128;

constexpr CellSet CellBit(int cell) { return CellSet(1) << cell; }

// The lowest cell of a set that is not empty.
inline int LowestCell(CellSet cells) {
    const uint64_t low = uint64_t(cells);
    return low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(uint64_t(cells >> 64));
}

// Units in scan order: row 0, column 0, box 0, row 1, ...; the cells of unit `unit` as a set.
CellSet UnitCells(int unit);

class CandidateSets {
public:
    // Everything recounted from the board.
    void rebuild(const int32_t* board);
    // The cell's word on the board is now `word`.
    void update(int cell, int32_t word);
    // The same for an open cell whose candidates are now `now` (a 9-bit set as below).
    void setCandidates(int cell, int now);
    // After EliminateCandidates on the cell: the cell and every peer as the board has them now.
    void placed(const int32_t* board, int cell);

    // Candidates of an open cell as a 9-bit set (bit d - 1 = digit d); 0 for a filled cell.
    int candidates(int cell) const { return cands_[cell]; }
    CellSet pairCells() const { return pairs_; }  // open cells with exactly two candidates

    // Appends the singles of every unit in scan order (cell | digit << kDigitShift | kind << kUnitKindShift) to
    // list[count...] while it holds fewer than `capacity`; the new count.
    // Units that found nothing are not looked at again until one of their cells changes.
    int findSingles(int32_t* list, int count, int capacity);

    // The steps of a pass that skip units nothing changed in since they last looked.
    enum Step { kScanStep, kPairStep, kBoxStep, kStepCount };
    static constexpr uint32_t kAllUnits = (uint32_t(1) << 27) - 1;
    static constexpr uint32_t kBoxes = 0444444444;  // every third unit, from box 0 at bit 2
    // The first unit from `from` on, among `among`, in which a cell changed since the step last took it (every unit
    // after a rebuild); the step takes it. -1 when there is none.
    int takeNextChanged(Step step, int from, uint32_t among = kAllUnits) {
        flush();
        const uint32_t waiting = dirty_[step] & among & (~uint32_t(0) << from);
        if (waiting == 0) return -1;
        const int unit = std::countr_zero(waiting);
        dirty_[step] &= ~(uint32_t(1) << unit);
        return unit;
    }

    // The same candidates (what a recount of the board gives), whatever the steps have looked at.
    bool sameSets(const CandidateSets& other) const;

private:
    void flush() {
        if (changed_ == 0) return;
        for (uint32_t& units : dirty_) units |= changed_;
        changed_ = 0;
    }

    uint16_t cands_[kCellCount] = {};
    // Per unit and digit (4 bits each, digit d at bits 4(d - 1)), the open cells of the unit with two or more
    // candidates that allow the digit.
    uint64_t counts_[27] = {};
    CellSet naked_ = 0;  // open cells with exactly one candidate
    CellSet pairs_ = 0;
    // Units changed since each step last took them, bit = unit in scan order; changed_ holds the changes that
    // have not been handed to the steps yet.
    uint32_t dirty_[kStepCount] = {};
    uint32_t changed_ = 0;
};
