// Saving a data file whole, only when its bytes differ from those last saved there by this process.
#pragma once

#include "plat/Types.h"

#include <vector>

// Writes bytes over path through CSafeFileWriter unless the last successful save of this path (in the current
// device root) wrote exactly these bytes: a save that changes nothing touches no file. TRUE when saved or
// unchanged; FALSE with the last error set (and a log line naming the file as what's) when the write failed, and
// then the next save writes again. A path whose folder is gone gets the folder made again.
BOOL SaveDataFileIfChanged(LPCWSTR what, LPCWSTR path, std::vector<BYTE> bytes, DWORD attributes);

// The file at path may now hold something else (it was read, set aside or replaced): its next save writes.
void ForgetSavedDataFile(LPCWSTR path);
