// A cabinet file as the installer reads it: the sizes of its entries, and the named entries unpacked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace cabinstall {

// The cabinet's entries by name, with the sizes they unpack to (a name given twice counts twice); false, with a
// message, when the file is no cabinet.
bool ReadEntrySizes(const std::filesystem::path& cabinet, std::map<std::string, uint64_t>& sizes);

// Unpacks the entries of the given names (plain names only) into folder; false, with a message that calls the
// folder shownFolder (its device path), when any could not be.
bool UnpackEntries(const std::filesystem::path& cabinet, const std::filesystem::path& folder,
                   const std::set<std::string>& names, const std::string& shownFolder);

}  // namespace cabinstall
