// A cabinet file as the installer reads it: the sizes of its entries, and the named entries unpacked, into memory
// or into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cabinstall {

// Entries unpacked into memory: name -> bytes, valid while their cabinet is.
using EntryBytes = std::unordered_map<std::string, std::string_view>;

// A cabinet read once for everything an install takes from it.
class Cabinet {
public:
    Cabinet();
    ~Cabinet();
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;

    // False, with a message, when the file is no cabinet.
    bool load(const std::filesystem::path& path);
    // The entries by name, with the sizes they unpack to (a name given twice counts twice).
    const std::map<std::string, uint64_t>& sizes() const { return m_sizes; }
    // Unpacks the entries of the given names (plain names only) into memory, where inMemory() has them after (a
    // name given twice: the later entry, as unpacking into a folder leaves it); false, with a message, when any
    // could not be.
    bool unpackInMemory(const std::set<std::string>& names);
    const EntryBytes& inMemory() const { return m_inMemory; }
    // Unpacks the entries of the given names into folder; false, with a message that calls the folder shownFolder
    // (its device path), when any could not be.
    bool unpackInto(const std::filesystem::path& folder, const std::set<std::string>& names,
                    const std::string& shownFolder);

private:
    struct Loaded;
    std::unique_ptr<Loaded> m_loaded;
    std::map<std::string, uint64_t> m_sizes;
    EntryBytes m_inMemory;
};

// Cabinet::load and sizes, for a caller that needs nothing else.
bool ReadEntrySizes(const std::filesystem::path& cabinet, std::map<std::string, uint64_t>& sizes);

// Cabinet::load and unpackInto, for a caller that needs nothing else.
bool UnpackEntries(const std::filesystem::path& cabinet, const std::filesystem::path& folder,
                   const std::set<std::string>& names, const std::string& shownFolder);

}  // namespace cabinstall
