// One install of an unpacked cabinet: what its description asks, each step on record as soon as it is done.
#pragma once

#include "CabDescription.h"

#include <filesystem>
#include <string>

namespace cabinstall {

// unpacked: the host folder of the cabinet's files; unpackedName: the same as a device path. 0 when everything
// went in, 1 when some entries failed, 2 when the cabinet was refused.
int RunInstall(const Description& description, const std::filesystem::path& unpacked,
               const std::u16string& unpackedName);

// The whole install of a cabinet file, unpacked into "\Temp\cabinstall-PID" on the device; RunInstall's results.
int InstallCabinet(const std::filesystem::path& cabinet);

}  // namespace cabinstall
