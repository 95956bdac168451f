// The one rule for running out of memory: an allocation of program data that fails asks the user to free
// memory and tries again, or ends the program. No allocation failure travels up as an error code.
#pragma once

#include "plat/Types.h"

#include <cstddef>
#include <new>
#include <utility>

// The exit code of a program ended from the out-of-memory prompt.
constexpr UINT kOutOfMemoryExitCode = 8;  // ERROR_NOT_ENOUGH_MEMORY
// How long the saving before such an end may take.
constexpr DWORD kFatalExitSaveLimitMs = 10000;
// Tests shorten that limit so that a save that never returns does not hold them up; 0 restores it.
void SetFatalExitSaveLimitForTesting(DWORD limitMs);

// Message box without owner: Retry returns (the caller tries again); Cancel saves the settings and histories
// (AppServices::saveBeforeFatalExit, within kFatalExitSaveLimitMs) and ends the process with
// kOutOfMemoryExitCode.
void OutOfMemoryPrompt();

// malloc that goes through OutOfMemoryPrompt until it succeeds; free() the block.
void* AllocWithRetry(size_t bytes);

// new T(args...) that goes through OutOfMemoryPrompt until it succeeds.
template <class T, class... Args>
T* NewWithRetry(Args&&... args) {
    for (;;) {
        if (T* object = new (std::nothrow) T(std::forward<Args>(args)...)) return object;
        OutOfMemoryPrompt();
    }
}
