// The game session: every change of the puzzle the screens make goes through here.
#include "nonagrid/GameSession.h"

#include "nonagrid/Generator.h"
#include "nonagrid/Solver.h"
#include "plat/Tick.h"

#include <cstring>

namespace {

constexpr uint32_t kHintPenaltyMs = 3000;
constexpr int32_t kMarkBits = 0x3FE;
constexpr int kHighestLevel = kTimeSlots - 1;

int cellAt(int x, int y) { return x + 9 * y; }

}  // namespace

GameSession::GameSession() {
    InitEngine();
    Clear();
}

GameSession::~GameSession() { FreeEngine(); }

void GameSession::NewGame(int level) {
    flagMistakes = false;
    autoMarks = false;
    GeneratePuzzle(level);
    RecountDigits();
    m_level = level < 0 ? 0 : level > kHighestLevel ? kHighestLevel : level;
    inProgress = true;
    StartTimer();
}

void GameSession::Clear() {
    ClearEngine();
    Restart();
    inProgress = false;
    m_level = 0;
    solvedBySolve = false;
    flagMistakes = false;
    autoMarks = false;
    m_saveSlot.reset();
}

void GameSession::Restart() {
    RestoreGivens();
    ClearMarks();
    ClearHint();
    RecountDigits();
    // A finished board stays finished with its final time: no clock starts on it.
    if (!IsSolved()) StartTimer();
}

void GameSession::afterBoardChange() {
    RecountDigits();
    if (autoMarks) ApplyAutoMarks();
}

// A finished board can no longer be edited or undone, and its clock stands.
void GameSession::finishIfSolved() {
    if (!IsSolved()) return;
    StopTimer();
    MakeGivens();
    solvedBySolve = false;
}

int GameSession::EnterDigit(int x, int y, int digit) {
    const int cell = cellAt(x, y);
    if (Engine().board[cell] & kGivenBit) return 0;
    SetCellDigitChecked(cell, digit);
    afterBoardChange();
    if (IsSolved()) {
        StopTimer();
        UpdateBestTime();
        UpdateAverageTime();
        finishIfSolved();
    }
    return 1;
}

int GameSession::Undo() {
    const int cell = UndoMove();
    afterBoardChange();
    return cell;
}

void GameSession::Solve() {
    if (IsSolved()) return;
    FillFromSolution();
    ClearHint();
    RecountDigits();
    finishIfSolved();
    solvedBySolve = true;
}

// A finished board has nothing left to hint at and costs no more time.
void GameSession::HintStep() {
    if (IsSolved()) {
        ClearHint();
        return;
    }
    ApplyHintPenalty();
    switch (hintStep) {
    case 0: {
        int cell = -1, digit = 0, kind = 0;
        FindHint(&cell, &digit, &kind);
        hintCell = cell;
        hintDigit = uint8_t(digit);
        hintUnitKind = uint8_t(kind);
        if (cell >= 0) hintStep = 1;
        break;
    }
    case 1: hintStep = 2; break;
    default:
        hintStep = 0;
        SetCellDigitChecked(hintCell, hintDigit);
        afterBoardChange();
        finishIfSolved();
        break;
    }
}

bool GameSession::IsHintHighlight(int x, int y) const {
    if (hintCell < 0) return false;
    const int hx = hintCell % 9, hy = hintCell / 9;
    if (hintStep == 2) return x == hx && y == hy;
    if (hintStep != 1) return false;
    switch (hintUnitKind) {
    case kUnitRow: return y == hy;
    case kUnitColumn: return x == hx;
    case kUnitBox: return x / 3 == hx / 3 && y / 3 == hy / 3;
    default: return false;
    }
}

void GameSession::ClearHint() {
    hintStep = 0;
    hintCell = 0;
    hintDigit = 0;
    hintUnitKind = 0;
}

void GameSession::RecountDigits() {
    m_digitCounts.fill(0);
    for (int cell = 0; cell < kCellCount; ++cell) ++m_digitCounts[DigitOf(Engine().board[cell])];
}

int GameSession::GetCellFlags(int x, int y, int* flags) const {
    const int cell = cellAt(x, y);
    int info = 0;
    const int digit = GetCellInfo(cell, nullptr, &info);
    int result = info & 1;
    if (flagMistakes && !(info & 2)) result |= 2;
    if (digit != 0 && m_digitCounts[digit] >= 9) result |= 4;
    *flags = result;
    return digit;
}

int GameSession::SolutionDigit(int x, int y) const { return GetSolutionDigit(cellAt(x, y)); }

void GameSession::ApplyAutoMarks() { ComputeCandidateMarks(m_pencilMarks.data(), true); }

void GameSession::ClearMarks() {
    autoMarks = false;
    m_pencilMarks.fill(0);
}

void GameSession::SetMark(int index, int32_t marks) {
    if (index >= 0 && index < kCellCount) m_pencilMarks[index] = marks;
}

int32_t GameSession::GetMark(int index) const {
    return index >= 0 && index < kCellCount ? m_pencilMarks[index] : 0;
}

void GameSession::SaveSlot() {
    if (!m_saveSlot) m_saveSlot = std::make_unique<std::array<uint8_t, kGameRecordSize>>();
    CopySaveSlot(m_saveSlot->data(), SlotDirection::Store);
}

void GameSession::RestoreSlot() {
    if (!m_saveSlot) return;
    CopySaveSlot(m_saveSlot->data(), SlotDirection::Load);
    RecountDigits();
    if (autoMarks) ApplyAutoMarks();
}

void GameSession::StartTimer() {
    m_timerStart = GetTickCount();
    m_timerRunning = true;
    m_timerStop = 0;
}

void GameSession::StopTimer() {
    if (!m_timerRunning) return;
    m_timerStop = GetTickCount();
    m_timerRunning = false;
}

void GameSession::ResumeTimer() {
    if (IsSolved() || m_timerRunning) return;
    m_timerStart += GetTickCount() - m_timerStop;
    m_timerRunning = true;
}

uint32_t GameSession::GetElapsed() const {
    return (m_timerRunning ? GetTickCount() : m_timerStop) - m_timerStart;
}

void GameSession::ApplyHintPenalty() { m_timerStart -= kHintPenaltyMs * uint32_t(m_level + 1); }

void GameSession::UpdateBestTime() {
    const uint32_t t = GetElapsed();
    if (m_bestTime[m_level] == 0 || t < m_bestTime[m_level]) m_bestTime[m_level] = t;
}

void GameSession::UpdateAverageTime() {
    const uint32_t t = GetElapsed();
    uint32_t& average = m_averageTime[m_level];
    average = average == 0 ? t : uint32_t((uint64_t(average) + t) / 2);
}

int GameSession::GetStatusText(std::string& key) const {
    bool duplicates = false, invalids = false;
    int empty = 0;
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int digit = DigitOf(Engine().board[cell]);
        if (digit == 0) {
            ++empty;
            continue;
        }
        if (digit == GetSolutionDigit(cell)) continue;
        if (HasNoConflict(cell, digit)) invalids = true;
        else duplicates = true;
    }
    if (IsSolved()) key = solvedBySolve ? "txt_solved" : "txt_over";
    else if (duplicates) key = "txt_duplicates";
    else if (invalids) key = "txt_invalids";
    else if (empty > 0) key = "txt_remaining";
    else key.clear();
    return empty;
}

int GameSession::ValidateOwnPuzzle() {
    EngineBlock& engine = Engine();
    std::memset(engine.solution, 0, sizeof(engine.solution));
    int entered = 0;
    if (!MakeGivens(&entered)) return 0;
    const auto backToEntered = [&] {
        MoveCount() = entered;
        ClearGivenFlags();
    };
    if (SolveBoard(engine.board, 0) != 0) {
        backToEntered();
        return 0;
    }
    std::memcpy(engine.solution, engine.board, sizeof(engine.solution));
    const bool second = BacktrackGuess(engine.board) >= 0 && SolveBoard(engine.board, 0) == 0;
    backToEntered();
    if (second) return 0;
    MakeGivens();
    return 1;
}

namespace {

// Offsets in the saved-state buffer.
constexpr size_t kInProgressAt = 40;
constexpr size_t kAutoMarksAt = 44;
constexpr size_t kFlagMistakesAt = 48;
constexpr size_t kSolvedBySolveAt = 52;
constexpr size_t kTimerRunningAt = 56;
constexpr size_t kLevelAt = 60;
constexpr size_t kTimerStartAt = 64;
constexpr size_t kTimerStopAt = 68;
constexpr size_t kDigitCountsAt = 72;
constexpr size_t kPencilMarksAt = 112;
constexpr size_t kBestTimesAt = 436;
constexpr size_t kAverageTimesAt = 460;
constexpr size_t kTimesEnd = kAverageTimesAt + 4 * kTimeSlots;
constexpr size_t kGameRecordAt = 556;

void putU32(uint8_t* state, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) state[at + i] = uint8_t(value >> (8 * i));
}

uint32_t getU32(const uint8_t* state, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(state[at + i]) << (8 * i);
    return value;
}

// Only 1 counts as true.
bool getFlag(const uint8_t* state, size_t at) { return getU32(state, at) == 1; }

constexpr size_t kFlagOffsets[] = {kInProgressAt, kAutoMarksAt, kFlagMistakesAt, kSolvedBySolveAt, kTimerRunningAt};
// The levels the menu offers: no game is played at another.
constexpr uint32_t kPlayedLevels = 4;
// A time of 2^31 ms (24 days) or more is a negative one.
constexpr uint32_t kLongestTime = 0x7FFFFFFF;

// A flag is stored as 0 or 1, never anything else.
bool flagsWhole(const uint8_t* state) {
    for (const size_t at : kFlagOffsets)
        if (getU32(state, at) > 1) return false;
    return true;
}

// A stopped timer never ran backwards; a running one (older files) holds only its start.
bool timerWhole(const uint8_t* state) {
    const uint32_t played = getU32(state, kTimerStopAt) - getU32(state, kTimerStartAt);
    return getFlag(state, kTimerRunningAt) || played <= kLongestTime;
}

// The counts follow from the board.
bool countsWhole(const uint8_t* state) {
    const auto counts = SavedDigitCounts(state + kGameRecordAt);
    if (!counts) return false;
    for (int i = 0; i < 10; ++i)
        if (getU32(state, kDigitCountsAt + 4 * i) != uint32_t((*counts)[i])) return false;
    return true;
}

bool marksWhole(const uint8_t* state) {
    for (int i = 0; i < kCellCount; ++i)
        if (getU32(state, kPencilMarksAt + 4 * i) & ~uint32_t(kMarkBits)) return false;
    return true;
}

// A level's best and average come together from one finished game, and a game is never faster than the best.
bool timesWhole(const uint8_t* state) {
    for (int i = 0; i < kTimeSlots; ++i) {
        const uint32_t best = getU32(state, kBestTimesAt + 4 * i), average = getU32(state, kAverageTimesAt + 4 * i);
        if (best > kLongestTime || average > kLongestTime || (best == 0) != (average == 0) || best > average)
            return false;
    }
    return true;
}

}  // namespace

void GameSession::LeaveOutPlayTime(uint8_t* state) { putU32(state, kTimerStopAt, 0); }

bool GameSession::Serialize(uint8_t* state, SlotDirection direction) {
    if (direction == SlotDirection::Store) {
        putU32(state, kInProgressAt, inProgress);
        putU32(state, kAutoMarksAt, autoMarks);
        putU32(state, kFlagMistakesAt, flagMistakes);
        putU32(state, kSolvedBySolveAt, solvedBySolve);
        // The play time, as a stopped timer that started at 0: a tick means nothing in another run of the
        // program, and the time the game lies closed is no play.
        putU32(state, kTimerRunningAt, 0);
        putU32(state, kLevelAt, uint32_t(m_level));
        putU32(state, kTimerStartAt, 0);
        putU32(state, kTimerStopAt, GetElapsed());
        for (int i = 0; i < kCellCount; ++i) putU32(state, kPencilMarksAt + 4 * i, uint32_t(m_pencilMarks[i]));
        for (int i = 0; i < kTimeSlots; ++i) {
            putU32(state, kBestTimesAt + 4 * i, m_bestTime[i]);
            putU32(state, kAverageTimesAt + 4 * i, m_averageTime[i]);
        }
        CopySaveSlot(state + kGameRecordAt, SlotDirection::Store);
        // The counts of the board as stored, whatever the session last counted.
        const auto counts = SavedDigitCounts(state + kGameRecordAt);
        for (int i = 0; i < 10; ++i) putU32(state, kDigitCountsAt + 4 * i, counts ? uint32_t((*counts)[i]) : 0);
        return true;
    }
    // Everything that can be checked is, before anything changes: what the game never stores is damage.
    const uint32_t level = getU32(state, kLevelAt);
    if (level >= kPlayedLevels || !flagsWhole(state) || !timerWhole(state) || !countsWhole(state) ||
        !marksWhole(state) || !timesWhole(state) || !SavedRecordConsistent(state + kGameRecordAt) ||
        !CopySaveSlot(state + kGameRecordAt, SlotDirection::Load))
        return false;
    inProgress = getFlag(state, kInProgressAt);
    autoMarks = getFlag(state, kAutoMarksAt);
    flagMistakes = getFlag(state, kFlagMistakesAt);
    solvedBySolve = getFlag(state, kSolvedBySolveAt);
    m_level = int(level);
    // A stopped timer's ticks give the play time. A timer saved running (by an older version) holds only the tick
    // it started at, from a run of the device that may be long gone: its play time is unknown and starts over.
    const uint32_t played = getFlag(state, kTimerRunningAt)
                                ? 0
                                : getU32(state, kTimerStopAt) - getU32(state, kTimerStartAt);
    m_timerRunning = false;
    m_timerStop = GetTickCount();
    m_timerStart = m_timerStop - played;
    for (int i = 0; i < kCellCount; ++i) m_pencilMarks[i] = int32_t(getU32(state, kPencilMarksAt + 4 * i));
    LoadTimes(state, kStateFileSize);
    RecountDigits();
    return true;
}

bool GameSession::LoadTimes(const uint8_t* state, size_t size) {
    if (size < kTimesEnd || !timesWhole(state)) return false;
    for (int i = 0; i < kTimeSlots; ++i) {
        m_bestTime[i] = getU32(state, kBestTimesAt + 4 * i);
        m_averageTime[i] = getU32(state, kAverageTimesAt + 4 * i);
    }
    return true;
}
