// The player's side of a game: level, pencil marks, options, hints, the play timer, best and average times and
// one in-memory save slot. Owns the board engine for its whole life.
#pragma once

#include "nonagrid/Engine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

constexpr int kTimeSlots = 6;
constexpr size_t kStateFileSize = 2207;

class GameSession {
public:
    GameSession();
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    void NewGame(int level);
    void Clear();
    void Restart();
    int EnterDigit(int x, int y, int digit);
    int Undo();
    void Solve();
    void HintStep();
    bool IsHintHighlight(int x, int y) const;
    void ClearHint();
    void RecountDigits();
    int GetCellFlags(int x, int y, int* flags) const;
    int SolutionDigit(int x, int y) const;
    void ApplyAutoMarks();
    void ClearMarks();
    void SetMark(int index, int32_t marks);
    int32_t GetMark(int index) const;
    void SaveSlot();
    void RestoreSlot();
    void StartTimer();
    void StopTimer();
    void ResumeTimer();
    uint32_t GetElapsed() const;
    bool TimerRunning() const { return m_timerRunning; }
    void ApplyHintPenalty();
    void UpdateBestTime();
    void UpdateAverageTime();
    uint32_t BestTime() const { return m_bestTime[m_level]; }
    uint32_t AverageTime() const { return m_averageTime[m_level]; }
    // The skin's GAME text key for the board's state; returns the number of empty cells.
    int GetStatusText(std::string& key) const;
    int ValidateOwnPuzzle();

    // The session's fields and the engine's game record in a saved-state buffer of kStateFileSize bytes.
    // Loading refuses a buffer that could not have been stored, and then changes nothing.
    bool Serialize(uint8_t* state, SlotDirection direction);
    // Only the best and average times of a saved-state buffer of size bytes; false, changing nothing, when the
    // buffer ends before them or they are no times a game could have left.
    bool LoadTimes(const uint8_t* state, size_t size);
    // Clears the play time of a stored buffer, so that two stores compare equal when only the clock ran.
    static void LeaveOutPlayTime(uint8_t* state);

    int hintStep = 0;
    int hintCell = 0;
    uint8_t hintDigit = 0;
    uint8_t hintUnitKind = 0;
    bool autoMarks = false;
    bool flagMistakes = false;
    bool inProgress = false;
    bool solvedBySolve = false;
    int level() const { return m_level; }
    const std::array<int32_t, 10>& digitCounts() const { return m_digitCounts; }

private:
    void afterBoardChange();
    void finishIfSolved();

    int m_level = 0;
    std::array<int32_t, 10> m_digitCounts{};
    std::array<int32_t, kCellCount> m_pencilMarks{};
    std::unique_ptr<std::array<uint8_t, kGameRecordSize>> m_saveSlot;
    std::array<uint32_t, kTimeSlots> m_bestTime{};
    std::array<uint32_t, kTimeSlots> m_averageTime{};
    uint32_t m_timerStart = 0;
    uint32_t m_timerStop = 0;
    bool m_timerRunning = false;
};
