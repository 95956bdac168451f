// A device folder opened one name at a time from the root, never through a symbolic link: for code that writes
// or deletes where others may have placed links (the installer), so that a link cannot lead it elsewhere.
#pragma once

#include "plat/Text.h"
#include "plat/Types.h"

#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace plat {

class LinkFreeFolder {
public:
    LinkFreeFolder() = default;
    ~LinkFreeFolder();
    LinkFreeFolder(LinkFreeFolder&& other) noexcept;
    LinkFreeFolder& operator=(LinkFreeFolder&& other) noexcept;
    LinkFreeFolder(const LinkFreeFolder&) = delete;
    LinkFreeFolder& operator=(const LinkFreeFolder&) = delete;

    // Opens a device folder. ERROR_ACCESS_DENIED when a name on the way is a link or not a folder,
    // ERROR_PATH_NOT_FOUND when one is missing, mapPath's errors for the name. With made, missing folders are
    // created instead and their device paths added to it, the outermost first.
    static DWORD open(wstring_view folder, LinkFreeFolder& out, std::vector<wstring>* made = nullptr);

    // The descriptor for the *at() calls on the folder's entries (always with AT_SYMLINK_NOFOLLOW or O_NOFOLLOW).
    int fd() const { return m_fd; }

    // Deletes the file of that name in the folder as DeleteFile does (ERROR_ACCESS_DENIED for a read-only file or
    // one that is no plain file, ERROR_SHARING_VIOLATION while an open denies delete), never through a link.
    DWORD deleteFile(const std::string& name) const;
    // The same for a file of the folder that the caller holds open (file, with its fstat st), so that a caller
    // that reads a file before deleting it opens it once. The caller closes file right after: other opens of the
    // file wait until it does.
    DWORD deleteOpenedFile(const std::string& name, int file, const struct stat& st) const;
    // Gives the entry from the name name, in place of whatever has it, as MoveFileEx with MOVEFILE_REPLACE_EXISTING
    // does: ERROR_SHARING_VIOLATION while an open of the file there denies delete; never through a link.
    DWORD renameOver(const std::string& from, const std::string& name) const;

private:
    int m_fd = -1;
    std::filesystem::path m_host;  // where the folder was when it was opened: for the side data of its entries
};

}  // namespace plat
