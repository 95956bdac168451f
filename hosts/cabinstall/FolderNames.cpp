// A folder's names read through a descriptor of the folder opened without links.
#include "FolderNames.h"

#include "plat/CaseFold.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace cabinstall {

// Settles the spelling a file gets in a folder from a table keyed by folded folder path, then by
// folded name. placedName asks namesIn, which reads the directory on the first question and
// answers from the table after that. Names handed out join the table too, so a second spelling of
// a new file ends at the same place.
FolderNames::Spellings& FolderNames::namesIn(const std::u16string& folder) {
    const std::u16string key = plat::foldCase(folder);
    if (const auto known = m_folders.find(key); known != m_folders.end()) return known->second;
    // Entered before the folder is opened: one that cannot be opened keeps an empty table and is
    // not tried again.
    Spellings& names = m_folders[key];
    plat::LinkFreeFolder opened;
    if (plat::LinkFreeFolder::open(folder, opened) != 0) return names;
    // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate.
    const int listing = ::fcntl(opened.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::u16string name = plat::fromUtf8(entry->d_name);
        if (name == u"." || name == u"..") continue;
        Names& spelled = names[plat::foldCase(name)];
        spelled.spellings.insert(name);
        spelled.listed = true;
    }
    ::closedir(dir);
    return names;
}

std::optional<std::u16string> FolderNames::placedName(const std::u16string& folder, const std::string& name,
                                                      bool* listed) {
    std::u16string wanted = plat::fromUtf8(name);
    while (!wanted.empty() && (wanted.back() == u'.' || wanted.back() == u' ')) wanted.pop_back();
    if (wanted.empty()) return std::nullopt;
    Names& names = namesIn(folder)[plat::foldCase(wanted)];
    if (listed) *listed = names.listed;
    std::set<std::u16string>& spellings = names.spellings;
    if (spellings.empty() || spellings.count(wanted)) {
        spellings.insert(wanted);
        return wanted;
    }
    return *spellings.begin();
}

}  // namespace cabinstall
