// The names in the folders an install places into, read once per folder, so that finding an entry's spelling
// without regard to case costs as much for the 10,000th file of a folder as for the first.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace cabinstall {

class FolderNames {
public:
    // The name to place a file under in a device folder: the spelling of an entry there that matches it without
    // regard to case (the exact one first, else the first in order), or the name as given less trailing dots and
    // blanks, which is then taken as placed. None when nothing is left of the name.
    // listed, when given, tells whether the folder held an entry of that name when it was read.
    std::optional<std::u16string> placedName(const std::u16string& folder, const std::string& name,
                                             bool* listed = nullptr);

private:
    struct Names {
        std::set<std::u16string> spellings;  // as on disk, then as placed
        bool listed = false;                 // on disk when the folder was read
    };
    using Spellings = std::unordered_map<std::u16string, Names>;  // by folded name
    Spellings& namesIn(const std::u16string& folder);

    std::unordered_map<std::u16string, Spellings> m_folders;  // folded device folder -> its names
};

}  // namespace cabinstall
