// One install of an unpacked cabinet: what its description asks, each step on record as soon as it is done.
#pragma once

#include "CabDescription.h"
#include "CabinetFile.h"

#include <filesystem>
#include <string>

namespace cabinstall {

// unpacked: the host folder of the cabinet's files; unpackedName: the same as a device path; inMemory, when
// given, the entries unpacked into memory instead (the setup library is a file of unpacked too, to be loaded).
// 0 when everything went in, 1 when some entries failed, 2 when the cabinet was refused.
int RunInstall(const InstallDescription& description, const std::filesystem::path& unpacked,
               const std::u16string& unpackedName, const EntryBytes* inMemory = nullptr);

// The whole install of a cabinet file, unpacked into "\Temp\cabinstall-PID" on the device; RunInstall's results.
int InstallCabinet(const std::filesystem::path& cabinet);

// The moments between the batches of a run of files: its places on record, its files written, their marks on
// record. A hook set here is called at each, with the run's number from 0: for tests that stop an install there.
// OneWritten comes after each file a run writes, on the thread that wrote it, with how many were written so far.
enum class FilesMoment { PlacesOnRecord, Written, MarksOnRecord, OneWritten };
using FilesMomentHook = void (*)(FilesMoment moment, size_t run);
void SetFilesMomentHook(FilesMomentHook hook);

}  // namespace cabinstall
