// The board engine: the one puzzle being played, its solution and the move list the board is rebuilt from,
// the program's random numbers and the table of given-cell layouts. One engine per process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

constexpr int kCellCount = 81;
constexpr int kMoveCapacity = 243;

// Cell words (board and solution) and move words share the digit and given bits.
constexpr int32_t kDigitShift = 16;
constexpr int32_t kDigitMask = 0xF0000;
constexpr int32_t kGivenBit = 0x100000;
constexpr int32_t kGuessedBit = 0x200000;
constexpr int32_t kSupersededBit = 0x400000;
constexpr int32_t kAllExcluded = 0xFF80;
constexpr int32_t kMoveCellMask = 0x7F;
constexpr int kUnitKindShift = 24;
enum UnitKind { kUnitRow = 1, kUnitColumn = 2, kUnitBox = 4 };

constexpr int DigitOf(int32_t word) { return (word & kDigitMask) >> kDigitShift; }
constexpr int32_t ExclusionBit(int digit) { return 1 << (digit + 6); }
constexpr int ExclusionsOf(int32_t cellWord) { return (cellWord >> 7) & 0x1FF; }

constexpr int kLayoutTypes = 6;
constexpr int kLayoutsPerType = 32;

struct EngineBlock {
    int32_t board[kCellCount];
    int32_t solution[kCellCount];
    int32_t moves[kMoveCapacity];
    int32_t singles[kCellCount];
};

// The engine's state; valid between InitEngine and FreeEngine.
EngineBlock& Engine();
int& MoveCount();

// The nine units of each kind, nine cells a unit; the number of set bits of a 9-bit value.
extern const std::array<uint8_t, 81> kRowUnits;
extern const std::array<uint8_t, 81> kColumnUnits;
extern const std::array<uint8_t, 81> kBoxUnits;
extern const std::array<uint8_t, 512> kBitCount;
// The 20 other cells of each cell's row, column and box.
extern const std::array<std::array<uint8_t, 20>, 81> kPeers;

int InitEngine();
void FreeEngine();
void ClearEngine();
// seed 0 keeps the current seed; 0 to 32767. An explicit seed also counts as the process's clock seeding.
int NextRandom(uint32_t seed = 0);
// Seeds from the tick count unless the seed was set already.
void SeedRandomOnce();

void EliminateCandidates(int32_t* board, int cell);
int PushMove(int cell, int digit, int32_t flags);
void CompactMoves(int keep);
int ReplayMoves(int32_t* board, bool check);
int PlaceDigitIfAllowed(int32_t* board, int cell, int digit);
int PlaceGuess(int32_t* board, int cell, int lowestDigit);
int BacktrackGuess(int32_t* board);
void SetCellDigit(int32_t* board, int cell, int digit);
int SetCellDigitChecked(int cell, int digit);
int UndoMove();
void RestoreGivens();
int MakeGivens(int* moveCount = nullptr);
void ClearGivenFlags();
int SetGivensFromSolution(const int32_t* solved);
int FillFromSolution();
int GetCellInfo(int cell, int* digit, int* flags);
int GetSolutionDigit(int cell);
int HasNoConflict(int cell, int digit);
int IsSolved();
void ComputeCandidateMarks(int32_t* marks, bool replace);
void GetLayoutCells(int type, int layout, int* cells, int* count);
void ShuffleArray(int* array, int count);
void RotateArray(int* array, int count, int k);

// The engine's part of a save slot and of the saved-state file, little-endian.
constexpr size_t kGameRecordSize = 1651;
enum class SlotDirection { Store, Load };
// Loading checks every word first; a record that could not have been stored leaves the engine as it was and
// returns false. Storing writes zeros past the last move.
bool CopySaveSlot(uint8_t* record, SlotDirection direction);
// Whether a record read from outside is one the game could have stored: its board is what its moves build, the
// givens lead the moves and hold the solution's digits, the solution is a solved grid (or none yet, while a
// puzzle is entered), and what it keeps nothing in is zero.
bool SavedRecordConsistent(const uint8_t* record);
// The digits on a record's board: [0] empty cells, [d] cells holding d; none when a cell holds no digit.
std::optional<std::array<int32_t, 10>> SavedDigitCounts(const uint8_t* record);
