#include "nonagrid/CandidateSets.h"

#include "Boards.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using CandidateSetsTest = boards::EngineTest;

int openCandidates(int32_t word) { return DigitOf(word) ? 0 : ~ExclusionsOf(word) & 0x1FF; }

int bitCount(int bits) { return __builtin_popcount(unsigned(bits)); }

// Singles found the plain way, from the board's words: every unit in scan order, its naked singles in cell order,
// then each digit (not one of those) allowed by exactly one of its cells with two or more candidates.
std::vector<int32_t> recountSingles(const int32_t* board) {
    std::vector<int32_t> singles;
    const auto add = [&](int cell, int digit, int kind) {
        if (singles.size() < kCellCount) singles.push_back(cell | digit << kDigitShift | kind << kUnitKindShift);
    };
    for (int k = 0; k < 9; ++k) {
        const struct { const std::array<uint8_t, 81>& table; int kind; } units[] = {
            {kRowUnits, kUnitRow}, {kColumnUnits, kUnitColumn}, {kBoxUnits, kUnitBox}};
        for (const auto& unit : units) {
            int candidates[9], handled = 0;
            bool undecided = false;
            for (int i = 0; i < 9; ++i) {
                candidates[i] = openCandidates(board[unit.table[9 * k + i]]);
                undecided = undecided || bitCount(candidates[i]) >= 2;
            }
            for (int i = 0; i < 9; ++i) {
                if (bitCount(candidates[i]) != 1) continue;
                handled |= candidates[i];
                add(unit.table[9 * k + i], __builtin_ctz(unsigned(candidates[i])) + 1, unit.kind);
            }
            if (!undecided) continue;
            for (int d = 0; d < 9; ++d) {
                if (handled & (1 << d)) continue;
                int count = 0, at = -1;
                for (int i = 0; i < 9; ++i) {
                    if (bitCount(candidates[i]) >= 2 && (candidates[i] & (1 << d))) {
                        if (count++ == 0) at = unit.table[9 * k + i];
                    }
                }
                if (count == 1) add(at, d + 1, unit.kind);
            }
        }
    }
    return singles;
}

std::vector<int32_t> trackedSingles(CandidateSets& sets) {
    int32_t list[kCellCount];
    const int count = sets.findSingles(list, 0, kCellCount);
    return {list, list + count};
}

// Random placements, exclusions and undos, the sets told of each change as the solver tells them; after every step
// the sets must equal a recount of the board and find the singles that a plain scan finds. The singles found are
// never placed, so a unit that found some must be looked at again even though none of its cells changed.
TEST_F(CandidateSetsTest, FollowPlacementsExclusionsAndUndosLikeARecount) {
    std::mt19937 random(58);
    int32_t* board = Engine().board;
    for (int sequence = 0; sequence < 150; ++sequence) {
        ClearEngine();
        CandidateSets sets;
        sets.rebuild(board);
        for (int step = 0; step < 80; ++step) {
            const int cell = int(random() % kCellCount);
            const unsigned what = random() % 10;
            if (what < 5) {
                const int candidates = openCandidates(board[cell]);
                if (candidates == 0) continue;
                int digit = 0;
                for (int skip = int(random() % unsigned(bitCount(candidates))), bits = candidates;; bits &= bits - 1) {
                    if (skip-- == 0) {
                        digit = __builtin_ctz(unsigned(bits)) + 1;
                        break;
                    }
                }
                ASSERT_EQ(PlaceDigitIfAllowed(board, cell, digit), 0);
                sets.placed(board, cell);
            } else if (what < 9) {
                // One or two candidates taken away, as the elimination steps do; the cell may be left with none.
                board[cell] |= (1 << (random() % 9) | 1 << (random() % 9)) << 7;
                sets.update(cell, board[cell]);
            } else {
                MoveCount() -= int(random() % unsigned(MoveCount() + 1));
                ReplayMoves(board, false);
                sets.rebuild(board);
            }
            CandidateSets recount;
            recount.rebuild(board);
            ASSERT_TRUE(sets.sameSets(recount)) << "sequence " << sequence << " step " << step;
            ASSERT_EQ(trackedSingles(sets), recountSingles(board)) << "sequence " << sequence << " step " << step;
        }
    }
}

}  // namespace
