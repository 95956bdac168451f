// What the cross-process tests share: the helper program built beside them, run as a child process.
#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <filesystem>

namespace ipctest {

using testsupport::ChildProcess;

inline std::filesystem::path helperProgram() { return testsupport::testBinaryDir() / "plat_ipc_helper"; }

}  // namespace ipctest
