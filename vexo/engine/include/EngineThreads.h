// The threads that download jobs and section workers run on. A thread whose work ends waits a while for the next
// before it ends itself, so a queue of small downloads does not create and end threads for every file.
#pragma once

#include "plat/Threads.h"

// Runs routine(parameter) at once on a thread of its own: an idle one, or a new one. False (the last error set)
// when no thread could be made; the routine then does not run. Nothing waits for the routine's end through a
// handle: its owner counts it, as with any thread it starts.
bool RunOnEngineThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter);
// Threads that have ended their work and wait for more.
int IdleEngineThreadCount();

// While it lives, the engine thread that made it is in its routine's last steps, which never wait for the work
// they start: the first work handed to the engine's threads meanwhile runs on this thread as soon as its routine
// returns, instead of waking another. On a thread the engine did not start it changes nothing.
class CEngineThreadEndScope {
public:
    CEngineThreadEndScope();
    ~CEngineThreadEndScope();
    CEngineThreadEndScope(const CEngineThreadEndScope&) = delete;
    CEngineThreadEndScope& operator=(const CEngineThreadEndScope&) = delete;

private:
    bool m_previous;
};
