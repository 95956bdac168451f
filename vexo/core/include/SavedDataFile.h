// Saving a data file whole, only when its bytes differ from those last saved there by this process.
#pragma once

#include "DataFile.h"

#include "plat/Types.h"

#include <vector>

// Writes bytes over path through CSafeFileWriter unless the last successful save of this path (in the current
// device root) wrote exactly these bytes: a save that changes nothing touches no file. TRUE when saved or
// unchanged; FALSE with the last error set (and a log line naming the file as what's) when the write failed, and
// then the next save writes again. A path whose folder is gone gets the folder made again (OpenDataFileWriter).
BOOL SaveDataFileIfChanged(LPCWSTR what, LPCWSTR path, std::vector<BYTE> bytes, DWORD attributes);

// Opens writer on path (CSafeFileWriter::Open). A folder that went away (the data folder removed while the program
// runs) is made again, and every file's kept content is forgotten: the files that were in it are written by their
// next save whatever they hold.
BOOL OpenDataFileWriter(CSafeFileWriter& writer, LPCWSTR path, DWORD attributes);

// The file at path may now hold something else (it was read, set aside or replaced): its next save writes.
void ForgetSavedDataFile(LPCWSTR path);
