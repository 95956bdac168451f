// platctl run for a test as many verbs through one process: a test that drives a program step by step pays for
// one start of the tool instead of one a step. The results are those of a run per verb.
#pragma once

#include "testsupport/ChildProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Runs one verb through a waiting platctl session started with the same program and environment, or a new one;
// calls from several threads at once each get their own. A session that does not answer within timeoutMs is
// killed (exit code -1, as runToEnd gives).
ProgramRun runPlatctl(const std::filesystem::path& platctl, const std::vector<std::string>& args,
                      int timeoutMs = 30000);

// Ends every session (before the device root they drive goes); the first exit code that is not 0, else 0.
int endPlatctlSessions();

}  // namespace testsupport
