// The board engine: every change of the board goes through the move list, from which the board is rebuilt.
#include "nonagrid/Engine.h"

#include "plat/Tick.h"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Builds a table of nine cells for each of nine units: place i of a unit is at unit * 9 + i, and
// cellOf supplies the cell that stands there.
template <typename F>
constexpr std::array<uint8_t, 81> makeUnits(F cellOf) {
    std::array<uint8_t, 81> cells{};
    for (int unit = 0; unit < 9; ++unit)
        for (int i = 0; i < 9; ++i) cells[unit * 9 + i] = uint8_t(cellOf(unit, i));
    return cells;
}

}  // namespace

const std::array<uint8_t, 81> kRowUnits = makeUnits([](int u, int i) { return u * 9 + i; });
const std::array<uint8_t, 81> kColumnUnits = makeUnits([](int u, int i) { return u + i * 9; });
// The first two terms find the top left cell of box u, the last two step through its three rows.
// For u = 4 and i = 5 this is 27 + 3 + 9 + 2 = 41, which is row 4, column 5.
const std::array<uint8_t, 81> kBoxUnits =
    makeUnits([](int u, int i) { return (u / 3) * 27 + (u % 3) * 3 + (i / 3) * 9 + i % 3; });
// Each cell has 8 others in its row, 8 in its column and 4 more in its box, hence 20. One combined
// test per cell lists a peer once even when it shares both a line and the box.
const std::array<std::array<uint8_t, 20>, 81> kPeers = [] {
    std::array<std::array<uint8_t, 20>, 81> peers{};
    for (int cell = 0; cell < 81; ++cell) {
        int n = 0;
        for (int other = 0; other < 81; ++other) {
            const bool sameBox = other / 27 == cell / 27 && other % 9 / 3 == cell % 9 / 3;
            if (other != cell && (other / 9 == cell / 9 || other % 9 == cell % 9 || sameBox))
                peers[cell][n++] = uint8_t(other);
        }
    }
    return peers;
}();
// Indexed by a 9-bit set of digits, so an index must stay below 512.
const std::array<uint8_t, 512> kBitCount = [] {
    std::array<uint8_t, 512> counts{};
    for (unsigned v = 0; v < 512; ++v) counts[v] = uint8_t(std::popcount(v));
    return counts;
}();

namespace {

// The block holds the board, the solution and the moves; only its first g_moveCount moves count.
// The functions that reach into it need InitEngine to have run first.
std::unique_ptr<EngineBlock> g_block;
int g_moveCount = 0;
uint32_t g_seed = 0;
bool g_seeded = false;

int32_t* moves() { return g_block->moves; }

int rowOf(int cell) { return cell / 9; }
int columnOf(int cell) { return cell % 9; }

int moveCell(int32_t move) { return move & kMoveCellMask; }

// Searches backwards from the move just under before, so a caller can leave out the move it has
// just pushed or popped. Answers -1 when the cell has no such move.
int latestMoveOn(int cell, int before) {
    for (int i = before - 1; i >= 0; --i)
        if (moveCell(moves()[i]) == cell) return i;
    return -1;
}

// Counts only the unbroken run of givens at the front; the first move without the bit ends it.
int leadingGivenMoves() {
    int n = 0;
    while (n < g_moveCount && (moves()[n] & kGivenBit)) ++n;
    return n;
}

// Makes 27 visits, not 20: the cell itself comes up three times and the four box cells in its row
// or column twice. A visitor must therefore bear repeats and skip the cell where that matters.
template <typename F>
void forEachPeer(int cell, F visit) {
    // By arithmetic rather than the unit tables: the solver eliminates around every digit it places.
    const int rowStart = rowOf(cell) * 9, column = columnOf(cell);
    const int boxStart = (cell / 27) * 27 + (column / 3) * 3;
    for (int i = 0; i < 9; ++i) {
        visit(rowStart + i);
        visit(column + 9 * i);
        visit(boxStart + (i / 3) * 9 + i % 3);
    }
}

// Writes the low byte first whatever the byte order of the machine. The shift is done on the
// unsigned value, so a set top bit is not dragged along.
void putLe32(uint8_t* out, int32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(uint32_t(value) >> (8 * i));
}

int32_t getLe32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(in[i]) << (8 * i);
    return int32_t(value);
}

}  // namespace

EngineBlock& Engine() { return *g_block; }
int& MoveCount() { return g_moveCount; }

int InitEngine() {
    g_block = std::make_unique<EngineBlock>();
    g_moveCount = 0;
    return 0;
}

// Nothing may use the block after this until InitEngine makes a new one, which also resets the
// move count.
void FreeEngine() { g_block.reset(); }

void ClearEngine() {
    *g_block = EngineBlock{};
    g_moveCount = 0;
}

// A seed other than 0 restarts the sequence and still takes one step; 0 goes on from the current
// state. The answer is 15 bits from the upper half, 0 to 32767: seed 1 gives the state 22695478
// and the answer 346.
int NextRandom(uint32_t seed) {
    if (seed != 0) {
        g_seed = seed;
        g_seeded = true;
    }
    g_seed = g_seed * 22695477u + 1u;
    return int((g_seed >> 16) & 0x7FFF);
}

// Leaves a sequence that was already seeded alone. The state is set directly because NextRandom
// takes 0 as "no seed", and the tick count may be 0.
void SeedRandomOnce() {
    if (g_seeded) return;
    g_seed = GetTickCount();
    g_seeded = true;
}

// The cell's digit must already be in its word. Exclusions are only ever added here, and one may
// come from several peers, so taking a digit away needs a replay of the moves instead of an
// undoing of these bits.
void EliminateCandidates(int32_t* board, int cell) {
    board[cell] |= kAllExcluded;
    const int digit = DigitOf(board[cell]);
    if (digit == 0) return;
    const int32_t bit = ExclusionBit(digit);
    for (const uint8_t peer : kPeers[cell]) board[peer] |= bit;
}

// Appends a move and marks the one before it on the same cell as superseded, so that a replay
// passes over it. The answer is the index of that earlier move or -1. A full list is compacted
// first, which shifts indices, so indices taken before the call may no longer fit.
int PushMove(int cell, int digit, int32_t flags) {
    if (g_moveCount == kMoveCapacity) CompactMoves(kCellCount);
    moves()[g_moveCount++] = cell | (digit << kDigitShift) | flags;
    const int earlier = latestMoveOn(cell, g_moveCount - 1);
    if (earlier >= 0) moves()[earlier] |= kSupersededBit;
    return earlier;
}

// Drops superseded moves until keep live ones are kept, then copies the rest unchanged. With keep
// 1, the list A (superseded), B, C (superseded), D becomes B, C, D. Writing in place works because
// kept never passes read. Dropped moves can no longer be brought back by undo.
void CompactMoves(int keep) {
    int kept = 0, read = 0;
    for (; read < g_moveCount && kept < keep; ++read)
        if (!(moves()[read] & kSupersededBit)) moves()[kept++] = moves()[read];
    for (; read < g_moveCount; ++read) moves()[kept++] = moves()[read];
    g_moveCount = kept;
}

namespace {

// The board that a move list builds from an empty one; true when a move met a digit or an exclusion.
bool replayOneByOne(const int32_t* moveList, int count, int32_t* board) {
    std::memset(board, 0, sizeof(int32_t) * kCellCount);
    bool conflict = false;
    for (int i = 0; i < count; ++i) {
        const int32_t move = moveList[i];
        const int digit = DigitOf(move);
        // The digit is tested as well as the bit: undo can take the superseded bit off a move that
        // cleared a cell, and such a move has no digit to place.
        if ((move & kSupersededBit) || digit == 0) continue;
        const int cell = moveCell(move);
        // A conflict is only noted and the replay goes on, so the board is complete either way.
        if (DigitOf(board[cell]) != 0 || (board[cell] & ExclusionBit(digit))) conflict = true;
        // The new digit replaces an old one in the cell, but exclusions that the old one spread to
        // its peers stay.
        board[cell] = (board[cell] & ~(kDigitMask | kGivenBit)) | (digit << kDigitShift) | (move & kGivenBit);
        EliminateCandidates(board, cell);
    }
    return conflict;
}

// The same board from the digits of each row, column and box, which is what it comes to when no move meets a
// digit or an exclusion (every board the solver and the generator replay); a list where one does is replayed
// move by move.
bool replayInto(const int32_t* moveList, int count, int32_t* board) {
    // Bit d - 1 of a set stands for digit d already placed in that row, column or box.
    int rows[9] = {}, columns[9] = {}, boxes[9] = {};
    int32_t placed[kCellCount] = {};
    for (int i = 0; i < count; ++i) {
        const int32_t move = moveList[i];
        const int digit = DigitOf(move);
        if ((move & kSupersededBit) || digit == 0) continue;
        const int cell = moveCell(move);
        const int row = rowOf(cell), column = columnOf(cell), box = (row / 3) * 3 + column / 3;
        const int bit = 1 << (digit - 1);
        // The board has not been written yet at this point, so the slower replay can take over
        // from the start.
        if (placed[cell] != 0 || ((rows[row] | columns[column] | boxes[box]) & bit))
            return replayOneByOne(moveList, count, board);
        placed[cell] = (digit << kDigitShift) | (move & kGivenBit) | kAllExcluded;
        rows[row] |= bit;
        columns[column] |= bit;
        boxes[box] |= bit;
    }
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int row = rowOf(cell), column = columnOf(cell), box = (row / 3) * 3 + column / 3;
        // An empty cell excludes what its three units hold. With a 1 in the row and a 3 in the
        // column the set is 5, and 5 << 7 = 640. The shift has to agree with ExclusionBit, or the
        // two ways of replaying would build different boards.
        board[cell] = placed[cell] != 0 ? placed[cell] : (rows[row] | columns[column] | boxes[box]) << 7;
    }
    return false;
}

}  // namespace

// The board is rebuilt in full whether or not check is set; check only decides if a conflict is
// reported as -1.
int ReplayMoves(int32_t* board, bool check) {
    const bool conflict = replayInto(moves(), g_moveCount, board);
    return check && conflict ? -1 : 0;
}

// Answers 0 when the digit was placed, 1 when it was there already and -1 when the cell holds
// another digit or excludes this one. Only the first case changes the board and the move list.
int PlaceDigitIfAllowed(int32_t* board, int cell, int digit) {
    const int current = DigitOf(board[cell]);
    if (current == digit) return 1;
    if (current != 0 || (board[cell] & ExclusionBit(digit))) return -1;
    board[cell] |= digit << kDigitShift;
    EliminateCandidates(board, cell);
    PushMove(cell, digit, 0);
    return 0;
}

// Takes the lowest digit from lowestDigit up that the cell still allows and marks its move as a
// guess, which is how BacktrackGuess finds it again. A filled cell has every digit excluded and so
// gives -1, as does a lowestDigit above 9.
int PlaceGuess(int32_t* board, int cell, int lowestDigit) {
    for (int digit = lowestDigit < 1 ? 1 : lowestDigit; digit <= 9; ++digit) {
        if (board[cell] & ExclusionBit(digit)) continue;
        board[cell] |= digit << kDigitShift;
        EliminateCandidates(board, cell);
        PushMove(cell, digit, kGuessedBit);
        return digit;
    }
    return -1;
}

// Goes back to the latest guess, drops it with all that followed, and tries the next higher digit
// in the same cell. After a guess of 4 that means 5 to 9. If none fits, the loop moves on to the
// guess before it.
int BacktrackGuess(int32_t* board) {
    for (;;) {
        int guess = g_moveCount - 1;
        while (guess >= 0 && !(moves()[guess] & kGuessedBit)) --guess;
        if (guess < 0) {
            // With no guess left the whole list is emptied, givens included, while the board stays
            // as it last was.
            g_moveCount = 0;
            return -1;
        }
        // Copied out first, because the next guess is pushed into the same slot.
        const int32_t removed = moves()[guess];
        g_moveCount = guess;
        ReplayMoves(board, false);
        if (PlaceGuess(board, moveCell(removed), DigitOf(removed) + 1) > 0) return moveCell(removed);
    }
}

void SetCellDigit(int32_t* board, int cell, int digit) {
    const int current = DigitOf(board[cell]);
    if (current == digit) return;
    if (digit == 0) {
        // The clearing move is superseded from the start: replay skips it and compaction may drop
        // it, yet while it is in the list undo can pop it and revive the digit before it.
        PushMove(cell, 0, kSupersededBit);
        ReplayMoves(board, false);
    } else if (current == 0) {
        board[cell] |= digit << kDigitShift;
        EliminateCandidates(board, cell);
        PushMove(cell, digit, 0);
    } else {
        // A change of digit is one move, pushed empty and filled in after the first replay, so
        // that a single undo brings the old digit back. PushMove compacts before it appends, so
        // the new move is always the last one.
        PushMove(cell, 0, 0);
        ReplayMoves(board, false);
        moves()[g_moveCount - 1] |= digit << kDigitShift;
        ReplayMoves(board, false);
    }
}

// The digit is entered whether it is right or not; the answer only tells if it matches the
// solution.
int SetCellDigitChecked(int cell, int digit) {
    SetCellDigit(g_block->board, cell, digit);
    return digit == DigitOf(g_block->solution[cell]) ? 1 : 0;
}

// Answers the cell that changed, or -1 when the list is empty or its last move is a given. If a
// cell got 5 and then 7, undo pops the 7, takes the superseded bit off the 5, and the replay shows
// 5 again.
int UndoMove() {
    if (g_moveCount == 0 || (moves()[g_moveCount - 1] & kGivenBit)) return -1;
    const int cell = moveCell(moves()[--g_moveCount]);
    const int earlier = latestMoveOn(cell, g_moveCount);
    if (earlier >= 0) moves()[earlier] &= ~kSupersededBit;
    ReplayMoves(g_block->board, false);
    return cell;
}

void RestoreGivens() {
    g_moveCount = leadingGivenMoves();
    ReplayMoves(g_block->board, false);
}

int MakeGivens(int* moveCount) {
    int32_t scratch[kCellCount];
    // Tried on a scratch board first, so that a conflict answers 0 with the board and the moves
    // untouched.
    if (ReplayMoves(scratch, true) != 0) return 0;
    // Compacted before the bits are set, so that superseded digits do not become givens.
    CompactMoves(kCellCount);
    for (int i = 0; i < g_moveCount; ++i) moves()[i] |= kGivenBit;
    if (g_moveCount < kMoveCapacity) moves()[g_moveCount] = 0;
    ReplayMoves(g_block->board, false);
    if (moveCount) *moveCount = g_moveCount;
    return 1;
}

// The moves themselves stay, now as ordinary ones that undo can take back.
void ClearGivenFlags() {
    for (int i = 0; i < g_moveCount; ++i) moves()[i] &= ~kGivenBit;
    ReplayMoves(g_block->board, false);
}

// Only the words with the given bit are taken, in cell order and one per cell, so no move needs
// superseding. Answers -1 if two of them clash.
int SetGivensFromSolution(const int32_t* solved) {
    g_moveCount = 0;
    for (int cell = 0; cell < kCellCount; ++cell)
        if (solved[cell] & kGivenBit) moves()[g_moveCount++] = cell | (solved[cell] & kDigitMask) | kGivenBit;
    return ReplayMoves(g_block->board, true);
}

// Goes through SetCellDigit, so each corrected cell is a move of its own that can be undone.
int FillFromSolution() {
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int digit = DigitOf(g_block->solution[cell]);
        if (DigitOf(g_block->board[cell]) != digit) SetCellDigit(g_block->board, cell, digit);
    }
    return 1;
}

// Bit 0 of the flags tells a given, bit 1 a match with the solution; an empty cell matches too
// while the solution has no digit there. Either pointer may be null.
int GetCellInfo(int cell, int* digit, int* flags) {
    const int32_t word = g_block->board[cell];
    const int value = DigitOf(word);
    int result = (word & kGivenBit) ? 1 : 0;
    if (value == DigitOf(g_block->solution[cell])) result |= 2;
    if (digit) *digit = value;
    if (flags) *flags = result;
    return value;
}

int GetSolutionDigit(int cell) { return DigitOf(g_block->solution[cell]); }

// Compares with the digits now on the board, not with the solution. The cell itself is left out,
// so asking about the digit it already holds is no clash.
int HasNoConflict(int cell, int digit) {
    bool clash = false;
    forEachPeer(cell, [&](int peer) {
        if (peer != cell && DigitOf(g_block->board[peer]) == digit) clash = true;
    });
    return clash ? 0 : 1;
}

int IsSolved() {
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int digit = DigitOf(g_block->board[cell]);
        // Without the test for 0, an empty board with no solution yet would count as solved.
        if (digit == 0 || digit != DigitOf(g_block->solution[cell])) return 0;
    }
    return 1;
}

void ComputeCandidateMarks(int32_t* marks, bool replace) {
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int32_t word = g_block->board[cell];
        // Marks keep digit d at bit d, one place above the candidate sets. If 2 and 5 are allowed,
        // 18 << 1 = 36 has bits 2 and 5 set. Unless replace is set, marks can only be removed,
        // never added.
        const int32_t allowed = DigitOf(word) ? 0 : (~ExclusionsOf(word) & 0x1FF) << 1;
        marks[cell] = replace ? allowed : (marks[cell] & allowed);
    }
}

// Swaps each place from the end with a random one at or before it. The last round, with i at 1,
// moves nothing but still draws a number, so skipping it would change what a given seed yields
// afterwards.
void ShuffleArray(int* array, int count) {
    for (int i = count; i >= 1; --i) {
        const int j = NextRandom() % i;
        std::swap(array[i - 1], array[j]);
    }
}

// Rotates to the left: 1 2 3 4 with k = 1 becomes 2 3 4 1. The count must not exceed
// kMoveCapacity, the size of the buffer, and k must not be negative, since % keeps its sign.
void RotateArray(int* array, int count, int k) {
    if (count <= 0) return;
    k %= count;
    int rotated[kMoveCapacity];
    for (int i = 0; i < count; ++i) rotated[i] = array[(i + k) % count];
    std::memcpy(array, rotated, sizeof(int) * count);
}

namespace {

// Byte offsets of the parts of a saved game: 81 board words fill 324 bytes, the moves run up to
// the count at 1296, and the 81 solution words from 1300 end at 1624.
constexpr size_t kRecordBoard = 0;
constexpr size_t kRecordMoves = 324;
constexpr size_t kRecordMoveCount = 1296;
constexpr size_t kRecordSolution = 1300;

constexpr int32_t kCellWordBits = kDigitMask | kGivenBit | kAllExcluded;
constexpr int32_t kMoveWordBits = kMoveCellMask | kDigitMask | kGivenBit | kGuessedBit | kSupersededBit;

bool validCellWords(const uint8_t* words) {
    for (int i = 0; i < kCellCount; ++i) {
        const int32_t word = getLe32(words + 4 * i);
        if ((word & ~kCellWordBits) || DigitOf(word) > 9) return false;
    }
    return true;
}

// Out-of-range cells or digits could never have been stored, nor a move that a later move on its cell did not
// supersede: every push supersedes the move before it on the cell and undo keeps that so, which is what holds
// the live moves to 81 and lets compaction keep the list from overflowing.
bool validMoves(const uint8_t* words, int count) {
    bool laterMoveOn[kCellCount] = {};
    // Walked from the end, so that laterMoveOn already knows about every move that follows.
    for (int i = count - 1; i >= 0; --i) {
        const int32_t move = getLe32(words + 4 * i);
        if ((move & ~kMoveWordBits) || moveCell(move) >= kCellCount || DigitOf(move) > 9) return false;
        if (laterMoveOn[moveCell(move)] && !(move & kSupersededBit)) return false;
        laterMoveOn[moveCell(move)] = true;
    }
    return true;
}

int32_t recordWord(const uint8_t* record, size_t at, int index) { return getLe32(record + at + 4 * index); }

// Moves past the count are no part of the game and are stored as zeros.
bool zeroMovesAfter(const uint8_t* record, int count) {
    for (int i = count; i < kMoveCapacity; ++i)
        if (recordWord(record, kRecordMoves, i) != 0) return false;
    return true;
}

// The givens lead the move list: the board's restart keeps exactly the leading given moves.
bool givensLead(const uint8_t* record, int count) {
    bool pastGivens = false;
    for (int i = 0; i < count; ++i) {
        const bool given = recordWord(record, kRecordMoves, i) & kGivenBit;
        if (given && pastGivens) return false;
        pastGivens = !given;
    }
    return true;
}

// The board is what its moves build, word for word.
bool boardFollowsMoves(const uint8_t* record, int count) {
    int32_t moveList[kMoveCapacity];
    for (int i = 0; i < count; ++i) moveList[i] = recordWord(record, kRecordMoves, i);
    int32_t built[kCellCount];
    replayInto(moveList, count, built);
    for (int cell = 0; cell < kCellCount; ++cell)
        if (recordWord(record, kRecordBoard, cell) != built[cell]) return false;
    return true;
}

// No solution yet (a puzzle being entered), or a solved grid: every cell a digit with all its candidates gone,
// each digit once in every unit.
bool solutionIsSolvedGrid(const uint8_t* record) {
    bool empty = true;
    for (int cell = 0; cell < kCellCount; ++cell) empty = empty && recordWord(record, kRecordSolution, cell) == 0;
    if (empty) return true;
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int32_t word = recordWord(record, kRecordSolution, cell);
        if (DigitOf(word) == 0 || (word & kAllExcluded) != kAllExcluded) return false;
    }
    for (const auto* units : {&kRowUnits, &kColumnUnits, &kBoxUnits})
        for (int unit = 0; unit < 9; ++unit) {
            int seen = 0;
            for (int i = 0; i < 9; ++i)
                seen |= 1 << DigitOf(recordWord(record, kRecordSolution, (*units)[unit * 9 + i]));
            // 0x3FE has bits 1 to 9 set. Nine cells can fill it only if each digit occurs once.
            if (seen != 0x3FE) return false;
        }
    return true;
}

// Each given holds the solution's digit.
bool givensAgreeWithSolution(const uint8_t* record) {
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int32_t word = recordWord(record, kRecordBoard, cell);
        const int32_t solved = recordWord(record, kRecordSolution, cell);
        // A cell without a solution word passes, since a puzzle still being entered has givens but
        // no solution.
        if ((word & kGivenBit) && solved != 0 && DigitOf(word) != DigitOf(solved)) return false;
    }
    return true;
}

bool zeroTail(const uint8_t* record) {
    for (size_t at = kRecordSolution + 4 * kCellCount; at < kGameRecordSize; ++at)
        if (record[at] != 0) return false;
    return true;
}

}  // namespace

// The order matters: the count is checked before it bounds a loop, and the moves' cells and digits
// before boardFollowsMoves replays them, as the replay uses them as indices and shifts.
bool SavedRecordConsistent(const uint8_t* record) {
    const int32_t count = getLe32(record + kRecordMoveCount);
    return count >= 0 && count <= kMoveCapacity && validMoves(record + kRecordMoves, count) &&
           validCellWords(record + kRecordBoard) && validCellWords(record + kRecordSolution) &&
           zeroMovesAfter(record, count) && givensLead(record, count) && boardFollowsMoves(record, count) &&
           solutionIsSolvedGrid(record) && givensAgreeWithSolution(record) && zeroTail(record);
}

// Entry 0 counts the empty cells. A digit above 9 is refused before it could index past the ten
// entries.
std::optional<std::array<int32_t, 10>> SavedDigitCounts(const uint8_t* record) {
    std::array<int32_t, 10> counts{};
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int digit = DigitOf(recordWord(record, kRecordBoard, cell));
        if (digit > 9) return std::nullopt;
        ++counts[digit];
    }
    return counts;
}

bool CopySaveSlot(uint8_t* record, SlotDirection direction) {
    EngineBlock& e = *g_block;
    if (direction == SlotDirection::Store) {
        // Clearing first leaves zeros behind the last move and after the solution, as
        // SavedRecordConsistent demands.
        std::memset(record, 0, kGameRecordSize);
        for (int i = 0; i < kCellCount; ++i) putLe32(record + kRecordBoard + 4 * i, e.board[i]);
        for (int i = 0; i < g_moveCount; ++i) putLe32(record + kRecordMoves + 4 * i, e.moves[i]);
        putLe32(record + kRecordMoveCount, g_moveCount);
        for (int i = 0; i < kCellCount; ++i) putLe32(record + kRecordSolution + 4 * i, e.solution[i]);
        return true;
    }
    const int32_t count = getLe32(record + kRecordMoveCount);
    // All checks come before the first write, so a refused record leaves the running game as it
    // was.
    if (count < 0 || count > kMoveCapacity || !validMoves(record + kRecordMoves, count) ||
        !validCellWords(record + kRecordBoard) || !validCellWords(record + kRecordSolution))
        return false;
    for (int i = 0; i < kCellCount; ++i) e.board[i] = getLe32(record + kRecordBoard + 4 * i);
    for (int i = 0; i < kMoveCapacity; ++i) e.moves[i] = getLe32(record + kRecordMoves + 4 * i);
    g_moveCount = count;
    for (int i = 0; i < kCellCount; ++i) e.solution[i] = getLe32(record + kRecordSolution + 4 * i);
    return true;
}
